// ostrand: smooths (x, y) pairs with a natural cubic smoothing spline
// weighted by a standard deviation the user types, writes the smoothed
// values and slopes to "res1", shows the curve and the slopes, lets the user
// try other standard deviations, and finally resamples the spline on a
// regular grid into a file the user names.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "core/balancing.hpp"
#include "plot/plot.hpp"
#include "programs/splinesmooth/smoo.hpp"
#include "programs/splinesmooth/splint.hpp"

namespace {

using splinesmooth::SMOO;
using splinesmooth::SPLINT;

// An array of doubles that is not zero-filled: SMOO and SPLINT write every
// element that they or the dialogue later read, so filling a million-element
// array first would only cost time (and fault in pages SMOO never touches).
struct work_array {
  std::unique_ptr<double[]> p;
  std::size_t size = 0;
  // At least n elements; the contents are unspecified.
  void size_for(std::size_t n) {
    if (n > size) {
      p = std::make_unique_for_overwrite<double[]>(n);
      size = n;
    }
  }
  double* data() const { return p.get(); }
};

// The whole state of the run: the series, SMOO's results and work vectors,
// and the grid with the spline's values there. Each pass of the dialogue
// sizes them to the pairs read.
std::vector<double> X, Y, DY, XX, YY, YP, YPP;
work_array A, B, C, D, R, R1, R2, T, T1, U, V;

// A series of extreme magnitude is smoothed as a copy divided by exact
// powers of two, 2^kx for the abscissae and 2^ky for the ordinates and the
// deviation: the smoothing forms squares and fourth powers of the weights
// and divided differences over the spacings, which overflow or vanish for
// such data although the spline is an ordinary one scaled. The spline of
// the copy has the values times 2^-ky, slopes times 2^(kx - ky) and second
// derivatives times 2^(2 kx - ky) of the series' spline. Series of
// ordinary magnitudes are smoothed as they stand.
struct scaling {
  int kx = 0, ky = 0;
  std::vector<double> x, y, dy;  // the copies
  std::vector<double> value;     // the smoothed values scaled back, for res1 and the pictures
  bool active() const { return kx != 0 || ky != 0; }
};
scaling scaled;

// The exponent ky for the ordinates and the deviation, and the deviation
// of the copy. Where the ordinates are the larger, the largest of them
// comes to [1, 2) (a tiny deviation then gives, at worst, weights whose
// squares vanish: the interpolating spline, which is then the result to
// the last digit). Where the deviation exceeds them by a factor 2^r, the
// residual sum is some 2^(-2r) and the weights' squares 2^(2r) apart from
// the ordinates' scale: the deviation comes to 2^(r/2) and the ordinates
// to 2^(-r/2), so that both stay in range. Beyond 2^256 times the largest
// ordinate the line's residual sum is below 2^-512 N, far inside the bound,
// and the spline is the least-squares line, whatever the deviation: the
// copy is smoothed with a deviation of 2^256 times the largest ordinate.
// Ordinary magnitudes are left as they stand.
struct ordinate_scaling {
  int ky;
  double sigma;  // the deviation of the copy
};
ordinate_scaling scale_ordinates(const core::magnitudes& ordinates, double sigma) {
  core::magnitudes all = ordinates;
  all.include(sigma);
  const int balanced = core::balancing_exponent(all, all);
  const double s = std::fabs(sigma);
  if (balanced == 0 || ordinates.largest == 0 || !(s > ordinates.largest) || !std::isfinite(s))
    return {balanced, std::ldexp(sigma, -balanced)};
  const int top = std::ilogb(ordinates.largest);
  const int r = std::min(std::ilogb(s) - top, 256);
  const int ky = top + r - r / 2;
  return {ky, r == 256 ? std::ldexp(1.0, r / 2) : std::ldexp(s, -ky)};
}

// Multiplies the first n elements of v by 2^k (k within +-4000: beyond,
// every nonzero value overflows or vanishes alike).
void scale_back(std::size_t n, double* v, long long k) {
  const int e = static_cast<int>(std::clamp(k, -4000LL, 4000LL));
  for (std::size_t i = 0; i < n; ++i) v[i] = std::ldexp(v[i], e);
}

constexpr const char* kUsage =
    "Usage: ostrand [--png]\n"
    "Smooths (x, y) pairs with a natural cubic smoothing spline.\n"
    "\n"
    "Asks on standard input for the name of a file of x, y pairs and for the\n"
    "standard deviation of y, smooths the pairs, writes x, y, the smoothed\n"
    "value and the slope at each point to the file res1, and shows the smoothed\n"
    "curve and the slopes. The standard deviation may be changed and the\n"
    "smoothing repeated. Then asks for a number of grid points (at most 9999,\n"
    "from the first four columns) and the name of a file, and writes there the\n"
    "grid abscissa and the spline's value, first and second derivatives.\n"
    "The file may hold as many pairs as memory holds. Where Reinsch's iteration\n"
    "ends plainly away from the bound (a residual sum more than a factor 1.25\n"
    "from what it can reach), the smoothing is refined to meet it and a line on\n"
    "standard error says so.\n"
    "\n"
    "Without a display the pictures are written to ostrand-NN.png.\n"
    "\n"
    "Options:\n"
    "  --png      write the pictures to ostrand-NN.png also when a window shows them\n"
    "  --help     this text\n"
    "  --version  the version of the suite\n"
    "Exit status: 0 on success, 1 on any error.\n";

std::string field(std::string_view text, int w) { return console::text_field(text, w); }

// True when the first n elements of every array are finite numbers.
bool all_finite(int n, std::initializer_list<const double*> arrays) {
  for (const double* a : arrays)
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(a[i])) return false;
  return true;
}

