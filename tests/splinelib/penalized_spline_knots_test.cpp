// The smoothing spline on fewer knots than points: R's smooth.spline with
// the same knots (committed references: its smoothing, degrees of freedom,
// criterion, fitted values and leverages on a table of data sets and on
// 1e5 points), an independent dense solve of the penalized least squares
// (the fit, df, leverages, residual sum and posterior variance, and the
// least-squares spline without smoothing), and properties: a straight line
// is kept, df runs from 2 to nknots + 2, the leverages are the fits of unit
// data, a df target is met, the criteria are minima, nknots at or above
// the number of points is the fit with a knot at every abscissa, and every
// check posts its own error.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "library_run.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/penalized_spline.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;
using vector = std::vector<double>;

struct nknots_case {
  const char* name;
  int nknots;
  bool leave_one_out;
  vector x, y, w;
  double lam, df, criterion;
  vector fitted, leverage;
};

#include "nknots_reference.inc"

class PenalizedSplineKnotsTest : public LibraryTest {};

smoothing_options on_knots(int nknots, double lam = std::numeric_limits<double>::quiet_NaN()) {
  smoothing_options o;
  o.nknots = nknots;
  o.lam = lam;
  return o;
}

// n unevenly spaced points of a noisy wave in a scrambled order, with
// weights from 0.5 to 2.
struct points {
  vector x, y, w;
  explicit points(int n, unsigned seed = 11) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (int i = 0; i < n; ++i) {
      const double t = u(rng);
      x.push_back(3.0 * t * t);
      y.push_back(std::sin(2.0 * x.back()) + noise(rng));
      w.push_back(0.5 + 1.5 * u(rng));
    }
  }
};

double spread(const vector& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return *hi - *lo;
}

// R fits with a curvature integral a tenth of a percent from the exact one
// (the square of the change of the second derivative over an interval
// weighs 0.333 instead of 1/3), which moves its fits as much as such a
// change of the smoothing; the fits at the same smoothing agree to that,
// and the library's own criterion at its choice is no worse than at R's.
// On the uneven abscissae R's search ends in a local minimum of the
// criterion at far less smoothing, which the library's grid passes.
TEST_F(PenalizedSplineKnotsTest, RsFitsOnTheSameKnotsAtItsSmoothingAndItsChoice) {
  for (const nknots_case& c : nknots_cases) {
    SCOPED_TRACE(c.name);
    smoothing_options o = on_knots(c.nknots, c.lam);
    o.method = c.leave_one_out ? smoothing_criterion::cv : smoothing_criterion::gcv;
    const smoothing_fit at_r = fit_smoothing_spline(c.x, c.y, c.w, o);
    ASSERT_EQ(at_r.abscissae().size(), c.fitted.size());
    ASSERT_EQ(at_r.curve().breaks().size(), static_cast<std::size_t>(c.nknots));
    const vector g = at_r.curve()(at_r.abscissae());
    const double scale = spread(c.y);
    for (std::size_t i = 0; i < g.size(); ++i) {
      EXPECT_NEAR(g[i], c.fitted[i], 2e-4 * scale) << i;
      EXPECT_NEAR(at_r.leverage()[i], c.leverage[i], 2e-3 * c.leverage[i] + 1e-5) << i;
    }
    EXPECT_NEAR(at_r.df(), c.df, 2e-3 * c.df);
    const bool ties = c.fitted.size() != c.x.size();
    // R's criterion with ties is taken over the points given, the library's
    // over the merged ones.
    if (!ties) {
      EXPECT_NEAR(at_r.score(), c.criterion, 1e-3 * c.criterion);
    }

    o.lam = std::numeric_limits<double>::quiet_NaN();
    const smoothing_fit chosen = fit_smoothing_spline(c.x, c.y, c.w, o);
    EXPECT_LE(chosen.score(), at_r.score() * (1.0 + 1e-12));
    if (std::string(c.name) == "uneven") {
      EXPECT_LT(chosen.score(), at_r.score() * 0.99);
      continue;
    }
    if (ties) continue;
    EXPECT_NEAR(std::log(chosen.lam() / c.lam), 0.0, 0.05);
    const vector h = chosen.curve()(chosen.abscissae());
    for (std::size_t i = 0; i < h.size(); ++i) EXPECT_NEAR(h[i], c.fitted[i], 1e-3 * scale) << i;
  }
}

