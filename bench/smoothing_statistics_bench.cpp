// Cost of the smoothing spline's statistics, from 10^4 to 10^6 points:
// noisy samples of one smooth curve at random abscissae in shuffled order.
// BM_fit_with_lam fits for a given smoothing and computes the leverages, the
// degrees of freedom and the residual sum (sort, set-up, one factorization
// from both ends, refinement, the leverages); BM_standard_error evaluates
// the standard error at NDATA points, the band of the posterior covariance
// made; BM_fit_and_standard_errors does both, with the band (made when the
// standard errors are first asked for); BM_statistics_at_gcv is the default fit, DC2SCV's search and
// spline with the statistics at its choice, beside BM_DC2SCV alone, whose
// difference is what the statistics add. BM_cv_search, BM_df_search and
// BM_weighted_gcv_search are the library's own searches: the smoothing
// chosen by leave-one-out cross-validation, met to 8 degrees of freedom, and
// chosen by generalized cross-validation for weights from 0.5 to 2 (each
// search evaluating the fit at some tens of smoothings; compare them with
// BM_statistics_at_gcv). "per point vs 1e4" is the time per
// point relative to the 10^4-point run of the same benchmark in this process
// and stays near 1 for a linear cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "splinelib/penalized_spline.hpp"
#include "splinelib/smoothing_spline.hpp"

namespace {

struct data_set {
  std::vector<double> x, y, xq, w;
};

data_set make_data(int n) {
  std::mt19937_64 rng(20250103);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.1);
  data_set d;
  d.x.resize(n);
  d.y.resize(n);
  d.xq.resize(n);
  d.w.resize(n);
  for (int i = 0; i < n; ++i) {
    d.x[i] = uniform(rng);
    d.y[i] = std::sin(6.0 * d.x[i]) + noise(rng);
    d.xq[i] = (i + 0.5) / n;
  }
  for (int i = 0; i < n; ++i) d.w[i] = 0.5 + 1.5 * uniform(rng);
  return d;
}

// Seconds per point of the first (10^4-point) run of each benchmark.
std::map<std::string, double>& baseline() {
  static std::map<std::string, double> b;
  return b;
}

template <class Work>
void timed(benchmark::State& state, const char* name, Work&& work) {
  const int n = static_cast<int>(state.range(0));
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double per_point = seconds / static_cast<double>(state.iterations()) / n;
  if (n == 10000) baseline()[name] = per_point;
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  if (baseline().count(name)) state.counters["per point vs 1e4"] = per_point / baseline()[name];
}

void BM_fit_with_lam(benchmark::State& state) {
  const data_set d = make_data(static_cast<int>(state.range(0)));
  splinelib::smoothing_options options;
  options.lam = 1e-4;
  timed(state, "lam", [&] {
    const splinelib::smoothing_fit f = splinelib::fit_smoothing_spline(d.x, d.y, {}, options);
    benchmark::DoNotOptimize(f.df());
  });
}

void BM_standard_error(benchmark::State& state) {
  const data_set d = make_data(static_cast<int>(state.range(0)));
  splinelib::smoothing_options options;
  options.lam = 1e-4;
  const splinelib::smoothing_fit f = splinelib::fit_smoothing_spline(d.x, d.y, {}, options);
  f.standard_error(std::vector<double>{0.5});  // the band, made on first use
  timed(state, "se", [&] {
    const std::vector<double> se = f.standard_error(d.xq);
    benchmark::DoNotOptimize(se.data());
  });
}

void BM_fit_and_standard_errors(benchmark::State& state) {
  const data_set d = make_data(static_cast<int>(state.range(0)));
  splinelib::smoothing_options options;
  options.lam = 1e-4;
  timed(state, "fit and se", [&] {
    const splinelib::smoothing_fit f = splinelib::fit_smoothing_spline(d.x, d.y, {}, options);
    const std::vector<double> se = f.standard_error(d.xq);
    benchmark::DoNotOptimize(se.data());
  });
}

void BM_statistics_at_gcv(benchmark::State& state) {
  const data_set d = make_data(static_cast<int>(state.range(0)));
  timed(state, "gcv", [&] {
    const splinelib::smoothing_fit f = splinelib::fit_smoothing_spline(d.x, d.y);
    benchmark::DoNotOptimize(f.df());
  });
}

void BM_cv_search(benchmark::State& state) {
  const data_set d = make_data(static_cast<int>(state.range(0)));
  splinelib::smoothing_options options;
  options.method = splinelib::smoothing_criterion::cv;
  timed(state, "cv", [&] {
    const splinelib::smoothing_fit f = splinelib::fit_smoothing_spline(d.x, d.y, {}, options);
    benchmark::DoNotOptimize(f.df());
  });
}

void BM_df_search(benchmark::State& state) {
  const data_set d = make_data(static_cast<int>(state.range(0)));
  splinelib::smoothing_options options;
  options.df = 8.0;
  timed(state, "df", [&] {
    const splinelib::smoothing_fit f = splinelib::fit_smoothing_spline(d.x, d.y, {}, options);
    benchmark::DoNotOptimize(f.df());
  });
}

void BM_weighted_gcv_search(benchmark::State& state) {
  const data_set d = make_data(static_cast<int>(state.range(0)));
  timed(state, "weighted gcv", [&] {
    const splinelib::smoothing_fit f = splinelib::fit_smoothing_spline(d.x, d.y, d.w);
    benchmark::DoNotOptimize(f.df());
  });
}

void BM_DC2SCV(benchmark::State& state) {
  const data_set d = make_data(static_cast<int>(state.range(0)));
  const int n = static_cast<int>(d.x.size());
  std::vector<double> breaks(n), ppcoef(4 * n), wk(7 * (n + 2)), swk(2 * n);
  std::vector<int> iwk(n);
  timed(state, "dc2scv", [&] {
    splinelib::DC2SCV(n, d.x.data(), d.y.data(), 0, breaks.data(), ppcoef.data(), wk.data(), swk.data(),
                      iwk.data());
    benchmark::DoNotOptimize(ppcoef.data());
  });
}

}  // namespace

BENCHMARK(BM_fit_with_lam)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_standard_error)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fit_and_standard_errors)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_statistics_at_gcv)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cv_search)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_df_search)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_weighted_gcv_search)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DC2SCV)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
