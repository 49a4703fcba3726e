// One fitting method of the facade on data from a file, for comparisons
// with other tools run on the same file in the same bench run:
//   facade_timing ITYPE FILE REPEATS
// FILE holds 3n raw doubles: the abscissae, the ordinates and the n
// evaluation points. Prints one line: n, the median seconds of REPEATS
// calls of DSPLEZ (IDER = 0, all n points evaluated), the peak resident
// memory the first call added above the data, in MB, and the process's
// whole peak resident memory (data included), in MB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "splinelib/facade.hpp"

namespace {

// The process's own peak resident memory, VmHWM of /proc/self/status
// (getrusage's ru_maxrss carries a parent's peak across exec, so under a
// large Python parent it reads that parent's figure).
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
    std::fprintf(stderr, "usage: facade_timing ITYPE FILE REPEATS\n");
    return 2;
  }
  const int itype = std::atoi(argv[1]);
  const int repeats = std::max(1, std::atoi(argv[3]));
  std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
  if (!in) {
    std::fprintf(stderr, "facade_timing: cannot read %s\n", argv[2]);
    return 1;
  }
  const auto bytes = static_cast<std::size_t>(in.tellg());
  const int n = static_cast<int>(bytes / (3 * sizeof(double)));
  std::vector<double> all(3 * static_cast<std::size_t>(n)), value(n);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size() * sizeof(double)));
  std::fill(value.begin(), value.end(), 0.0);  // touched, so that it counts as data
  const double* x = all.data();
  const double* f = x + n;
  const double* xvec = f + n;
  const double before = peak_rss_mb();
  std::vector<double> seconds;
  for (int k = 0; k < repeats; ++k) {
    const auto start = std::chrono::steady_clock::now();
    splinelib::DSPLEZ(n, x, f, itype, 0, n, xvec, value.data());
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const double above = peak_rss_mb() - before;
  std::sort(seconds.begin(), seconds.end());
  std::printf("%d %.6f %.1f %.1f\n", n, seconds[seconds.size() / 2], above, peak_rss_mb());
  return 0;
}
