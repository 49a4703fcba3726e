// Throughput of the fitting facade for type 9, the cross-validated cubic
// smoothing spline, from 10^3 to 10^6 points: noisy samples of one smooth
// curve at random abscissae in shuffled order, either spread evenly
// ("uniform") or with spacings from 1e-6 to 1 ("clustered"), evaluated at
// NDATA increasing points. Each call sorts and checks data and points, runs
// the parameter search (each score linear in NDATA) and evaluates.
// "per point vs 1e3" is the time per point relative to the 1000-point run of
// the same kind in this process and stays near 1 for a linear cost; the
// number of score evaluations of the search is reported beside it, since it
// grows with the smoothing the data call for (more points of one curve call
// for a larger parameter, reached by more doublings), and so is the time
// per point and evaluation, which isolates the cost of one score. BM_gcv_score times one score
// evaluation alone. Target: one million points in under 1 s. These runs
// take the default count of threads (SPLINELIB_THREADS as set, or the cores
// up to 4 from 10000 points); BM_DSPLEZ_type9_threads runs one million
// uniform points with 1, 2, 4 and 8, and gives the speed-up over 1 in this
// process and the process's peak resident memory so far (VmHWM; the runs
// go by increasing count, so it is that of the run unless an earlier one
// took more). bench/cv_peers.py compares with R and scipy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "splinelib/facade.hpp"
#include "splinelib/smoothing_spline.hpp"
#include "splinelib/smoothing_spline_detail.hpp"
#include "timing_file.hpp"

namespace {

struct data_set {
  std::vector<double> x, f, xvec;
};

data_set make_data(int n, bool clustered) {
  std::mt19937_64 rng(20240612);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.1);
  data_set d;
  d.x.resize(n);
  if (clustered) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
      s += std::pow(10.0, -6.0 * uniform(rng));
      d.x[i] = s;
    }
  } else {
    for (int i = 0; i < n; ++i) d.x[i] = uniform(rng);
  }
  std::shuffle(d.x.begin(), d.x.end(), rng);
  const auto [lo, hi] = std::minmax_element(d.x.begin(), d.x.end());
  const double a = *lo, b = *hi;
  d.f.resize(n);
  for (int i = 0; i < n; ++i) d.f[i] = std::sin(6.0 * (d.x[i] - a) / (b - a)) + noise(rng);
  d.xvec.resize(n);
  for (int i = 0; i < n; ++i) d.xvec[i] = a + (b - a) * (i + 0.5) / n;
  return d;
}

int evaluations = 0;
void count(splinelib::detail::gcv_step, double, double) { ++evaluations; }

std::map<int, double> reference_per_point;

void BM_DSPLEZ_type9(benchmark::State& state) {
  const bool clustered = state.range(0) != 0;
  const int n = static_cast<int>(state.range(1));
  const data_set d = make_data(n, clustered);
  std::vector<double> value(n);
  double seconds = 0.0;
  int evals = 0;
  for (auto _ : state) {
    evaluations = 0;
    splinelib::detail::set_gcv_observer(count);
    const auto start = std::chrono::steady_clock::now();
    splinelib::DSPLEZ(n, d.x.data(), d.f.data(), 9, 0, n, d.xvec.data(), value.data());
    benchmark::DoNotOptimize(value.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    splinelib::detail::set_gcv_observer(nullptr);
    evals = evaluations;
  }
  const double per_point = seconds / (static_cast<double>(state.iterations()) * n);
  const int key = clustered ? 1 : 0;
  if (n == 1000) reference_per_point[key] = per_point;
  state.counters["points/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
  if (reference_per_point.count(key))
    state.counters["per point vs 1e3"] = per_point / reference_per_point[key];
  state.counters["evaluations"] = evals;
  state.counters["ns/point/evaluation"] = 1e9 * per_point / evals;
  state.SetLabel(clustered ? "clustered" : "uniform");
}

BENCHMARK(BM_DSPLEZ_type9)
    ->ArgNames({"clustered", "NDATA"})
    ->ArgsProduct({{0, 1}, {1000, 10000, 100000, 1000000}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One million uniform points with a given count of scores at once.
std::map<int, double> seconds_with_one;

void BM_DSPLEZ_type9_threads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int n = 1000000;
  const data_set d = make_data(n, false);
  std::vector<double> value(n);
  const char* before = std::getenv("SPLINELIB_THREADS");
  const std::string saved = before != nullptr ? before : "";
  setenv("SPLINELIB_THREADS", std::to_string(threads).c_str(), 1);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    splinelib::DSPLEZ(n, d.x.data(), d.f.data(), 9, 0, n, d.xvec.data(), value.data());
    benchmark::DoNotOptimize(value.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (before != nullptr)
    setenv("SPLINELIB_THREADS", saved.c_str(), 1);
  else
    unsetenv("SPLINELIB_THREADS");
  const double per_call = seconds / static_cast<double>(state.iterations());
  if (threads == 1) seconds_with_one[n] = per_call;
  state.counters["points/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
  if (seconds_with_one.count(n)) state.counters["speed-up"] = seconds_with_one[n] / per_call;
  state.counters["peak MB"] = timing_file::peak_rss_mb();
}

BENCHMARK(BM_DSPLEZ_type9_threads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One score evaluation on sorted data, at a heavy smoothing typical of the
// larger runs.
void BM_gcv_score(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  data_set d = make_data(n, false);
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return d.x[a] < d.x[b]; });
  std::vector<double> brk(n), pp(4 * n), wk(7 * (n + 2)), swk(2 * n);
  for (int i = 0; i < n; ++i) {
    brk[i] = d.x[order[i]];
    pp[4 * i] = d.f[order[i]];
    swk[n + i] = 1.0;
  }
  double havg = 0.0, wscale = 0.0, dd = 0.0, ee = 0.0;
  splinelib::DC3SCV(n, brk.data(), pp.data(), wk.data(), swk.data(), havg, wscale);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(splinelib::gcv_score(n, 1e12, pp.data(), wk.data(), swk.data(), dd, ee));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ns per point"] = 1e9 * seconds / (static_cast<double>(state.iterations()) * n);
}

BENCHMARK(BM_gcv_score)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
