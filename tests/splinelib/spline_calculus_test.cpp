// The fit object's derivative, antiderivative, integral and extensions
// beyond its ends, against closed forms: a cubic reproduced by the
// interpolating fits, its derivatives and integrals known exactly, and data
// of extreme magnitude (fitted on scaled copies) giving the same results
// scaled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "library_run.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/spline.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;
using vector = std::vector<double>;

// Samples of one known cubic are fitted, and the splines derived from each fit are compared with
// p, its derivatives and P. Because the fits reproduce the cubic, the expected values hold between
// the abscissae and, through the continued end pieces, outside them too. The tests build their own
// data and splines, so they can run in any order. Error cases need a live error_capture, which
// turns a posted error into a library_error the test can catch.
class SplineCalculusTest : public LibraryTest {};

// p(x) = 1 - 2x + x^2/2 + x^3/4 and its derivatives and integral from 0.
double p(double x, int d = 0) {
  switch (d) {
    case 0:
      return 1.0 - 2.0 * x + 0.5 * x * x + 0.25 * x * x * x;
    case 1:
      return -2.0 + x + 0.75 * x * x;
    case 2:
      return 1.0 + 1.5 * x;
    case 3:
      return 1.5;
    default:
      return 0.0;
  }
}
// P(0) = 0 matters: the antiderivatives are expected to vanish at the first abscissa, which is 0,
// so they can be compared with P without a constant.
double P(double x) { return x - x * x + x * x * x / 6.0 + x * x * x * x / 16.0; }

// Scaling both coordinates puts the points on scale * p(x / scale), which leaves slopes unchanged
// and divides second derivatives by scale.
struct cubic_data {
  vector x, y;
  explicit cubic_data(double scale = 1.0) {
    for (const double t : {0.0, 0.3, 0.5, 1.1, 1.4, 2.0, 2.2, 3.0}) {
      x.push_back(t * scale);
      y.push_back(p(t) * scale);
    }
  }
};

TEST_F(SplineCalculusTest, DerivativesAntiderivativesAndIntegralsOfAReproducedCubic) {
  const cubic_data d;
  for (const int type : {1, 6, 8}) {  // cubic not-a-knot; B-spline orders 4 and 6
    SCOPED_TRACE(type);
    const spline s(type, d.x, d.y);
    for (int nu = 0; nu <= 4; ++nu) {
      const spline ds = s.derivative(nu);
      // For nu = 0 to 4 an order 4 fit gives orders 4, 3, 2, 1, 1: the floor of 1 leaves a
      // piecewise constant, zero here. Order 6 only comes down to 2.
      EXPECT_EQ(ds.order(), std::max(1, s.order() - nu));
      // This holds for nu = 0 as well, although types 6 and 8 themselves carry a B-spline form.
      EXPECT_FALSE(ds.has_bspline());
      for (const double t : {-0.5, 0.0, 0.7, 2.1, 3.0, 3.5}) {
        EXPECT_NEAR(ds(t), p(t, nu), 1e-11) << nu << " at " << t;
        EXPECT_NEAR(ds(t), s(t, nu), 1e-11);
      }
    }
    const spline F = s.antiderivative();
    const spline G = s.antiderivative(2);
    EXPECT_EQ(F(0.0), 0.0);
    // The slope of the second antiderivative is the first one, so it must vanish at the same
    // point.
    EXPECT_EQ(G(0.0, 1), 0.0);
    for (const double t : {-0.5, 0.2, 1.3, 3.0, 4.0}) {
      EXPECT_NEAR(F(t), P(t), 1e-12) << t;
      EXPECT_NEAR(F(t, 1), p(t), 1e-12);
      EXPECT_NEAR(G(t, 1), P(t), 1e-12);
    }
    EXPECT_NEAR(s.integrate(0.4, 2.5), P(2.5) - P(0.4), 1e-12);
    // Reversed limits change the sign.
    EXPECT_NEAR(s.integrate(2.5, 0.4), P(0.4) - P(2.5), 1e-12);
    EXPECT_NEAR(s.integrate(-1.0, 4.0), P(4.0) - P(-1.0), 1e-11);
  }
}

