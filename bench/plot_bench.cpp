// The pictures of the windowed programs at scale, headless at 1024 x 768:
// velmor's four (the series, the rotated series, the modulus of the
// spectrum over the first half, the smoothed series as crosses over the
// rotated one) and one ostrand pass (the smoothed curve over the data as
// crosses, then the slopes), each followed by its PNG file; and the two
// halves of the work apart, drawing alone and PNG writing alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plot/plot.hpp"
#include "plot/presenters.hpp"
#include "plot/window.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view xlabel = "X        ";
constexpr std::string_view ylabel = "Y        ";

// A noisy slow swing over n samples, as velmor reads it, with what its
// dialogue derives from it: abscissae 1..n, the series less the line
// through its ends, a spectrum-like modulus (a peak at the low end over a
// noise floor) and a smoothed copy.
struct series {
  std::vector<double> t, y, rotated, modulus, smoothed, slope;
  explicit series(int n) : t(n), y(n), rotated(n), modulus(n), smoothed(n), slope(n) {
    unsigned seed = 7;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
      double s = std::sin(6.0 * i / n);
      t[i] = i + 1;
      y[i] = s + 0.5 * i / n + noise;
      smoothed[i] = s;
      rotated[i] = s + noise;
      modulus[i] = n / (1.0 + i) + std::sqrt(static_cast<double>(n)) * (noise + 0.5);
      slope[i] = std::cos(6.0 * i / n) + 0.1 * noise;
    }
  }
};

// Answers the default size and shows nothing: the drawing alone.
class no_presenter : public plot::presenter {
 public:
  bool configure(plot::window_config& c) override {
    if (c.pixel_width == -1) c.pixel_width = plot::headless_width;
    if (c.pixel_height == -1) c.pixel_height = plot::headless_height;
    return true;
  }
  void show(const plot::canvas&) override {}
};

// A scratch directory for the picture files, removed at the end.
struct scratch_dir {
  fs::path path = fs::temp_directory_path() / ("plot_bench_" + std::to_string(::getpid()));
  scratch_dir() { fs::create_directories(path); }
  ~scratch_dir() { fs::remove_all(path); }
};

void velmor_pictures(const series& s, int n) {
  plot::PLOT(n, s.t.data(), s.y.data(), "graph", xlabel, ylabel);
  plot::set_background_rgb(0);
  plot::PLOT(n, s.t.data(), s.rotated.data(), "rotated y=f(t)", xlabel, ylabel);
  plot::set_background_rgb(0);
  plot::PLOT(n / 2, s.t.data(), s.modulus.data(), "FFT modulus", xlabel, ylabel);
  plot::set_background_rgb(0);
  plot::PLOT2(n, s.t.data(), s.rotated.data(), s.t.data(), s.smoothed.data(), "smoothed real", xlabel,
              ylabel);
  plot::set_background_rgb(0);
}

void ostrand_pictures(const series& s, int n) {
  plot::PLOT2(n, s.t.data(), s.smoothed.data(), s.t.data(), s.y.data(), "y=f(x)", xlabel, ylabel);
  plot::PLOT(n, s.t.data(), s.slope.data(), "dy/dx", xlabel, "dY/dX    ");
  plot::set_background_rgb(0);
}

template <void (*pictures)(const series&, int)>
void BM_pictures_png(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const series s(n);
  scratch_dir dir;
  for (auto _ : state) {
    plot::set_presenter(plot::make_png_presenter(dir.path.string(), "bench"));
    pictures(s, n);
  }
  state.counters["points/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

template <void (*pictures)(const series&, int)>
void BM_pictures_drawn(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const series s(n);
  plot::set_presenter(std::make_unique<no_presenter>());
  for (auto _ : state) pictures(s, n);
  state.counters["points/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

// One finished picture (velmor's last at 1e6 points) written as a PNG file.
void BM_write_png(benchmark::State& state) {
  const int n = 1000000;
  const series s(n);
  plot::set_presenter(std::make_unique<no_presenter>());
  velmor_pictures(s, n);
  scratch_dir dir;
  const std::string path = (dir.path / "one.png").string();
  for (auto _ : state) benchmark::DoNotOptimize(plot::write_png(plot::current_canvas(), path));
  state.counters["file bytes"] = static_cast<double>(fs::file_size(path));
}

BENCHMARK(BM_pictures_png<velmor_pictures>)
    ->Name("velmor_pictures_png")
    ->Arg(32800)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pictures_png<ostrand_pictures>)
    ->Name("ostrand_pictures_png")
    ->Arg(20000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pictures_drawn<velmor_pictures>)
    ->Name("velmor_pictures_drawn")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pictures_drawn<ostrand_pictures>)
    ->Name("ostrand_pictures_drawn")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_png)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