// R's default call on 1e5 points takes 209 knots; the points are given in
// decreasing order here.
TEST_F(PenalizedSplineKnotsTest, RsDefaultCallOnALongSeries) {
  const int n = large_points;
  vector x(n), y(n);
  for (int i = 0; i < n; ++i) {
    const double d = i;
    const double xi = d + 0.5 * std::fmod(7919.0 * d, 1000.0) / 1000.0;
    const double t = xi / n;
    x[n - 1 - i] = xi;
    y[n - 1 - i] = 4.0 * t * (1.0 - t) + 8.0 * std::pow(t - 0.5, 3.0) +
                   std::fmod(31.0 * d * d + 7.0 * d, 997.0) / 997.0 - 0.5;
  }
  const smoothing_fit f = fit_smoothing_spline(x, y, {}, on_knots(large_knots));
  ASSERT_FALSE(f.curve().empty());
  EXPECT_NEAR(std::log(f.lam() / large_lam), 0.0, 0.05);
  EXPECT_NEAR(f.df(), large_df, 2e-3 * large_df);
  EXPECT_NEAR(f.score(), large_criterion, 1e-4 * large_criterion);
  const smoothing_fit at_r = fit_smoothing_spline(x, y, {}, on_knots(large_knots, large_lam));
  EXPECT_LE(f.score(), at_r.score() * (1.0 + 1e-12));
  for (std::size_t k = 0; k < large_fitted.size(); ++k) {
    EXPECT_NEAR(f.curve()(f.abscissae()[500 * k]), large_fitted[k], 1e-4) << k;
    EXPECT_NEAR(at_r.curve()(at_r.abscissae()[500 * k]), large_fitted[k], 1e-4) << k;
  }
}

// ------------------------------------------------- an independent solve

// The cubic B-splines by their recursive definition, the last interval
// closed, and their derivatives by the textbook formula.
struct dense_bsplines {
  vector tau;  // the end knots four times
  int count() const { return static_cast<int>(tau.size()) - 4; }
  double value(int i, int k, double x, int deriv) const {
    if (deriv > 0) {
      double v = 0.0;
      const double a = tau[i + k - 1] - tau[i], b = tau[i + k] - tau[i + 1];
      if (a > 0) v += (k - 1) * value(i, k - 1, x, deriv - 1) / a;
      if (b > 0) v -= (k - 1) * value(i + 1, k - 1, x, deriv - 1) / b;
      return v;
    }
    if (k == 1) {
      const bool last = tau[i + 1] == tau.back() && tau[i] < tau[i + 1];
      return (tau[i] <= x && (x < tau[i + 1] || (last && x == tau[i + 1]))) ? 1.0 : 0.0;
    }
    double v = 0.0;
    const double a = tau[i + k - 1] - tau[i], b = tau[i + k] - tau[i + 1];
    if (a > 0) v += (x - tau[i]) / a * value(i, k - 1, x, 0);
    if (b > 0) v += (tau[i + k] - x) / b * value(i + 1, k - 1, x, 0);
    return v;
  }
  vector row(double x, int deriv = 0) const {
    vector r(count());
    for (int i = 0; i < count(); ++i) r[i] = value(i, 4, x, deriv);
    return r;
  }
};

using dense = std::vector<std::vector<long double>>;

