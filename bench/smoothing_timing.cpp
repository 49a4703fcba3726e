// The library's smoothing spline on data from a file, for comparisons with
// other tools run on the same file in the same bench run (cv_peers.py):
//   smoothing_timing NKNOTS FILE REPEATS
// FILE holds 3n raw doubles: the abscissae, the ordinates and the n
// evaluation points. Each call is fit_smoothing_spline with the smoothing
// chosen by generalized cross-validation (NKNOTS knots, 0: a knot at every
// abscissa) and the curve evaluated at the n points. Prints one line: n,
// the median seconds of REPEATS calls, the peak resident memory the first
// call added above the data, in MB, the process's whole peak resident
// memory (data included), in MB, and the degrees of freedom of the fit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "splinelib/penalized_spline.hpp"
#include "timing_file.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: smoothing_timing NKNOTS FILE REPEATS\n");
    return 2;
  }
  splinelib::smoothing_options options;
  options.nknots = std::atoi(argv[1]);
  const int repeats = std::max(1, std::atoi(argv[3]));
  std::optional<timing_file::series> data = timing_file::read(argv[2], "smoothing_timing");
  if (!data) return 1;
  const std::size_t n = data->n;
  const std::span<const double> x = data->x(), f = data->f(), xvec = data->xvec();
  std::vector<double>& value = data->value;
  const double before = timing_file::peak_rss_mb();
  std::vector<double> seconds;
  double df = 0.0;
  for (int k = 0; k < repeats; ++k) {
    const auto start = std::chrono::steady_clock::now();
    const splinelib::smoothing_fit fit = splinelib::fit_smoothing_spline(x, f, {}, options);
    if (fit.curve().empty()) {
      std::fprintf(stderr, "smoothing_timing: the fit failed\n");
      return 1;
    }
    fit.curve().evaluate(xvec, value);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    df = fit.df();
  }
  const double above = timing_file::peak_rss_mb() - before;
  std::sort(seconds.begin(), seconds.end());
  std::printf("%zu %.6f %.1f %.1f %.6f\n", n, seconds[seconds.size() / 2], above, timing_file::peak_rss_mb(),
              df);
  return 0;
}
