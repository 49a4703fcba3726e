// What the facade benchmarks share: data at distinct unsorted abscissae and
// the timing of one DSPLEZ call per iteration, reported as points per
// second and as the time per point relative to a reference size of the
// same type in the same process (near 1 for a linear cost).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "splinelib/facade.hpp"

namespace dsplez_timing {

struct data_set {
  std::vector<double> x, f, xvec;
};

// Abscissae i + u_i with u_i uniform in [0, 1/2): distinct, with gaps
// between 1/2 and 3/2 so that every method is well conditioned; then
// shuffled. Ordinates ordinate(x, u) with u a further uniform draw; NDATA
// increasing evaluation points across the data.
template <class Ordinate>
data_set make_data(int n, std::uint64_t seed, Ordinate ordinate) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> jitter(0.0, 0.5);
  data_set d;
  d.x.resize(n);
  for (int i = 0; i < n; ++i) d.x[i] = i + jitter(rng);
  std::shuffle(d.x.begin(), d.x.end(), rng);
  d.f.resize(n);
  for (int i = 0; i < n; ++i) d.f[i] = ordinate(d.x[i], jitter(rng));
  d.xvec.resize(n);
  for (int i = 0; i < n; ++i) d.xvec[i] = (n - 1.0) * i / n + 0.25;
  return d;
}

// Times DSPLEZ of type itype on d (IDER 0, values at d.xvec). The run of
// reference_n points of a type leaves its time per point in reference;
// later runs of that type report theirs relative to it under the counter
// "per point vs <reference_name>".
inline void time_dsplez(benchmark::State& state, const data_set& d, int itype, int reference_n,
                        const char* reference_name, std::map<int, double>& reference) {
  const int n = static_cast<int>(d.x.size());
  std::vector<double> value(d.xvec.size());
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    splinelib::DSPLEZ(n, d.x.data(), d.f.data(), itype, 0, static_cast<int>(d.xvec.size()), d.xvec.data(),
                      value.data());
    benchmark::DoNotOptimize(value.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double per_point = seconds / (static_cast<double>(state.iterations()) * n);
  if (n == reference_n) reference[itype] = per_point;
  state.counters["points/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
  if (reference.count(itype))
    state.counters[std::string("per point vs ") + reference_name] = per_point / reference[itype];
}

}  // namespace dsplez_timing
