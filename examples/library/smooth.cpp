// A program that uses the installed fit object and smoothing library: it
// fits the cross-validated smoothing spline once (splinelib::spline, the
// facade's type 9) and evaluates it many times, at points in any order with
// repeats, and makes a fit object of SMOO's weighted smoothing spline. It
// checks what it can check exactly: the fit object gives DSPLEZ's values
// bit for bit, and SMOO's spline takes SMOO's smoothed values at its
// abscissae. Exit status 0 when every check holds.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <splinelib/facade.hpp>
#include <splinelib/spline.hpp>
#include <splinesmooth/smoo.hpp>
#include <splinesmooth/splint.hpp>
#include <vector>

int main() {
  // A noisy wave at 200 increasing abscissae, unevenly spaced.
  const int n = 200;
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = 10.0 * i / (n - 1) + 0.02 * std::sin(3.0 * i);
    y[i] = std::sin(x[i]) + 0.05 * std::sin(97.0 * i);
  }

  // Fitted once ...
  const splinelib::spline cv(9, x, y);
  // ... and evaluated as often as wanted, here at the same points twice in
  // opposite orders.
  std::vector<double> xq;
  for (int j = 0; j <= 40; ++j) xq.push_back(0.25 * j);
  for (int j = 40; j >= 0; --j) xq.push_back(0.25 * j);
  bool as_facade = true;
  for (int ider = 0; ider <= 3; ++ider) {
    const std::vector<double> values = cv(xq, ider);
    std::vector<double> facade(41);
    splinelib::DSPLEZ(n, x.data(), y.data(), 9, ider, 41, xq.data(), facade.data());
    for (int j = 0; j <= 40; ++j)
      as_facade = as_facade && values[j] == facade[j] && values[81 - j] == facade[j];
  }

  // SMOO's spline for a standard deviation of 0.05 at each point, held as a
  // fit object from SMOO's cubic pieces.
  const std::size_t m = x.size(), m2 = m + 2;
  std::vector<double> dy(m, 0.05), a(m), b(m), c(m), d(m), r(m2), r1(m2), r2(m2), t(m2), t1(m2), u(m2), v(m2);
  int ier = 0;
  splinesmooth::SMOO(n, x.data(), y.data(), dy.data(), n, a.data(), b.data(), c.data(), d.data(), r.data(),
                     r1.data(), r2.data(), t.data(), t1.data(), u.data(), v.data(), ier);
  const splinelib::spline weighted = splinelib::spline::from_cubic_pieces(x, a, b, c, d);
  // At an abscissa the piece starting there gives its smoothed value A.
  bool smoothed_values = ier == 1;
  const std::vector<double> at_x = weighted(x);
  for (int i = 0; i + 1 < n; ++i) smoothed_values = smoothed_values && at_x[i] == a[i];

  std::printf("%8s %22s %22s %22s\n", "x", "cross-validated", "slope", "SMOO");
  for (int j = 0; j <= 40; j += 8) {
    std::printf("%8.3f %22.15e %22.15e %22.15e\n", xq[j], cv(xq[j]), cv(xq[j], 1), weighted(xq[j]));
  }

  if (!as_facade || !smoothed_values) {
    std::fprintf(
        stderr, "smooth: %s\n",
        as_facade ? "SMOO's spline misses its smoothed values" : "the fit object differs from DSPLEZ");
    return 1;
  }
  return 0;
}