// The inverse of a symmetric positive definite matrix by Gauss-Jordan
// elimination in long double.
dense inverse(dense a) {
  const std::size_t n = a.size();
  dense inv(n, std::vector<long double>(n, 0.0L));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0L;
  for (std::size_t c = 0; c < n; ++c) {
    const long double p = a[c][c];
    for (std::size_t j = 0; j < n; ++j) a[c][j] /= p, inv[c][j] /= p;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const long double f = a[r][c];
      for (std::size_t j = 0; j < n; ++j) a[r][j] -= f * a[c][j], inv[r][j] -= f * inv[c][j];
    }
  }
  return inv;
}

long double quadratic(const dense& a, const vector& v) {
  long double q = 0.0L;
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j) q += v[i] * a[i][j] * v[j];
  return q;
}

// The minimiser of sum w (y - B c)^2 + lam c' Omega c on the knots the fit
// took (its break points), with the posterior covariance (B'WB + lam
// Omega)^-1; Omega by three-point Gauss-Legendre on each interval.
struct dense_fit {
  dense_bsplines basis;
  dense covariance;
  vector coef;
  double df = 0.0, rss = 0.0;
  vector leverage;

  dense_fit(std::span<const double> breaks, std::span<const double> x, std::span<const double> y,
            std::span<const double> w, double lam) {
    for (int r = 0; r < 3; ++r) basis.tau.push_back(breaks.front());
    basis.tau.insert(basis.tau.end(), breaks.begin(), breaks.end());
    for (int r = 0; r < 3; ++r) basis.tau.push_back(breaks.back());
    const int m = basis.count();
    dense gram(m, std::vector<long double>(m, 0.0L)), matrix = gram;
    std::vector<long double> rhs(m, 0.0L);
    std::vector<vector> rows;
    for (std::size_t i = 0; i < x.size(); ++i) {
      rows.push_back(basis.row(x[i]));
      for (int a = 0; a < m; ++a) {
        rhs[a] += w[i] * rows.back()[a] * y[i];
        for (int b = 0; b < m; ++b) gram[a][b] += w[i] * rows.back()[a] * rows.back()[b];
      }
    }
    const double node = std::sqrt(0.6), weight[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
    matrix = gram;
    for (std::size_t l = 0; l + 1 < breaks.size(); ++l) {
      const double mid = 0.5 * (breaks[l] + breaks[l + 1]), half = 0.5 * (breaks[l + 1] - breaks[l]);
      for (int q = 0; q < 3; ++q) {
        const vector d2 = basis.row(mid + (q - 1) * node * half, 2);
        for (int a = 0; a < m; ++a)
          for (int b = 0; b < m; ++b) matrix[a][b] += lam * weight[q] * half * d2[a] * d2[b];
      }
    }
    covariance = inverse(matrix);
    coef.assign(m, 0.0);
    for (int a = 0; a < m; ++a) {
      long double s = 0.0L;
      for (int b = 0; b < m; ++b) s += covariance[a][b] * rhs[b];
      coef[a] = static_cast<double>(s);
    }
    long double trace = 0.0L;
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b) trace += covariance[a][b] * gram[b][a];
    df = static_cast<double>(trace);
    for (std::size_t i = 0; i < x.size(); ++i) {
      long double g = 0.0L;
      for (int a = 0; a < m; ++a) g += rows[i][a] * static_cast<long double>(coef[a]);
      rss += w[i] * static_cast<double>((y[i] - g) * (y[i] - g));
      leverage.push_back(w[i] * static_cast<double>(quadratic(covariance, rows[i])));
    }
  }
  double value(double x) const {
    const vector r = basis.row(x);
    double s = 0.0;
    for (std::size_t a = 0; a < r.size(); ++a) s += r[a] * coef[a];
    return s;
  }
  double variance(const vector& r) const { return static_cast<double>(quadratic(covariance, r)); }
};

