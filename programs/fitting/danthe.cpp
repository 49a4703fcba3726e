// danthe: interpolates (x, y) points with a not-a-knot B-spline of degree 2
// to 5 and writes abscissa, value and first derivative on an evenly spaced
// grid that starts at the file's first abscissa and rises by the distance to
// its last, in the number of steps the user asks for.
#include <limits>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "programs/fitting/fitting_io.hpp"

namespace {

constexpr const char* usage =
    "Usage: danthe\n"
    "Interpolates (x, y) points with a B-spline on a not-a-knot knot sequence.\n"
    "Asks on the console for the file holding the points (x and y on a line, or y\n"
    "on the next line; distinct abscissae, as many as memory holds), the degree\n"
    "of the polynomial pieces (2 to 5; the B-spline order is one more), the\n"
    "number of steps of the evaluation grid (the grid has one point more, starts\n"
    "at the file's first abscissa and rises by the distance to its last, so it\n"
    "covers the whole data range only when the file runs from its smallest\n"
    "abscissa to its largest; otherwise a note on standard error says what it\n"
    "covers), and the name of the file that receives one line per grid point:\n"
    "abscissa, value and first derivative.\n"
    "Options: --help, --version.\n";

// The facade's method type for the degree replied: degrees 2 to 5 are the
// B-spline orders 3 to 6, types 5 to 8. Any other reply leaves type 0,
// which the facade refuses.
int method_type(int degree) {
  int itype = 0;
  if (degree == 2) itype = 5;
  if (degree == 3) itype = 6;
  if (degree == 4) itype = 7;
  if (degree == 5) itype = 8;
  return itype;
}

int run() {
  fitting::check_thread_setting();
  console::write_line("enter file name containing data xi, yi");
  const std::string input = console::read_input_name();
  std::vector<double> xdata, fdata;
  fitting::read_points(input, xdata, fdata);
  const int ndata = static_cast<int>(xdata.size());
  console::write_line_int("NDATA= ", ndata);

  console::write_line("Enter interpolating B-spline order, 2 or 5");
  const int itype = method_type(console::read_integer());

  // The grid has one point more than the number of steps entered.
  console::write_line("ENTER NUMBER OF POINTS FOR SPLINE EVALUATION");
  const int steps = console::read_integer();
  if (steps == std::numeric_limits<int>::max()) {
    throw console::program_error("a grid of " + std::to_string(steps + 1LL) +
                                 " points is more than danthe can count");
  }
  const int n = steps + 1;
  const std::vector<double> xvec = fitting::make_grid(xdata.front(), xdata.back(), n);

  fitting::evaluate_and_write(itype, xdata, fdata, n, xvec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return console::run_program(argc, argv, {"danthe", usage}, run); }