// Reads the (x, y) pairs of the named file into X, Y, sets DY to sigma and
// sizes SMOO's vectors to the count, which it returns.
int read_series(const std::string& name, double sigma) {
  auto src = console::open_input_file(name);
  X.clear();
  Y.clear();
  // Room for a pair per 16 bytes of the file, as pairs of two numbers of
  // six characters or more take: one allocation for most files rather than
  // a chain of copies; shorter lines grow the arrays as usual.
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(name, ec);
  if (!ec && bytes / 16 < static_cast<std::uintmax_t>(std::numeric_limits<int>::max())) {
    X.reserve(static_cast<std::size_t>(bytes / 16));
    Y.reserve(static_cast<std::size_t>(bytes / 16));
  }
  double x = 0;
  double y = 0;
  while (console::read_pair(*src, x, y)) {
    if (X.size() == static_cast<std::size_t>(std::numeric_limits<int>::max() - 2))
      throw console::program_error(name + ": more (x, y) pairs than ostrand can count");
    X.push_back(x);
    Y.push_back(y);
  }
  const std::size_t n = X.size();
  DY.assign(n, sigma);
  for (auto* v : {&A, &B, &C, &D}) v->size_for(n);
  for (auto* v : {&R, &R1, &R2, &T, &T1, &U, &V}) v->size_for(n + 2);
  return static_cast<int>(n);
}

// The standard deviation as messages show it.
std::string edit_sigma(double sigma) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", sigma);
  return text;
}

// The note on standard error when the smoothing was refined to meet the
// bound: where the iteration had stopped, as a multiple of the number of
// points (the bound).
std::string refined_note(double iteration_residual, int n) {
  std::string text = "the smoothing was refined to meet the bound (";
  if (std::isfinite(iteration_residual)) {
    char residual[32];
    std::snprintf(residual, sizeof residual, "%.3g", iteration_residual / n);
    text += std::string("the iteration had stopped at residual ") + residual + " N)";
  } else {
    text += "the iteration had broken down)";
  }
  return text;
}