TEST_F(PenalizedSplineKnotsTest, AgreesWithADenseSolveAndWithoutSmoothingIsTheLeastSquaresSpline) {
  struct row {
    int n, nknots;
    double lam;
  };
  for (const row r :
       {row{40, 5, 0.0}, row{40, 5, 0.3}, row{60, 12, 0.0}, row{60, 12, 2e-3}, row{60, 12, 50.0},
        row{25, 2, 0.0}, row{25, 2, 1.0}, row{30, 28, 1e-2}, row{30, 29, 1e-2}}) {
    SCOPED_TRACE(testing::Message() << r.n << " points, " << r.nknots << " knots, lam " << r.lam);
    const points p(r.n, 5);
    const smoothing_fit f = fit_smoothing_spline(p.x, p.y, p.w, on_knots(r.nknots, r.lam));
    ASSERT_FALSE(f.curve().empty());
    const std::span<const double> xs = f.abscissae(), ws = f.weights(), breaks = f.curve().breaks();
    ASSERT_EQ(breaks.size(), static_cast<std::size_t>(r.nknots));
    EXPECT_EQ(breaks.front(), xs.front());
    EXPECT_EQ(breaks.back(), xs.back());
    const dense_fit d(breaks, xs, f.ordinates(), ws, r.lam);
    const double tol = 1e-9;
    EXPECT_NEAR(f.df(), d.df, tol * d.df);
    EXPECT_NEAR(f.rss(), d.rss, tol * d.rss);
    if (r.lam == 0.0) {
      EXPECT_NEAR(f.df(), r.nknots + 2, 1e-9);
    }
    vector variance(xs.size());
    f.variance(xs, variance);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      EXPECT_NEAR(f.curve()(xs[i]), d.value(xs[i]), tol) << i;
      EXPECT_NEAR(f.leverage()[i], d.leverage[i], tol * d.leverage[i]) << i;
      EXPECT_NEAR(variance[i], f.leverage()[i] / ws[i], 1e-12 * variance[i]) << i;
    }
    // Between the points, and beyond the ends as the straight continuation
    // of the end values and slopes, or the end values.
    const double lo = xs.front(), hi = xs.back();
    vector between;
    for (int k = 0; k <= 20; ++k) between.push_back(lo + (hi - lo) * k / 20.0);
    vector v(between.size());
    f.variance(between, v);
    for (std::size_t k = 0; k < between.size(); ++k) {
      const double expect = d.variance(d.basis.row(between[k]));
      EXPECT_NEAR(v[k], expect, tol * expect) << between[k];
    }
    const vector outside{lo - 0.5, hi + 0.25};
    vector linear(2), constant(2);
    f.variance(outside, linear, extrapolation::linear);
    f.variance(outside, constant, extrapolation::constant);
    for (int k = 0; k < 2; ++k) {
      const double end = k == 0 ? lo : hi;
      vector b = d.basis.row(end);
      const vector slope = d.basis.row(end, 1);
      EXPECT_NEAR(constant[k], d.variance(b), tol * d.variance(b));
      for (std::size_t a = 0; a < b.size(); ++a) b[a] += (outside[k] - end) * slope[a];
      EXPECT_NEAR(linear[k], d.variance(b), tol * d.variance(b));
    }
  }
}

