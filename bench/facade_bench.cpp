// Throughput of the fitting facade for the B-spline interpolation types 5
// to 8 (orders 3 to 6): NDATA unsorted data at random distinct abscissae
// (a jittered grid in shuffled order), evaluated at NDATA increasing points,
// from 10^3 to 10^6 points. Each call sorts, checks, places the knots,
// solves the collocation system with its condition estimate and
// refinement, and evaluates. The cost should grow linearly: "per point vs
// 1e3" is the time per point relative to the run of 1000 points of the same
// type in this process, and stays near 1 for a linear cost.
#include <cmath>
#include <map>
#include <string>

#include "dsplez_timing.hpp"

namespace {

// Time per point of the 1000-point run of each type.
std::map<int, double> reference_per_point;

void BM_DSPLEZ(benchmark::State& state) {
  const int itype = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const dsplez_timing::data_set d =
      dsplez_timing::make_data(n, 20240611, [](double x, double u) { return std::sin(0.01 * x) + 0.1 * u; });
  dsplez_timing::time_dsplez(state, d, itype, 1000, "1e3", reference_per_point);
  state.SetLabel("order " + std::to_string(itype - 2));
}

BENCHMARK(BM_DSPLEZ)
    ->ArgNames({"ITYPE", "NDATA"})
    ->ArgsProduct({{5, 6, 7, 8}, {1000, 10000, 100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