TEST_F(SplineCalculusTest, ExtensionsBeyondTheEnds) {
  const cubic_data d;
  const spline s(6, d.x, d.y);
  const double lo = 0.0, hi = 3.0;
  struct row {
    extrapolation mode;
    double left, right, left_slope, right_slope, integral;  // at -1 and 4; over [-1, 4]
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The outer points lie one unit beyond the ends, so interval widths drop out of the integrals.
  // In the linear row p(0) = 1 and p'(0) = -2 give 1 + 2 = 3 at -1 and an area of 1 + 1 = 2 over
  // [-1, 0].
  const row rows[] = {
      {extrapolation::polynomial, p(-1.0), p(4.0), p(-1.0, 1), p(4.0, 1), P(4.0) - P(-1.0)},
      {extrapolation::linear, p(lo) - p(lo, 1), p(hi) + p(hi, 1), p(lo, 1), p(hi, 1),
       P(hi) - P(lo) + (p(lo) - 0.5 * p(lo, 1)) + (p(hi) + 0.5 * p(hi, 1))},
      {extrapolation::constant, p(lo), p(hi), 0.0, 0.0, P(hi) - P(lo) + p(lo) + p(hi)},
      {extrapolation::nan, nan, nan, nan, nan, nan},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.mode));
    const spline e = s.with_extrapolation(r.mode);
    EXPECT_EQ(e.extrapolation_mode(), r.mode);
    const vector x{-1.0, 1.2, 4.0}, got = e(x), slope = e(x, 1), second = e(x, 2);
    const vector expect{r.left, p(1.2), r.right}, expect_slope{r.left_slope, p(1.2, 1), r.right_slope};
    for (int i = 0; i < 3; ++i) {
      // NaN fails any tolerance comparison, so it is tested apart. In the nan row only the two
      // outer points come here; 1.2 is still compared below.
      if (std::isnan(expect[i])) {
        EXPECT_TRUE(std::isnan(got[i]) && std::isnan(slope[i]) && std::isnan(second[i]));
        continue;
      }
      EXPECT_NEAR(got[i], expect[i], 1e-11) << i;
      EXPECT_NEAR(slope[i], expect_slope[i], 1e-11) << i;
    }
    // The polynomial mode is left out because its curvature goes on outside: 1 + 1.5 * (-1) = -0.5
    // at -1.
    if (r.mode == extrapolation::linear || r.mode == extrapolation::constant) {
      EXPECT_EQ(second[0], 0.0);
      EXPECT_EQ(second[2], 0.0);
    }
    // The mode of a call overrides the spline's; inside every mode agrees.
    vector inside(1);
    s.evaluate(vector{1.2}, inside, 0, r.mode);
    EXPECT_EQ(inside[0], s(1.2));
    if (std::isnan(r.integral)) {
      EXPECT_TRUE(std::isnan(e.integrate(-1.0, 4.0)));
      EXPECT_NEAR(e.integrate(0.5, 2.5), P(2.5) - P(0.5), 1e-12);
    } else {
      EXPECT_NEAR(e.integrate(-1.0, 4.0), r.integral, 1e-11);
      EXPECT_NEAR(s.integrate(-1.0, 4.0, r.mode), r.integral, 1e-11);
    }
    // Derivatives keep the mode.
    EXPECT_EQ(e.derivative().extrapolation_mode(), r.mode);
  }
  // raise: a point outside is an error, before anything is written.
  const spline raising = s.with_extrapolation(extrapolation::raise);
  // The first point, 1.0, is inside, so a check made point by point while writing would overwrite
  // the first 7.
  vector out{7.0, 7.0};
  error_capture capture;
  try {
    raising.evaluate(vector{1.0, 3.5}, out, 0);
    ADD_FAILURE() << "no error";
  } catch (const library_error& e) {
    EXPECT_EQ(e.code(), 4);
    EXPECT_EQ(e.routine(), "spline::evaluate");
    // The message counts points from 1, so element 1 is X(2).
    EXPECT_NE(std::string(e.what()).find("X(2) = 3.5"), std::string::npos) << e.what();
  }
  EXPECT_EQ(out, (vector{7.0, 7.0}));
  // The end abscissa itself counts as inside.
  EXPECT_NEAR(raising(3.0), p(3.0), 1e-12);
  try {
    raising.integrate(0.0, 3.5);
    ADD_FAILURE() << "no error";
  } catch (const library_error& e) {
    EXPECT_EQ(e.routine(), "spline::integrate");
  }
}

TEST_F(SplineCalculusTest, DataOfExtremeMagnitudeGiveTheSameResultsScaled) {
  // Abscissae and ordinates times 2^400 are fitted on scaled copies: the
  // derivative of order d scales by 2^(400 - 400 d) = 2^0 for d = 1, the
  // integral by 2^800.
  const double big = std::ldexp(1.0, 400);
  const cubic_data d, D(big);
  const spline s(1, d.x, d.y), S(1, D.x, D.y);
  // A zero exponent would mean the fit had not used scaled copies, and the comparisons below would
  // not exercise them.
  ASSERT_NE(S.abscissa_exponent(), 0);
  for (const double t : {-0.5, 0.7, 2.9, 3.6}) {
    EXPECT_NEAR(S.derivative()(t * big), s.derivative()(t), 1e-12);
    EXPECT_NEAR(S.derivative(2)(t * big) * big, s(t, 2), 1e-11);
    // big * big is 2^800, still within the range of a double, whereas the cube of an abscissa near
    // big would overflow.
    EXPECT_NEAR(S.antiderivative()(t * big) / (big * big), s.antiderivative()(t), 1e-12);
  }
  EXPECT_NEAR(S.integrate(0.4 * big, 2.5 * big) / (big * big), P(2.5) - P(0.4), 1e-12);
}

TEST_F(SplineCalculusTest, ChecksPostTheirErrors) {
  const cubic_data d;
  const spline s(1, d.x, d.y);
  // The negative order is tried on a valid fit, so the order alone can cause that error.
  for (const auto& [name, call, routine] :
       std::vector<std::tuple<const char*, std::function<void()>, const char*>>{
           {"derivative of an empty spline", [] { spline().derivative(); }, "spline::derivative"},
           {"negative order", [&] { s.antiderivative(-1); }, "spline::antiderivative"},
           {"integral of an empty spline", [] { spline().integrate(0.0, 1.0); }, "spline::integrate"}}) {
    SCOPED_TRACE(name);
    error_capture capture;
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const library_error& e) {
      EXPECT_EQ(e.type(), 5);
      EXPECT_EQ(e.routine(), routine);
    }
  }
}

}  // namespace
}  // namespace splinelib