// Six clusters of ten abscissae 1e-12 apart on seven coefficients: without
// smoothing (or nearly) the coefficients are not told apart to working
// precision, which is an error, not a df far outside 2..7; with the
// smoothing a search chooses, or a moderate one, the fit and its
// statistics are those of the dense solve.
TEST_F(PenalizedSplineKnotsTest, ClusteredAbscissaeThatCannotTellTheCoefficientsApart) {
  vector x, y;
  for (int c = 0; c < 6; ++c) {
    for (int j = 0; j < 10; ++j) {
      x.push_back(c + j * 1e-12);
      y.push_back(c % 2 + j * 0.01);
    }
  }
  for (const double lam : {0.0, 1e-20}) {
    SCOPED_TRACE(lam);
    error_capture capture;
    try {
      fit_smoothing_spline(x, y, {}, on_knots(5, lam));
      ADD_FAILURE() << "no error";
    } catch (const library_error& e) {
      EXPECT_EQ(e.type(), 5);
      EXPECT_EQ(e.code(), 7);
    }
  }
  const vector unit(x.size(), 1.0);
  for (const smoothing_criterion c : {smoothing_criterion::gcv, smoothing_criterion::cv}) {
    smoothing_options o = on_knots(5);
    o.method = c;
    const smoothing_fit f = fit_smoothing_spline(x, y, {}, o);
    ASSERT_FALSE(f.curve().empty());
    EXPECT_GE(f.df(), 2.0);
    EXPECT_LE(f.df(), 7.0);
    double sum = 0.0;
    for (const double a : f.leverage()) {
      EXPECT_GE(a, 0.0);
      EXPECT_LE(a, 1.0);
      sum += a;
    }
    EXPECT_NEAR(sum, f.df(), 1e-9 * f.df());
  }
  const smoothing_fit f = fit_smoothing_spline(x, y, {}, on_knots(5, 2.0));
  const dense_fit d(f.curve().breaks(), f.abscissae(), f.ordinates(), unit, 2.0);
  EXPECT_NEAR(f.df(), d.df, 1e-9 * d.df);
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(f.curve()(x[i]), d.value(x[i]), 1e-9) << i;
    EXPECT_NEAR(f.leverage()[i], d.leverage[i], 1e-9 * d.leverage[i]) << i;
  }
}

TEST_F(PenalizedSplineKnotsTest, AStraightLineIsKeptAndDfRunsFromTwoToTheCoefficients) {
  const points p(50);
  vector line;
  for (const double t : p.x) line.push_back(2.0 - 0.75 * t);
  for (const double lam : {0.0, 1e-3, 1.0, 1e12}) {
    SCOPED_TRACE(lam);
    const smoothing_fit f = fit_smoothing_spline(p.x, line, p.w, on_knots(8, lam));
    const vector g = f.curve()(p.x);
    for (std::size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], line[i], 1e-12);
    EXPECT_NEAR(f.rss(), 0.0, 1e-20);
    double sum = 0.0;
    for (const double a : f.leverage()) sum += a;
    EXPECT_NEAR(f.df(), sum, 1e-12 * sum);
  }
  EXPECT_NEAR(fit_smoothing_spline(p.x, p.y, p.w, on_knots(8, 0.0)).df(), 10.0, 1e-12);
  EXPECT_NEAR(fit_smoothing_spline(p.x, p.y, p.w, on_knots(8, 1e12)).df(), 2.0, 1e-8);
}

TEST_F(PenalizedSplineKnotsTest, LeveragesAreTheFitsOfUnitData) {
  const points p(30, 3);
  for (const int nknots : {3, 9, 29}) {
    SCOPED_TRACE(nknots);
    const smoothing_fit f = fit_smoothing_spline(p.x, p.y, p.w, on_knots(nknots, 0.05));
    const std::span<const double> xs = f.abscissae(), ws = f.weights();
    for (std::size_t i = 0; i < xs.size(); ++i) {
      vector unit(xs.size(), 0.0);
      unit[i] = 1.0;
      const smoothing_fit e = fit_smoothing_spline(xs, unit, ws, on_knots(nknots, 0.05));
      EXPECT_NEAR(f.leverage()[i], e.curve()(xs[i]), 1e-12) << i;
    }
  }
}