int dialogue() {
  plot::set_plot2_line_rgb(plot::rgb(255, 0, 0));

  console::write_line("Enter file name containing X, Y");
  const std::string data_name = console::read_input_name();

  int n = 0;
  for (;;) {
    console::write_line("Enter standard deviation of Y");
    const double sigma = console::read_real();
    n = read_series(data_name, sigma);

    core::magnitudes mx, my;
    mx.include(n, X.data());
    my.include(n, Y.data());
    scaled.kx = core::balancing_exponent(mx, mx);
    const ordinate_scaling ordinates = scale_ordinates(my, sigma);
    scaled.ky = ordinates.ky;
    const double *x = X.data(), *y = Y.data(), *dy = DY.data();
    if (scaled.active()) {
      scaled.x.resize(X.size());
      scaled.y.resize(X.size());
      scaled.dy.assign(X.size(), ordinates.sigma);
      for (std::size_t i = 0; i < X.size(); ++i) {
        scaled.x[i] = std::ldexp(X[i], -scaled.kx);
        scaled.y[i] = std::ldexp(Y[i], -scaled.ky);
      }
      x = scaled.x.data();
      y = scaled.y.data();
      dy = scaled.dy.data();
    }

    const double S = n;
    int ier = 0;
    splinesmooth::smoo_outcome outcome;
    SMOO(n, x, y, dy, S, A.data(), B.data(), C.data(), D.data(), R.data(), R1.data(), R2.data(), T.data(),
         T1.data(), U.data(), V.data(), ier, splinesmooth::smoo_options{}, outcome);
    // IER = 4, no finite spline, is said below as an overflow.
    if (ier != 1 && ier != 4) {
      console::write_line("abnormal code");
      return 1;
    }
    // The values and slopes of the series' spline; R and R2 stay those of
    // the copy, which SPLINT evaluates on the grid.
    const double* value = R.data();
    if (scaled.active() && all_finite(n, {R.data(), R1.data(), R2.data()})) {
      scaled.value.assign(R.data(), R.data() + n);
      scale_back(n, scaled.value.data(), scaled.ky);
      scale_back(n, R1.data(), static_cast<long long>(scaled.ky) - scaled.kx);
      value = scaled.value.data();
    }

    // Where the iteration overflows even on the scaled copy, or the values
    // and slopes scaled back are not representable, there is no spline to
    // write; say so rather than write a table of NaN.
    if (!all_finite(n, {value, R1.data(), R2.data()})) {
      throw console::program_error("smoothing " + data_name + " with standard deviation " +
                                   edit_sigma(sigma) + " overflows; res1 is not written");
    }
    // Where Reinsch's iteration ended plainly away from the bound and the
    // finish met it instead, say so: the curve differs from the one the
    // iteration alone would have given.
    if (outcome.finished) console::note(refined_note(outcome.iteration_residual, n));
    // One line per point: a blank and x, y, the smoothed value and the
    // slope in 1PE13.5.
    console::write_table("res1", n, {X.data(), Y.data(), value, R1.data()}, 13, 5);

    plot::PLOT2(n, X.data(), value, X.data(), Y.data(), field("y=f(x)", 40), field("X", 9), field("Y", 9));
    console::wait();
    plot::PLOT(n, X.data(), R1.data(), field("dy/dx", 40), field("X", 9), field("dY/dX", 9));
    console::wait();
    plot::set_background_rgb(0);

    console::write_line("do you wish to modify standard deviation?");
    console::write_line("enter yes or no");
    const std::string reply = console::read_text(9);
    if (reply != field("yes", 9) && reply != field("YES", 9)) break;
  }

  console::write_line("enter number of points for approximated function");
  const int m = console::read_fixed_integer(1, 4);
  for (auto* v : {&XX, &YY, &YP, &YPP}) v->assign(static_cast<std::size_t>(std::max(m, 0)), 0.0);

  // Regular grid from X(1) to X(N); the last point is X(N) itself, so that
  // rounding of the step cannot put it outside the data.
  if (m >= 1) {
    const double step = m > 1 ? (X[n - 1] - X[0]) / (m - 1) : 0.0;
    for (int i = 1; i < m; ++i) XX[i - 1] = (i - 1) * step + X[0];
    XX[m - 1] = m > 1 ? X[n - 1] : X[0];
  }

  // The spline of the copy on the grid divided as its abscissae were, its
  // values and derivatives scaled back.
  int ier = 0;
  if (scaled.active()) {
    std::vector<double> xx(XX.size());
    for (std::size_t i = 0; i < XX.size(); ++i) xx[i] = std::ldexp(XX[i], -scaled.kx);
    SPLINT(scaled.x.data(), R.data(), R2.data(), n, xx.data(), YY.data(), YP.data(), YPP.data(), m, ier);
    if (ier == 1) {
      scale_back(YY.size(), YY.data(), scaled.ky);
      scale_back(YP.size(), YP.data(), static_cast<long long>(scaled.ky) - scaled.kx);
      scale_back(YPP.size(), YPP.data(), static_cast<long long>(scaled.ky) - 2LL * scaled.kx);
    }
  } else {
    SPLINT(X.data(), R.data(), R2.data(), n, XX.data(), YY.data(), YP.data(), YPP.data(), m, ier);
  }
  if (ier != 1) {
    console::write_line("abnormal code");
    return 1;
  }

  if (!all_finite(m, {XX.data(), YY.data(), YP.data(), YPP.data()})) {
    throw console::program_error("the spline's values on the grid of " + std::to_string(m) +
                                 " points are not finite; the approximated function is not written");
  }

  console::write_line("Enter file name for approximated function");
  console::read_result_name([&](const std::string& name) {
    console::write_table(name, m, {XX.data(), YY.data(), YP.data(), YPP.data()}, 13, 5);
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const console::program_info info{"ostrand", kUsage, plot::picture_option};
  return console::run_program(argc, argv, info, dialogue);
}
