// Throughput of velmor's numerical core at its capacity: the transforms at a
// power of two, at primes and at 32800 itself, and the whole smoothing chain
// (rotation, forward transform, cut, backward transform, result values).
// Prime lengths should cost a small multiple of the power of two, not n^2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <vector>

#include "programs/spectral/fft.hpp"
#include "programs/spectral/spectral_filter.hpp"

namespace {

using cplx = std::complex<double>;

std::vector<double> noisy_series(int n) {
  std::vector<double> y(static_cast<std::size_t>(n));
  unsigned seed = 1;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    y[static_cast<std::size_t>(i)] =
        std::sin(0.01 * i) + 0.3 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
  }
  return y;
}

void BM_DFFTCF(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto y = noisy_series(n);
  std::vector<cplx> c(y.begin(), y.end()), F(c.size());
  for (auto _ : state) {
    spectral::DFFTCF(n, c.data(), F.data());
    benchmark::DoNotOptimize(F.data());
  }
  state.counters["points/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}
// 32768 = 2^15 is the reference; 32749, 32771 and 32797 are prime.
BENCHMARK(BM_DFFTCF)->Arg(32768)->Arg(32749)->Arg(32771)->Arg(32797)->Arg(32800)->Unit(
    benchmark::kMicrosecond);

void BM_SmoothingChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto y = noisy_series(n);
  std::vector<double> t(y.size()), rotated(y.size()), modulus(y.size()), values(y.size());
  for (int i = 1; i <= n; ++i) t[static_cast<std::size_t>(i - 1)] = i;
  std::vector<cplx> spectrum(y.size()), filtered(y.size()), restored(y.size());
  for (auto _ : state) {
    const double slope = spectral::rotate_series(true, n, t.data(), y.data(), rotated.data());
    spectral::transform_forward(n, rotated.data(), spectrum.data(), modulus.data());
    spectral::filter_spectrum(n, n / 2, 1, n / 20, spectrum.data(), filtered.data());
    spectral::transform_backward(n, filtered.data(), restored.data());
    for (int i = 1; i <= n; ++i) {
      values[static_cast<std::size_t>(i - 1)] =
          spectral::result_value(i, true, t.data(), y.data(), slope, restored.data());
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["points/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SmoothingChain)->Arg(32800)->Arg(32797)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