TEST_F(PenalizedSplineKnotsTest, ADfTargetIsMetAndTheCriteriaAreMinima) {
  const points p(500);
  for (const double df : {2.0 + 1e-6, 3.5, 12.0, 21.0, 22.0}) {
    smoothing_options o = on_knots(20);
    o.df = df;
    const smoothing_fit f = fit_smoothing_spline(p.x, p.y, p.w, o);
    EXPECT_NEAR(f.df(), df, 1e-9 * df);
  }
  for (const smoothing_criterion c : {smoothing_criterion::gcv, smoothing_criterion::cv}) {
    smoothing_options o = on_knots(20);
    o.method = c;
    const smoothing_fit f = fit_smoothing_spline(p.x, p.y, p.w, o);
    EXPECT_EQ(f.criterion(), c);
    for (const double factor : {0.97, 1.03}) {
      smoothing_options near = o;
      near.lam = f.lam() * factor;
      EXPECT_GE(fit_smoothing_spline(p.x, p.y, p.w, near).score(), f.score() * (1 - 1e-12));
    }
  }
}

// nknots at or above the number of merged points is the fit with a knot
// at every abscissa, DC2SCV's for the default options, bit for bit.
TEST_F(PenalizedSplineKnotsTest, NknotsAtOrAboveThePointsIsTheFitAtEveryAbscissa) {
  const points p(40);
  const vector x{0.0, 1.0, 2.0, 1.0, 3.0, 4.0, 2.0}, y{0.0, 1.0, 0.0, 2.0, 1.0, 0.5, 3.0};
  for (const double lam : {std::numeric_limits<double>::quiet_NaN(), 0.2}) {
    const smoothing_fit every = fit_smoothing_spline(p.x, p.y, {}, on_knots(0, lam));
    const smoothing_fit merged = fit_smoothing_spline(x, y, {}, on_knots(0, lam));
    for (const int nknots : {40, 41, 1000}) {
      SCOPED_TRACE(nknots);
      const smoothing_fit f = fit_smoothing_spline(p.x, p.y, {}, on_knots(nknots, lam));
      const std::span<const double> got = f.curve().coefficients(), want = every.curve().coefficients();
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i])) << i;
      EXPECT_EQ(f.df(), every.df());
      EXPECT_EQ(f.lam(), every.lam());
    }
    // Seven points, five distinct abscissae.
    const smoothing_fit f = fit_smoothing_spline(x, y, {}, on_knots(5, lam));
    EXPECT_EQ(f.curve()(2.5), merged.curve()(2.5));
    EXPECT_EQ(f.df(), merged.df());
  }
}

TEST_F(PenalizedSplineKnotsTest, EveryCheckPostsItsOwnError) {
  const points p(10);
  smoothing_options df_high = on_knots(5);
  df_high.df = 7.5;
  smoothing_options df_limit = on_knots(9);
  df_limit.df = 10.0;
  struct error_case {
    const char* name;
    smoothing_options options;
    int type, code;
    const char* message;
  };
  const std::vector<error_case> cases = {
      {"one knot", on_knots(1), 5, 2, "NKNOTS = 1."},
      {"negative", on_knots(-4), 5, 2, "or at least 2, but NKNOTS = -4."},
      {"df above the coefficients", df_high, 5, 6,
       "not exceed the 7 coefficients of the spline on NKNOTS = 5"},
      {"df at n on n - 1 knots", df_limit, 5, 6, "be less than the 10 distinct abscissas on NKNOTS = 9"},
      {"no smoothing on n - 1 knots", on_knots(9, 0.0), 5, 7, "LAM must be positive"},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    error_capture capture;
    try {
      fit_smoothing_spline(p.x, p.y, p.w, c.options);
      ADD_FAILURE() << "no error";
    } catch (const library_error& e) {
      EXPECT_EQ(e.type(), c.type);
      EXPECT_EQ(e.code(), c.code);
      EXPECT_NE(testing_support::flattened(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // n - 1 knots with smoothing, and a df target below n there, are fits.
  EXPECT_TRUE(std::isfinite(fit_smoothing_spline(p.x, p.y, p.w, on_knots(9, 1e-3)).df()));
  smoothing_options below = on_knots(9);
  below.df = 9.5;
  EXPECT_NEAR(fit_smoothing_spline(p.x, p.y, p.w, below).df(), 9.5, 1e-8);
}

}  // namespace
}  // namespace splinelib
