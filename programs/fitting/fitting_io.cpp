// Files of the console fitting programs: the (x, y) points read with the
// console's pair rule, the evenly spaced evaluation grid, and the result
// lines of abscissa, value and slope in 1PE15.7 fields.
#include "programs/fitting/fitting_io.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "console/console.hpp"
#include "splinelib/facade_detail.hpp"
#include "splinelib/search_threads.hpp"

namespace fitting {

namespace {
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string edit_g(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The grid starts at the file's first abscissa and rises by the distance to
// its last: on a file that does not run from its smallest abscissa to its
// largest it covers only part of the data, or runs past it. Says so.
void note_partial_grid(const std::vector<double>& x, const std::vector<double>& grid) {
  if (grid.empty()) return;
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  if (x.front() == *lo && x.back() == *hi) return;
  console::note("the grid covers only [" + edit_g(grid.front()) + ", " + edit_g(grid.back()) +
                "], from the file's first abscissa by the distance to its last; the abscissae range over [" +
                edit_g(*lo) + ", " + edit_g(*hi) + "]");
}
}  // namespace

void check_thread_setting() {
  const splinelib::thread_setting setting = splinelib::thread_setting_from_environment();
  if (!setting.valid()) {
    throw console::program_error("SPLINELIB_THREADS=" + console::quoted(setting.text) +
                                 " is not a count of threads: set a whole number from 1 up, or unset it");
  }
}

void read_points(const std::string& name, std::vector<double>& x, std::vector<double>& f) {
  x.clear();
  f.clear();
  auto src = console::open_input_file(name);
  double xi = 0.0, yi = 0.0;
  while (console::read_pair(*src, xi, yi)) {
    if (x.size() == static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      throw console::program_error("the file " + quoted(name) + " holds more points than " +
                                   console::program_name() + " can count");
    }
    x.push_back(xi);
    f.push_back(yi);
  }
  if (x.empty())
    throw console::program_error("the file " + quoted(name) + " holds no complete (x, y) pair to fit");
}

std::vector<double> make_grid(double first, double last, int n) {
  std::vector<double> grid;
  if (n < 1) return grid;
  // One point is the first abscissa itself; otherwise n - 1 equal steps
  // from it, upward whatever the order of first and last.
  const double h = n == 1 ? 0.0 : std::fabs((last - first) / (n - 1));
  grid.reserve(n);
  for (int i = 1; i <= n; ++i) {
    const double x = (i - 1) * h + first;
    if (!std::isfinite(x)) {
      throw console::program_error("the data range is too wide for a grid of " + std::to_string(n) +
                                   " evenly spaced points");
    }
    grid.push_back(x);
  }
  return grid;
}

void evaluate_and_write(int itype, const std::vector<double>& x, const std::vector<double>& f, int n,
                        const std::vector<double>& grid) {
  const int ndata = static_cast<int>(x.size());
  std::vector<double> values(grid.size()), slopes(grid.size());
  // The two facade calls of the dialogue, values then slopes, with their
  // messages and stops, the spline fitted once.
  const int ider[2] = {0, 1};
  double* const results[2] = {values.data(), slopes.data()};
  splinelib::detail::DSPLEZ_derivatives(ndata, x.data(), f.data(), itype, 2, ider, n, grid.data(), results);
  // The library computes every value and slope that is representable; the
  // others overflow, and a table holding them is not written.
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (!std::isfinite(values[i]) || !std::isfinite(slopes[i])) {
      throw console::program_error("the spline's values or slopes on the grid of " + std::to_string(n) +
                                   " points are not finite; no result file is written");
    }
  }

  note_partial_grid(x, grid);

  console::write_line("enter data file name containing");
  console::write_line("interpolated values x, y, dy/dx ");
  // One line per grid point: a blank and the abscissa, value and slope in
  // 1PE15.7.
  console::read_result_name([&](const std::string& name) {
    console::write_table(name, grid.size(), {grid.data(), values.data(), slopes.data()}, 15, 7);
  });
}

}  // namespace fitting
