// Throughput of the facade's types 1 to 3 (cubic not-a-knot, Akima,
// monotone cubic) and 10 to 15 (least squares on fixed and on variable
// knots, orders 2 to 4): NDATA unsorted points at distinct abscissae (a
// jittered grid in shuffled order) with a smooth, slightly noisy ordinate,
// evaluated at NDATA increasing points, at 10^5 and 10^6 points. The cost
// should grow linearly: "per point vs 1e5" is the time per point relative
// to the 100000-point run of the same type in this process, near 1 for a
// linear cost.
#include <cmath>
#include <map>
#include <string>

#include "dsplez_timing.hpp"

namespace {

// Time per point of the 100000-point run of each type.
std::map<int, double> reference_per_point;

const char* method_name(int itype) {
  switch (itype) {
    case 1:
      return "cubic not-a-knot";
    case 2:
      return "Akima";
    case 3:
      return "monotone cubic";
    case 10:
    case 11:
    case 12:
      return "least squares";
    default:
      return "variable knots";
  }
}

void BM_DSPLEZ(benchmark::State& state) {
  const int itype = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const dsplez_timing::data_set d = dsplez_timing::make_data(
      n, 20240615, [n](double x, double u) { return std::tanh(1e-4 * (x - 0.6 * n)) + 0.01 * u; });
  dsplez_timing::time_dsplez(state, d, itype, 100000, "1e5", reference_per_point);
  std::string label = method_name(itype);
  if (itype >= 10) label += ", order " + std::to_string(itype <= 12 ? itype - 8 : itype - 11);
  state.SetLabel(label);
}

BENCHMARK(BM_DSPLEZ)
    ->ArgNames({"ITYPE", "NDATA"})
    ->ArgsProduct({{1, 2, 3, 10, 11, 12, 13, 14, 15}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
