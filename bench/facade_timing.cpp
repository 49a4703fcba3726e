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
#include <optional>
#include <span>
#include <vector>

#include "splinelib/facade.hpp"
#include "timing_file.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: facade_timing ITYPE FILE REPEATS\n");
    return 2;
  }
  const int itype = std::atoi(argv[1]);
  const int repeats = std::max(1, std::atoi(argv[3]));
  std::optional<timing_file::series> data = timing_file::read(argv[2], "facade_timing");
  if (!data) return 1;
  const int n = static_cast<int>(data->n);
  const double* x = data->x().data();
  const double* f = data->f().data();
  const double* xvec = data->xvec().data();
  std::vector<double>& value = data->value;
  const double before = timing_file::peak_rss_mb();
  std::vector<double> seconds;
  for (int k = 0; k < repeats; ++k) {
    const auto start = std::chrono::steady_clock::now();
    splinelib::DSPLEZ(n, x, f, itype, 0, n, xvec, value.data());
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const double above = timing_file::peak_rss_mb() - before;
  std::sort(seconds.begin(), seconds.end());
  std::printf("%d %.6f %.1f %.1f\n", n, seconds[seconds.size() / 2], above, timing_file::peak_rss_mb());
  return 0;
}
