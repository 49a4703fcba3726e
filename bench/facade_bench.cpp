// Throughput of the fitting facade for the B-spline interpolation types 5
// to 8 (orders 3 to 6): NDATA unsorted data at random distinct abscissae
// (a jittered grid in shuffled order), evaluated at NDATA increasing points,
// from 10^3 to 10^6 points. Each call sorts, checks, places the knots,
// solves the collocation system with its condition estimate and
// refinement, and evaluates. The cost should grow linearly: "per point vs
// 1e3" is the time per point relative to the run of 1000 points of the same
// type in this process, and stays near 1 for a linear cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "splinelib/facade.hpp"

namespace {

struct data_set {
  std::vector<double> x, f, xvec;
};

// Abscissae i + u_i with u_i uniform in [0, 1/2): distinct, with gaps
// between 1/2 and 3/2 so that every order is well conditioned; then shuffled.
data_set make_data(int n) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> jitter(0.0, 0.5);
  data_set d;
  d.x.resize(n);
  for (int i = 0; i < n; ++i) d.x[i] = i + jitter(rng);
  std::shuffle(d.x.begin(), d.x.end(), rng);
  d.f.resize(n);
  for (int i = 0; i < n; ++i) d.f[i] = std::sin(0.01 * d.x[i]) + 0.1 * jitter(rng);
  d.xvec.resize(n);
  for (int i = 0; i < n; ++i) d.xvec[i] = (n - 1.0) * i / n + 0.25;
  return d;
}

// Time per point of the 1000-point run of each type.
std::map<int, double> reference_per_point;

void BM_DSPLEZ(benchmark::State& state) {
  const int itype = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const data_set d = make_data(n);
  std::vector<double> value(n);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    splinelib::DSPLEZ(n, d.x.data(), d.f.data(), itype, 0, n, d.xvec.data(), value.data());
    benchmark::DoNotOptimize(value.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double per_point = seconds / (static_cast<double>(state.iterations()) * n);
  if (n == 1000) reference_per_point[itype] = per_point;
  state.counters["points/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
  if (reference_per_point.count(itype))
    state.counters["per point vs 1e3"] = per_point / reference_per_point[itype];
  state.SetLabel("order " + std::to_string(itype - 2));
}

BENCHMARK(BM_DSPLEZ)
    ->ArgNames({"ITYPE", "NDATA"})
    ->ArgsProduct({{5, 6, 7, 8}, {1000, 10000, 100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
