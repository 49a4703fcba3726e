// A program that uses the installed spline library: it fits a cubic
// smoothing spline (smoothing chosen by cross-validation) and a not-a-knot
// cubic interpolant through DSPLEZ, and shows an error handed back instead
// of printed, and fits three series at once on threads of the call. It
// checks what it can check exactly: cubic interpolation reproduces a cubic
// polynomial, and each series of the batch is its single fit. Exit status
// 0 when every check holds.
#include <cmath>
#include <cstdio>
#include <splinelib/batch.hpp>
#include <splinelib/errors.hpp>
#include <splinelib/facade.hpp>
#include <splinelib/spline.hpp>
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

  // A batch: the cubic, the noisy data and a series of one point too few
  // for type 9, whose error stays its own.
  std::vector<double> columns = y;
  columns.insert(columns.end(), noisy.begin(), noisy.end());
  const splinelib::batch_fit batch = splinelib::fit_batch(9, x, columns, 2);
  const std::vector<splinelib::series_data> list{{x, y}, {std::span(x).first(3), std::span(y).first(3)}};
  const splinelib::batch_fit own = splinelib::fit_batch(9, list);
  const bool batched = batch.splines.size() == 2 && !batch.status[1].failed() &&
                       batch.splines[1](xq) == splinelib::spline(9, x, noisy)(xq) && own.status[1].failed() &&
                       own.splines[0](xq) == batch.splines[0](xq);
  std::printf("batch: series 2 of the list: %s\n", own.status[1].message.c_str());

  if (!exact || !handed_back || !batched) {
    std::fprintf(stderr, "fit: %s\n",
                 !exact         ? "the cubic was not reproduced"
                 : !handed_back ? "the error was not handed back"
                                : "a series of the batch is not its single fit");
    return 1;
  }
  return 0;
}
