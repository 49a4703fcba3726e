// Throughput of the facade's types 1 to 3 (cubic not-a-knot, Akima,
// monotone cubic) and 10 to 15 (least squares on fixed and on variable
// knots, orders 2 to 4): NDATA unsorted points at distinct abscissae (a
// jittered grid in shuffled order) with a smooth, slightly noisy ordinate,
// evaluated at NDATA increasing points, at 10^5 and 10^6 points. The cost
// should grow linearly: "per point vs 1e5" is the time per point relative
// to the 100000-point run of the same type in this process, near 1 for a
// linear cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "splinelib/facade.hpp"

namespace {

struct data_set {
  std::vector<double> x, f, xvec;
};

data_set make_data(int n) {
  std::mt19937_64 rng(20240615);
  std::uniform_real_distribution<double> jitter(0.0, 0.5);
  data_set d;
  d.x.resize(n);
  for (int i = 0; i < n; ++i) d.x[i] = i + jitter(rng);
  std::shuffle(d.x.begin(), d.x.end(), rng);
  d.f.resize(n);
  for (int i = 0; i < n; ++i) d.f[i] = std::tanh(1e-4 * (d.x[i] - 0.6 * n)) + 0.01 * jitter(rng);
  d.xvec.resize(n);
  for (int i = 0; i < n; ++i) d.xvec[i] = (n - 1.0) * i / n + 0.25;
  return d;
}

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
  if (n == 100000) reference_per_point[itype] = per_point;
  state.counters["points/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
  if (reference_per_point.count(itype))
    state.counters["per point vs 1e5"] = per_point / reference_per_point[itype];
  std::string label = method_name(itype);
  if (itype >= 10) label += ", order " + std::to_string(itype <= 12 ? itype - 8 : itype - 11);
  state.SetLabel(label);
}

BENCHMARK(BM_DSPLEZ)
    ->ArgNames({"ITYPE", "NDATA"})
    ->ArgsProduct({{1, 2, 3, 10, 11, 12, 13, 14, 15}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
