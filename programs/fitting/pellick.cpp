// pellick: fits (x, y) points with a cubic smoothing spline whose smoothing
// is chosen by generalized cross-validation and writes abscissa, value and
// first derivative on an evenly spaced grid that starts at the file's first
// abscissa and rises by the distance to its last.
#include <string>
#include <vector>

#include "console/console.hpp"
#include "programs/fitting/fitting_io.hpp"

namespace {

constexpr const char* usage =
    "Usage: pellick\n"
    "Fits (x, y) points with a cubic smoothing spline, the amount of smoothing\n"
    "chosen by generalized cross-validation.\n"
    "Asks on the console for the file holding the points (x and y on a line, or y\n"
    "on the next line; distinct abscissae, at least 4 points, as many as memory\n"
    "holds), the number of points of the evaluation grid (at least 1; the grid\n"
    "starts at the file's first abscissa and rises by the distance to its last,\n"
    "so it covers the whole data range only when the file runs from its smallest\n"
    "abscissa to its largest; otherwise a note on standard error says what it\n"
    "covers), and the name of the file that receives one line per grid point:\n"
    "abscissa, value and first derivative.\n"
    "Options: --help, --version.\n";

// The facade's method type of the cross-validated smoothing spline.
constexpr int kSmoothingSpline = 9;

int run() {
  fitting::check_thread_setting();
  console::write_line("enter file name containing data xi, yi");
  const std::string input = console::read_input_name();
  std::vector<double> xdata, fdata;
  fitting::read_points(input, xdata, fdata);
  const int ndata = static_cast<int>(xdata.size());
  console::write_line_int("NDATA= ", ndata);

  console::write_line("ENTER NUMBER OF POINTS FOR SPLINE EVALUATION");
  const int n = console::read_integer();
  const std::vector<double> xvec = fitting::make_grid(xdata.front(), xdata.back(), n);

  fitting::evaluate_and_write(kSmoothingSpline, xdata, fdata, n, xvec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return console::run_program(argc, argv, {"pellick", usage}, run); }
