// A program that uses the installed spline library: it fits a cubic
// smoothing spline (smoothing chosen by cross-validation) and a not-a-knot
// cubic interpolant through DSPLEZ, and shows an error handed back instead
// of printed. It checks what it can check exactly: cubic interpolation
// reproduces a cubic polynomial. Exit status 0 when every check holds.
#include <cmath>
#include <cstdio>
#include <splinelib/errors.hpp>
#include <splinelib/facade.hpp>
#include <vector>

int main() {
  // Data in any order: a cubic sampled at 21 points, last to first.
  const int ndata = 21;
  std::vector<double> x(ndata), y(ndata), noisy(ndata);
  for (int i = 0; i < ndata; ++i) {
    x[i] = 2.0 - 0.1 * i;
    y[i] = 1.0 - 2.0 * x[i] + 0.25 * x[i] * x[i] * x[i];
    noisy[i] = y[i] + 0.05 * std::sin(37.0 * i);
  }
  const std::vector<double> xq{0.05, 0.5, 1.25, 1.95};
  const int n = static_cast<int>(xq.size());
  std::vector<double> value(n), slope(n), smooth(n);

  // Type 6: not-a-knot interpolation of order 4; IDER 0 values, 1 slopes.
  splinelib::DSPLEZ(ndata, x.data(), y.data(), 6, 0, n, xq.data(), value.data());
  splinelib::DSPLEZ(ndata, x.data(), y.data(), 6, 1, n, xq.data(), slope.data());
  // Type 9: the cross-validated cubic smoothing spline of the noisy data.
  splinelib::DSPLEZ(ndata, x.data(), noisy.data(), 9, 0, n, xq.data(), smooth.data());

  bool exact = true;
  std::printf("%8s %22s %22s %22s\n", "x", "cubic", "slope", "smoothed");
  for (int j = 0; j < n; ++j) {
    const double t = xq[j];
    exact = exact && std::fabs(value[j] - (1.0 - 2.0 * t + 0.25 * t * t * t)) < 1e-12 &&
            std::fabs(slope[j] - (-2.0 + 0.75 * t * t)) < 1e-11;
    std::printf("%8.3f %22.15e %22.15e %22.15e\n", t, value[j], slope[j], smooth[j]);
  }

  // Errors handed back: N = 0 is reported as an exception, not printed,
  // and the program goes on.
  bool handed_back = false;
  {
    splinelib::error_capture capture;
    try {
      splinelib::DSPLEZ(ndata, x.data(), y.data(), 6, 0, 0, xq.data(), value.data());
    } catch (const splinelib::library_error& e) {
      std::printf("error type %d, code %d from %s: %s\n", e.type(), e.code(), e.routine().c_str(), e.what());
      handed_back = e.type() == 5 && e.code() == 1;
    }
  }

  if (!exact || !handed_back) {
    std::fprintf(stderr, "fit: %s\n",
                 exact ? "the error was not handed back" : "the cubic was not reproduced");
    return 1;
  }
  return 0;
}
