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
#include <fstream>
#include <string>
#include <vector>

#include "splinelib/penalized_spline.hpp"

namespace {

// The process's own peak resident memory, VmHWM of /proc/self/status.
double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: smoothing_timing NKNOTS FILE REPEATS\n");
    return 2;
  }
  splinelib::smoothing_options options;
  options.nknots = std::atoi(argv[1]);
  const int repeats = std::max(1, std::atoi(argv[3]));
  std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
  if (!in) {
    std::fprintf(stderr, "smoothing_timing: cannot read %s\n", argv[2]);
    return 1;
  }
  const auto bytes = static_cast<std::size_t>(in.tellg());
  const std::size_t n = bytes / (3 * sizeof(double));
  std::vector<double> all(3 * n), value(n);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size() * sizeof(double)));
  std::fill(value.begin(), value.end(), 0.0);  // touched, so that it counts as data
  const std::span<const double> x(all.data(), n), f(all.data() + n, n), xvec(all.data() + 2 * n, n);
  const double before = peak_rss_mb();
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
  const double above = peak_rss_mb() - before;
  std::sort(seconds.begin(), seconds.end());
  std::printf("%zu %.6f %.1f %.1f %.6f\n", n, seconds[seconds.size() / 2], above, peak_rss_mb(), df);
  return 0;
}
