#include "programs/splinesmooth/smoo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "core/cancellation.hpp"
#include "core/editing.hpp"
#include "tests/splinesmooth/smoothing_reference.inc"

namespace {

using splinesmooth::SMOO;

constexpr double kSentinel = -12345.5;

// SMOO's outputs, sized as the routine needs them and filled with a sentinel
// so that untouched outputs can be recognised.
struct smoo_run {
  std::vector<double> A, B, C, D, R, R1, R2, T, T1, U, V;
  int ier = 0;
  std::string console_output;
};

// With exact_bound the finish runs every time; outcome tells how SMOO ended.
smoo_run run_smoo(int n, const std::vector<double>& x, const std::vector<double>& y,
                  const std::vector<double>& dy, double S, bool exact_bound = false,
                  splinesmooth::smoo_outcome* outcome = nullptr) {
  const std::size_t size = static_cast<std::size_t>(std::max(n, 1));
  smoo_run r;
  for (auto* v : {&r.A, &r.B, &r.C, &r.D}) v->assign(size, kSentinel);
  for (auto* v : {&r.R, &r.R1, &r.R2, &r.T, &r.T1, &r.U, &r.V}) v->assign(size + 2, kSentinel);
  std::ostringstream out;
  std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
  if (exact_bound || outcome) {
    splinesmooth::smoo_options options;
    options.exact_bound = exact_bound;
    splinesmooth::smoo_outcome taken;
    SMOO(n, x.data(), y.data(), dy.data(), S, r.A.data(), r.B.data(), r.C.data(), r.D.data(), r.R.data(),
         r.R1.data(), r.R2.data(), r.T.data(), r.T1.data(), r.U.data(), r.V.data(), r.ier, options,
         outcome ? *outcome : taken);
  } else {
    SMOO(n, x.data(), y.data(), dy.data(), S, r.A.data(), r.B.data(), r.C.data(), r.D.data(), r.R.data(),
         r.R1.data(), r.R2.data(), r.T.data(), r.T1.data(), r.U.data(), r.V.data(), r.ier);
  }
  std::cout.rdbuf(saved);
  r.console_output = out.str();
  return r;
}

smoo_run run_smoo(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& dy,
                  double S, bool exact_bound = false, splinesmooth::smoo_outcome* outcome = nullptr) {
  return run_smoo(static_cast<int>(x.size()), x, y, dy, S, exact_bound, outcome);
}

double weighted_residual(const smoo_run& r, const std::vector<double>& y, const std::vector<double>& dy) {
  double sum = 0;
  for (std::size_t i = 0; i < y.size(); ++i) sum += std::pow((r.A[i] - y[i]) / dy[i], 2);
  return sum;
}

// Integral of s''^2: s'' is linear between the second derivatives at the points.
double roughness(const smoo_run& r, const std::vector<double>& x) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double a = r.R2[i], b = r.R2[i + 1];
    sum += (x[i + 1] - x[i]) * (a * a + a * b + b * b) / 3;
  }
  return sum;
}

// Largest magnitude of a vector, for tolerances relative to its scale.
double scale(const std::vector<double>& v) {
  double m = 0;
  for (double t : v) m = std::max(m, std::abs(t));
  return m;
}

const std::vector<double> wavy_x = kSmoothingCases[0].x;
const std::vector<double> wavy_y = kSmoothingCases[0].y;

TEST(SMOO, MatchesDenseSolveOfTheSmoothingProblem) {
  for (const smoothing_case& c : kSmoothingCases) {
    SCOPED_TRACE(c.name);
    const smoo_run r = run_smoo(c.x, c.y, c.dy, c.S);
    ASSERT_EQ(r.ier, 1);
    EXPECT_EQ(r.console_output, "");
    const std::size_t n = c.x.size();
    const double tv = 1e-10 * scale(c.value), t1 = 1e-9 * scale(c.slope), t2 = 1e-9 * scale(c.curvature);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(r.R[i], c.value[i], tv) << "value at point " << i + 1;
      EXPECT_NEAR(r.R1[i], c.slope[i], t1) << "slope at point " << i + 1;
      EXPECT_NEAR(r.R2[i], c.curvature[i], t2) << "second derivative at point " << i + 1;
      EXPECT_EQ(r.A[i], r.R[i]);
    }
    // Natural end conditions, and the meaningless last coefficients cleared.
    EXPECT_EQ(r.C[0], 0.0);
    EXPECT_EQ(r.C[n - 1], 0.0);
    EXPECT_EQ(r.R2[0], 0.0);
    EXPECT_EQ(r.R2[n - 1], 0.0);
    EXPECT_EQ(r.B[n - 1], 0.0);
    EXPECT_EQ(r.D[n - 1], 0.0);
    // The slope at X(N) is that of the last piece, not B(N).
    EXPECT_NE(r.R1[n - 1], 0.0);
    if (c.S > 0) {
      EXPECT_NEAR(weighted_residual(r, c.y, c.dy), c.S, 1e-9 * c.S);
    }
  }
}

TEST(SMOO, ZeroBoundOrZeroDeviationInterpolates) {
  const smoothing_case& ref = kSmoothingCases[3];  // the natural interpolating spline
  ASSERT_EQ(std::string(ref.name), "wavy interpolated");
  const std::size_t n = ref.x.size();
  struct row {
    const char* name;
    double dy, S;
  };
  for (const row& c : {row{"S = 0", 0.3, 0.0}, row{"DY = 0", 0.0, double(n)}}) {
    SCOPED_TRACE(c.name);
    const smoo_run r = run_smoo(ref.x, ref.y, std::vector<double>(n, c.dy), c.S);
    ASSERT_EQ(r.ier, 1);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(r.A[i], ref.y[i]) << "point " << i + 1;
      EXPECT_NEAR(r.R1[i], ref.slope[i], 1e-12 * scale(ref.slope)) << "point " << i + 1;
      EXPECT_NEAR(r.R2[i], ref.curvature[i], 1e-12 * scale(ref.curvature)) << "point " << i + 1;
    }
  }
}

TEST(SMOO, KeepsAStraightLineForAnyDeviation) {
  // Dyadic abscissae make every divided difference exact, so the line is kept
  // bit for bit; decimal ones only up to rounding.
  struct row {
    const char* name;
    std::vector<double> x;
    double slope, intercept;
    bool exact;
  };
  const row rows[] = {
      {"dyadic", {0, 0.5, 1.25, 3, 4, 6.5}, 1.5, -2, true},
      {"decimal", wavy_x, 0.7, 1.3, false},
  };
  for (const row& c : rows) {
    const std::size_t n = c.x.size();
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = c.slope * c.x[i] + c.intercept;
    for (double sigma : {0.0, 0.01, 1.0, 1e3}) {
      SCOPED_TRACE(std::string(c.name) + " sigma " + std::to_string(sigma));
      const smoo_run r = run_smoo(c.x, y, std::vector<double>(n, sigma), double(n));
      ASSERT_EQ(r.ier, 1);
      for (std::size_t i = 0; i < n; ++i) {
        if (c.exact) {
          EXPECT_EQ(r.R[i], y[i]);
          EXPECT_EQ(r.R1[i], c.slope);
          EXPECT_EQ(r.R2[i], 0.0);
        } else {
          EXPECT_NEAR(r.R[i], y[i], 1e-13);
          EXPECT_NEAR(r.R1[i], c.slope, 1e-13);
          EXPECT_NEAR(r.R2[i], 0.0, 1e-12);
        }
      }
    }
  }
}

TEST(SMOO, LargerDeviationGivesSmootherCurve) {
  // With S = N the bound is active as long as the least-squares line misses
  // it: its weighted residual is 2.7335 / sigma^2, above 10 up to sigma 0.52.
  const std::size_t n = wavy_x.size();
  double previous = std::numeric_limits<double>::infinity();
  for (double sigma : {0.02, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5}) {
    SCOPED_TRACE("sigma " + std::to_string(sigma));
    const std::vector<double> dy(n, sigma);
    const smoo_run r = run_smoo(wavy_x, wavy_y, dy, double(n));
    ASSERT_EQ(r.ier, 1);
    EXPECT_NEAR(weighted_residual(r, wavy_y, dy), double(n), 1e-9 * n);
    const double j = roughness(r, wavy_x);
    EXPECT_LT(j, previous);
    previous = j;
  }
}

TEST(SMOO, BoundAboveTheLineResidualGivesTheLeastSquaresLine) {
  // sigma = 1: the weighted least-squares line (numpy.polyfit) has residual
  // 2.7335 < S = 10, so the smoothest admissible curve is that line.
  const double slope = 0.57530266343825653, intercept = 1.1152058111380141;
  const std::size_t n = wavy_x.size();
  const smoo_run r = run_smoo(wavy_x, wavy_y, std::vector<double>(n, 1.0), double(n));
  ASSERT_EQ(r.ier, 1);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(r.R[i], slope * wavy_x[i] + intercept, 1e-12) << "point " << i + 1;
    EXPECT_NEAR(r.R1[i], slope, 1e-12) << "point " << i + 1;
  }
}

TEST(SMOO, NegativeDeviationActsAsItsMagnitude) {
  const std::size_t n = wavy_x.size();
  std::vector<double> dy(n), magnitude(n);
  for (std::size_t i = 0; i < n; ++i) {
    magnitude[i] = 0.1 + 0.05 * double(i % 3);
    dy[i] = i % 2 == 0 ? -magnitude[i] : magnitude[i];
  }
  const smoo_run signed_run = run_smoo(wavy_x, wavy_y, dy, 6.0);
  const smoo_run plain_run = run_smoo(wavy_x, wavy_y, magnitude, 6.0);
  ASSERT_EQ(signed_run.ier, 1);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(signed_run.R[i], plain_run.R[i]);
    EXPECT_EQ(signed_run.R1[i], plain_run.R1[i]);
    EXPECT_EQ(signed_run.R2[i], plain_run.R2[i]);
  }
}

TEST(SMOO, RejectsTooFewPointsNegativeBoundAndMisorderedAbscissae) {
  const std::string message =
      " IN SMOO, EITHER N IS LESS THAN 3, S IS NEGATIVE,\n"
      " OR THE X-AXIS VALUES ARE MISORDERED\n";
  struct row {
    const char* name;
    int n;
    std::vector<double> x;
    double S;
  };
  const row rows[] = {
      {"no points", 0, {}, 1},
      {"two points", 2, {0, 1}, 2},
      {"negative S", 4, {0, 1, 2, 3}, -1},
      {"equal abscissae", 4, {0, 1, 1, 3}, 4},
      {"decreasing abscissae", 4, {0, 2, 1, 3}, 4},
      {"decreasing at the end", 4, {0, 1, 2, -3}, 4},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    const std::vector<double> y(c.x.size(), 1.0), dy(c.x.size(), 0.5);
    const smoo_run r = run_smoo(c.n, c.x, y, dy, c.S);
    EXPECT_EQ(r.ier, 2);
    EXPECT_EQ(r.console_output, message);
    for (const auto* v : {&r.A, &r.B, &r.C, &r.D, &r.R, &r.R1, &r.R2})
      for (double t : *v) EXPECT_EQ(t, kSentinel);
  }
}

// Runs f on a thread of its own and tells whether it ended within the limit.
// The thread owns everything it touches, so a runaway one is left detached.
bool ends_within(std::function<void()> f, std::chrono::seconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([f = std::move(f), done] {
    f();
    done->set_value();
  }).detach();
  return ended.wait_for(limit) == std::future_status::ready;
}

TEST(SMOO, BreakdownOnNonFiniteIteratesEndsWithNaNResults) {
  // A deviation whose fourth power overflows, or a bound that is not a
  // number (not rejected), turns the iterates into NaN: the iteration must
  // still end, and not pass the iterate (at 1e100 the interpolating spline)
  // off as the smoothing spline: IER = 4 and every result NaN. Data that are
  // not finite give the same, without an iteration.
  struct row {
    const char* name;
    double sigma, S;
    int bad;  // a point whose ordinate is NaN, or -1
  };
  for (const row& c : {row{"sigma 1e100", 1e100, 10.0, -1}, row{"sigma 1e200", 1e200, 10.0, -1},
                       row{"S NaN", 0.3, std::nan(""), -1}, row{"NaN ordinate", 0.3, 10.0, 4},
                       row{"infinite deviation", std::numeric_limits<double>::infinity(), 10.0, -1}}) {
    SCOPED_TRACE(c.name);
    auto result = std::make_shared<smoo_run>();
    const double sigma = c.sigma, S = c.S;
    std::vector<double> y = wavy_y;
    if (c.bad >= 0) y[c.bad] = std::nan("");
    ASSERT_TRUE(ends_within([=] { *result = run_smoo(wavy_x, y, std::vector<double>(10, sigma), S); },
                            std::chrono::seconds(20)));
    EXPECT_EQ(result->ier, 4);
    EXPECT_EQ(result->console_output, "");
    for (const auto* v : {&result->A, &result->B, &result->C, &result->D})
      for (double t : *v) EXPECT_TRUE(std::isnan(t));
    for (int i = 0; i < 10; ++i) {
      EXPECT_TRUE(std::isnan(result->R[i]));
      EXPECT_TRUE(std::isnan(result->R1[i]));
      EXPECT_TRUE(std::isnan(result->R2[i]));
    }
  }
  // Large but representable weights still give the least-squares line.
  const smoo_run r = run_smoo(wavy_x, wavy_y, std::vector<double>(10, 1e50), 10.0);
  EXPECT_NEAR(r.R1[0], 0.57530266343825653, 1e-12);
}

// The weighted residual sum of the smoothed values in long double.
double residual_in_long_double(const smoo_run& r, const std::vector<double>& y, double sigma) {
  long double residual = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const long double d = (static_cast<long double>(r.A[i]) - y[i]) / sigma;
    residual += d * d;
  }
  return static_cast<double>(residual);
}

// Smooths noisy samples of a sine with DY = sigma and S = N, the bound met
// every time, checks the constraint in long double on the results (the
// residual sum within 1e-8 of S), and returns the RMS distance of the curve
// from the sine.
double expect_the_bound_met(const std::vector<double>& x, const std::vector<double>& y, double sigma) {
  const int n = static_cast<int>(x.size());
  const smoo_run r = run_smoo(x, y, std::vector<double>(n, sigma), double(n), true);
  EXPECT_EQ(r.ier, 1);
  long double distance = 0;
  for (int i = 0; i < n; ++i) {
    const long double e = static_cast<long double>(r.A[i]) - std::sin(static_cast<long double>(x[i]));
    distance += e * e;
  }
  EXPECT_NEAR(residual_in_long_double(r, y, sigma) / n, 1.0, 1e-8);
  return static_cast<double>(std::sqrt(distance / n));
}

// Uniform deviates in [0, 1) from the raw generator, so that the data do not
// depend on the library's distributions.
double uniform(std::mt19937_64& random) { return static_cast<double>(random() >> 11) * 0x1p-53; }

// 100,000 noisy samples of a sine (sigma 0.12) at random abscissae: random
// abscissae come as close as 1e-9 apart, where the pentadiagonal system is
// badly scaled and the residual sum, as a function of p, has long flat
// stretches. Reinsch's iteration ends within the factor of the bound where
// its result stands (here from 0.99 to 1.0000002 N); asked to, the finish
// meets the bound, and with this many points the curve stays well inside
// the noise (an RMS distance from the sine below sigma / 5).
TEST(SMOO, MeetsTheBoundOnALargeSeriesWithCloseAbscissae) {
  const int n = 100000;
  const double sigma = 0.12;
  for (unsigned seed : {2u, 9u, 17u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::vector<double> x(n), y(n);
    for (double& t : x) t = 6.283185307179586 * uniform(random);
    std::sort(x.begin(), x.end());
    for (int i = 0; i < n; ++i) {
      // Box-Muller.
      const double noise =
          std::sqrt(-2 * std::log1p(-uniform(random))) * std::cos(6.283185307179586 * uniform(random));
      y[i] = std::sin(x[i]) + sigma * noise;
    }
    splinesmooth::smoo_outcome outcome;
    const smoo_run r = run_smoo(x, y, std::vector<double>(n, sigma), double(n), false, &outcome);
    EXPECT_FALSE(outcome.finished);
    const double residual = residual_in_long_double(r, y, sigma) / n;
    EXPECT_TRUE(residual >= 0.8 && residual <= 1.25) << "residual " << residual << " N";
    EXPECT_LT(expect_the_bound_met(x, y, sigma), sigma / 5) << "RMS distance from the sine";
  }
}

// A million samples of a sine with uniform noise of half-width 0.1 on a
// jittered grid, smoothed with sigma 0.1 (the noise is smaller, so the curve
// is very smooth and p large): here the computed residual sum near S carries
// rounding noise of some billionths of S, more than the tolerance of the
// iteration, and the regula falsi ends on that noise with the iterate
// nearest S.
TEST(SMOO, MeetsTheBoundWhereTheResidualSumIsDownToItsRounding) {
  const int n = 1000000;
  std::mt19937_64 random(12);
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = (i + 0.4 * uniform(random)) * 6.283185307179586 / n;
    y[i] = std::sin(x[i]) + 0.2 * (uniform(random) - 0.5);
  }
  expect_the_bound_met(x, y, 0.1);
}

// The smoothed values and the slopes at the points (those of each piece at
// its left end, and of the last piece at X(N)) of the smoothing spline with
// multiplier p, by Reinsch's own elimination of the assembled pentadiagonal
// system T + p Q'D^2Q in 128-bit arithmetic (113-bit mantissa): the
// cancellation that makes this elimination useless in double for close
// abscissae leaves some twenty correct digits here. A reference independent
// of SMOO's rank-one updates and of its refinement.
struct values_and_slopes {
  std::vector<double> value, slope;
};
values_and_slopes smoothing_spline_in_128_bits(const std::vector<double>& xd, const std::vector<double>& yd,
                                               double sigma, double p_double) {
  using real = __float128;
  const int n = static_cast<int>(xd.size());
  // Indices 0..n+1 as in Reinsch's paper; point i is element i - 1 of xd.
  std::vector<real> x(n + 2), y(n + 2), a(n + 2), t(n + 2), t1(n + 2), r(n + 3), r1(n + 3), r2(n + 3),
      b(n + 2), c(n + 2), d(n + 2), u(n + 3), v(n + 2);
  for (int i = 1; i <= n; ++i) x[i] = xd[i - 1], y[i] = yd[i - 1];
  const real dy = sigma, p = p_double;
  real h = x[2] - x[1], f = (y[2] - y[1]) / h;
  for (int i = 2; i <= n - 1; ++i) {
    const real g = h;
    h = x[i + 1] - x[i];
    const real e = f;
    f = (y[i + 1] - y[i]) / h;
    a[i] = f - e;
    t[i] = 2 * (g + h) / 3;
    t1[i] = h / 3;
    r2[i] = dy / g;
    r[i] = dy / h;
    r1[i] = -dy / g - dy / h;
  }
  for (int i = 2; i <= n - 1; ++i) {
    b[i] = r[i] * r[i] + r1[i] * r1[i] + r2[i] * r2[i];
    c[i] = r[i] * r1[i + 1] + r1[i] * r2[i + 1];
    d[i] = r[i] * r2[i + 2];
  }
  r[0] = r[1] = r1[1] = r2[0] = r2[1] = 0;
  r1[n] = r2[n] = r2[n + 1] = 0;
  f = 0;
  real g = 0;
  h = 0;
  for (int i = 2; i <= n - 1; ++i) {
    r1[i - 1] = f * r[i - 1];
    r2[i - 2] = g * r[i - 2];
    r[i] = 1 / (p * b[i] + t[i] - f * r1[i - 1] - g * r2[i - 2]);
    u[i] = a[i] - r1[i - 1] * u[i - 1] - r2[i - 2] * u[i - 2];
    f = p * c[i] + t1[i] - h * r1[i - 1];
    g = h;
    h = d[i] * p;
  }
  for (int i = n - 1; i >= 2; --i) u[i] = r[i] * u[i] - r1[i] * u[i + 1] - r2[i] * u[i + 2];
  std::vector<real> s(n + 1);
  real slope_before = 0;
  for (int i = 1; i <= n; ++i) {
    const real slope = i < n ? (u[i + 1] - u[i]) / (x[i + 1] - x[i]) : 0;
    s[i] = y[i] - p * (slope - slope_before) * dy * dy;
    slope_before = slope;
  }
  // u holds the half second derivatives, so on [x_i, x_i+1] the slope is
  // (s_i+1 - s_i) / h - h (2 u_i + u_i+1) / 3 at the left end and
  // (s_i+1 - s_i) / h + h (u_i + 2 u_i+1) / 3 at the right.
  values_and_slopes result{std::vector<double>(n), std::vector<double>(n)};
  for (int i = 1; i <= n; ++i) result.value[i - 1] = static_cast<double>(s[i]);
  for (int i = 1; i <= n - 1; ++i) {
    h = x[i + 1] - x[i];
    result.slope[i - 1] = static_cast<double>((s[i + 1] - s[i]) / h - h * (2 * u[i] + u[i + 1]) / 3);
  }
  h = x[n] - x[n - 1];
  result.slope[n - 1] = static_cast<double>((s[n] - s[n - 1]) / h + h * (u[n - 1] + 2 * u[n]) / 3);
  return result;
}

// Largest and rms difference of two series.
struct error_size {
  double max, rms;
};
error_size difference(const std::vector<double>& a, const std::vector<double>& b) {
  double max = 0, sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    max = std::max(max, std::fabs(a[i] - b[i]));
    sum += (a[i] - b[i]) * (a[i] - b[i]);
  }
  return {max, std::sqrt(sum / static_cast<double>(a.size()))};
}

// Smoothing of long series, the bound met every time (the finish and its
// refinement), against the 128-bit elimination at the
// multiplier SMOO chose (recovered from its residual terms): the values and
// the slopes at the points, as ostrand writes them. The smoothed values are
// differences of nearly equal terms there, and the slopes differences of
// those over tiny spacings. Without refinement (measured, largest errors):
// random abscissae (as close as 1e-10 apart) lightly smoothed, values 2e-13
// and slopes 1e-3; heavily smoothed, values 2e-3 and slopes 1e7; beyond the
// bound (the least-squares line), values 0.1 and slopes 1e10; a million
// evenly jittered points, values 2e-6 and slopes 0.8 on a slope scale of
// 0.9. Refined, the slopes are left near the rounding of the values over
// the closest spacing (2e-7 at 1e-10 apart), except beyond the bound, where
// every large p gives the same curve and the reference at the recovered p
// agrees less well.
TEST(SMOO, HeavySmoothingOfALongSeriesAgreesWithA128BitSolve) {
  struct row {
    const char* name;
    int n;
    unsigned seed;
    bool jittered;  // abscissae on an evenly jittered grid; otherwise random
    double sigma, value_tolerance, slope_tolerance;
  };
  const row rows[] = {
      {"random, light smoothing", 100000, 2, false, 0.02, 1e-14, 1e-6},
      {"random, heavy smoothing", 100000, 5, false, 0.2, 3e-11, 1e-6},
      {"random, beyond the bound", 200000, 6, false, 1.0, 1e-8, 1e-2},
      {"jittered grid", 1000000, 8, true, 0.1, 1e-14, 1e-9},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(c.seed);
    std::vector<double> x(c.n), y(c.n);
    if (c.jittered) {
      for (int i = 0; i < c.n; ++i) x[i] = (i + 0.4 * uniform(random)) * 6.283185307179586 / c.n;
    } else {
      for (double& t : x) t = 6.283185307179586 * uniform(random);
      std::sort(x.begin(), x.end());
    }
    for (int i = 0; i < c.n; ++i) y[i] = std::sin(x[i]) + 0.1 * (uniform(random) - 0.5);
    const smoo_run r = run_smoo(x, y, std::vector<double>(c.n, c.sigma), double(c.n), true);
    ASSERT_EQ(r.ier, 1);
    // A = Y - p v, with v(i) in element i of V: p from the largest term.
    int k = 1;
    for (int i = 1; i <= c.n; ++i)
      if (std::fabs(r.V[i]) > std::fabs(r.V[k])) k = i;
    const double p = (y[k - 1] - r.A[k - 1]) / r.V[k];
    const values_and_slopes reference = smoothing_spline_in_128_bits(x, y, c.sigma, p);
    const std::vector<double> value(r.R.begin(), r.R.begin() + c.n), slope(r.R1.begin(), r.R1.begin() + c.n);
    const error_size ev = difference(value, reference.value), es = difference(slope, reference.slope);
    std::printf("  %s: p %.6g, values off by %.3g max, %.3g rms; slopes by %.3g max, %.3g rms\n", c.name, p,
                ev.max, ev.rms, es.max, es.rms);
    EXPECT_LT(ev.max, c.value_tolerance) << "largest error of the smoothed values, p " << p;
    EXPECT_LT(es.max, c.slope_tolerance) << "largest error of the slopes, p " << p;
  }
}

// ------------------------------------- Reinsch's iteration on ordinary data

// Deviates from splitmix64 and Box-Muller, so that the generated series do
// not depend on the library's distributions.
struct deviates {
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  double normal() {
    double u1 = uniform();
    const double u2 = uniform();
    if (u1 <= 0) u1 = 0x1p-53;
    return std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
};

struct series {
  std::vector<double> x, y;
  double sigma;
};

// Series like those people smooth: 60 to 2,000 uneven abscissae (sorted
// random, a jittered grid, or a grid growing quadratically) over a few
// units, a smooth curve (a sine, a damped wave, a cubic, a step of tanh, two
// sines) of amplitude 0.01 to 100 over an offset, and normal noise of 1% to
// 31% of the amplitude, whose level is the deviation given.
series ordinary_series(int k) {
  deviates g{0x5eedULL * 1000003ULL + static_cast<std::uint64_t>(k)};
  series d;
  const int n = 60 + static_cast<int>(g.uniform() * 1941);
  const double a = -1 - 4 * g.uniform(), b = a + 1 + 10 * g.uniform();
  d.x.resize(n);
  if (k % 3 == 0) {
    for (double& v : d.x) v = a + (b - a) * g.uniform();
    std::sort(d.x.begin(), d.x.end());
  } else if (k % 3 == 1) {
    const double h = (b - a) / n;
    for (int i = 0; i < n; ++i) d.x[i] = a + h * (i + 0.8 * (g.uniform() - 0.5));
  } else {
    for (int i = 0; i < n; ++i) {
      const double t = (i + 0.5) / n;
      d.x[i] = a + (b - a) * t * t;
    }
  }
  for (int i = 1; i < n; ++i)
    if (!(d.x[i] > d.x[i - 1])) d.x[i] = std::nextafter(d.x[i - 1], 1e300);
  const int curve = (k / 3) % 5;
  const double amp = std::pow(10.0, -2 + 4 * g.uniform()), fr = 0.5 + 3 * g.uniform(), off = 10 * g.normal();
  d.sigma = amp * (0.01 + 0.3 * g.uniform());
  d.y.resize(n);
  for (int i = 0; i < n; ++i) {
    const double t = d.x[i];
    double f = 0;
    switch (curve) {
      case 0:
        f = std::sin(fr * t);
        break;
      case 1:
        f = std::exp(-0.3 * fr * (t - a)) * std::cos(2 * fr * t);
        break;
      case 2:
        f = 0.1 * t * t * t - 0.5 * t + 1;
        break;
      case 3:
        f = std::tanh(fr * (t - (a + b) / 2));
        break;
      default:
        f = std::sin(fr * t) + 0.3 * std::sin(3.7 * fr * t);
        break;
    }
    d.y[i] = off + amp * f + d.sigma * g.normal();
  }
  return d;
}

// Pairs of abscissae 10^-e0 to 10^-(e0 + e1) apart (times 1 to 2) on a
// jittered unit grid, a slow sine plus noise at the deviation, and with
// outlier one point 20 deviations off half the time: the iteration's
// arithmetic cancels on such pairs.
series close_pairs(std::uint64_t seed, int base, int spread, double e0, double e1, bool outlier) {
  deviates g{1234567ULL + seed};
  series d;
  const int n = 2 * (base + static_cast<int>(g.uniform() * spread));
  d.x.resize(n);
  d.y.resize(n);
  const double apart = std::pow(10.0, -e0 - e1 * g.uniform());
  for (int i = 0; i < n / 2; ++i) {
    const double c = i + 0.5 * g.uniform();
    d.x[2 * i] = c;
    d.x[2 * i + 1] = c + apart * (1 + g.uniform());
  }
  d.sigma = 0.05 + 0.5 * g.uniform();
  for (int i = 0; i < n; ++i) d.y[i] = std::sin(d.x[i] * 0.05) + d.sigma * g.normal();
  if (outlier && g.uniform() < 0.5) d.y[n / 3] += 20 * d.sigma;
  return d;
}

// Reinsch's routine transcribed step for step, in its own arithmetic order
// (the elimination of the assembled bands, Newton's step from p = 0, its
// three stop tests), with the values and the slopes at the points as SMOO
// gives them. A residual sum that is not a number ends it too (the routine
// would run on for ever).
struct reinsch_result {
  std::vector<double> value, slope;
  double f2;
};
reinsch_result reinsch_as_published(const series& d, double S) {
  const int n = static_cast<int>(d.x.size());
  const double dy = d.sigma;
  std::vector<double> a(n + 1), b(n + 1), c(n + 1), dd(n + 1), r(n + 2), r1(n + 2), r2(n + 2), t(n + 2),
      t1(n + 2), u(n + 2), v(n + 2);
  const auto X = [&](int i) { return d.x[i - 1]; };
  const auto Y = [&](int i) { return d.y[i - 1]; };
  double p = 0, h = X(2) - X(1), f = (Y(2) - Y(1)) / h, g = 0, e = 0;
  for (int i = 2; i <= n - 1; ++i) {
    g = h;
    h = X(i + 1) - X(i);
    e = f;
    f = (Y(i + 1) - Y(i)) / h;
    a[i] = f - e;
    t[i] = 2 * (g + h) / 3;
    t1[i] = h / 3;
    r2[i] = dy / g;
    r[i] = dy / h;
    r1[i] = -dy / g - dy / h;
  }
  for (int i = 2; i <= n - 1; ++i) {
    b[i] = r[i] * r[i] + r1[i] * r1[i] + r2[i] * r2[i];
    c[i] = r[i] * r1[i + 1] + r1[i] * r2[i + 1];
    dd[i] = r[i] * r2[i + 2];
  }
  r[0] = r[1] = 0;
  r1[n] = r2[n] = r2[n + 1] = 0;
  u[0] = u[1] = u[n] = u[n + 1] = 0;
  double f2 = -S;
  for (;;) {
    for (int i = 2; i <= n - 1; ++i) {
      r1[i - 1] = f * r[i - 1];
      r2[i - 2] = g * r[i - 2];
      r[i] = 1 / (p * b[i] + t[i] - f * r1[i - 1] - g * r2[i - 2]);
      u[i] = a[i] - r1[i - 1] * u[i - 1] - r2[i - 2] * u[i - 2];
      f = p * c[i] + t1[i] - h * r1[i - 1];
      g = h;
      h = dd[i] * p;
    }
    for (int i = n - 1; i >= 2; --i) u[i] = r[i] * u[i] - r1[i] * u[i + 1] - r2[i] * u[i + 2];
    e = 0;
    h = 0;
    for (int i = 1; i <= n - 1; ++i) {
      g = h;
      h = (u[i + 1] - u[i]) / (X(i + 1) - X(i));
      v[i] = (h - g) * dy * dy;
      e = e + v[i] * (h - g);
    }
    v[n] = -h * dy * dy;
    e = e - v[n] * h;
    g = f2;
    f2 = e * p * p;
    if (f2 <= g || f2 >= S || std::isnan(f2)) break;
    f = 0;
    h = (v[2] - v[1]) / (X(2) - X(1));
    for (int i = 2; i <= n - 1; ++i) {
      g = h;
      h = (v[i + 1] - v[i]) / (X(i + 1) - X(i));
      g = h - g - r1[i - 1] * r[i - 1] - r2[i - 2] * r[i - 2];
      f = f + g * r[i] * g;
      r[i] = g;
    }
    h = e - p * f;
    if (h <= 0) break;
    p = p + (S - f2) / ((std::sqrt(S / e) + p) * h);
  }
  reinsch_result out{std::vector<double>(n), std::vector<double>(n), f2};
  for (int i = 1; i <= n; ++i) {
    a[i] = Y(i) - p * v[i];
    c[i] = u[i];
  }
  for (int i = 1; i <= n - 1; ++i) {
    h = X(i + 1) - X(i);
    dd[i] = (c[i + 1] - c[i]) / (3 * h);
    b[i] = (a[i + 1] - a[i]) / h - (h * dd[i] + c[i]) * h;
  }
  for (int i = 1; i <= n - 1; ++i) {
    out.value[i - 1] = a[i];
    out.slope[i - 1] = b[i];
  }
  h = X(n) - X(n - 1);
  out.value[n - 1] = a[n];
  out.slope[n - 1] = (2 * c[n - 1] + 3 * dd[n - 1] * h) * h + b[n - 1];
  return out;
}

// The residual the smoothing can reach: the bound, or the weighted residual
// of the least-squares line where that is below it (numpy.polyfit's normal
// equations, in long double).
double reachable_residual(const series& d, double S) {
  long double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const long double n = static_cast<long double>(d.x.size());
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    sx += d.x[i];
    sy += d.y[i];
  }
  const long double xm = sx / n, ym = sy / n;
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    sxx += (d.x[i] - xm) * (d.x[i] - xm);
    sxy += (d.x[i] - xm) * (d.y[i] - ym);
  }
  long double line = 0;
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    const long double e = d.y[i] - ym - sxy / sxx * (d.x[i] - xm);
    line += e * e;
  }
  return std::fmin(S, static_cast<double>(line / d.sigma / d.sigma));
}

// Whether a residual sum is within the factor 1.25 of the reachable one.
bool within_the_factor(double f2, double reachable) {
  return f2 <= 1.25 * reachable && 1.25 * f2 >= reachable;
}

// res1 as ostrand writes it: x, y, the smoothed value and the slope in
// 1PE13.5.
std::string res1_text(const series& d, const std::vector<double>& value, const std::vector<double>& slope) {
  std::string text;
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    text += ' ';
    for (double field : {d.x[i], d.y[i], value[i], slope[i]}) core::append_e(text, field, 13, 5);
    text += '\n';
  }
  return text;
}

// On 200 ordinary series SMOO writes, to the last printed digit, what
// Reinsch's routine wrote, wherever that result stands; elsewhere the finish
// meets the bound.
TEST(SMOO, OrdinarySeriesKeepReinschsResultsToTheLastPrintedDigit) {
  int standing = 0;
  for (int k = 0; k < 200; ++k) {
    SCOPED_TRACE("series " + std::to_string(k));
    const series d = ordinary_series(k);
    const double S = static_cast<double>(d.x.size());
    const reinsch_result classic = reinsch_as_published(d, S);
    splinesmooth::smoo_outcome outcome;
    const smoo_run r = run_smoo(d.x, d.y, std::vector<double>(d.x.size(), d.sigma), S, false, &outcome);
    ASSERT_EQ(r.ier, 1);
    const std::size_t n = d.x.size();
    const std::vector<double> value(r.R.begin(), r.R.begin() + n), slope(r.R1.begin(), r.R1.begin() + n);
    if (within_the_factor(classic.f2, reachable_residual(d, S))) {
      ++standing;
      EXPECT_FALSE(outcome.finished);
      EXPECT_EQ(outcome.iteration_residual, classic.f2);
      EXPECT_EQ(res1_text(d, value, slope), res1_text(d, classic.value, classic.slope));
    } else {
      EXPECT_TRUE(outcome.finished);
      EXPECT_NEAR(residual_in_long_double(r, d.y, d.sigma) / S, 1.0, 1e-8);
    }
  }
  std::printf("  Reinsch's result stands in %d of 200 series\n", standing);
}

// Where Reinsch's iteration ends plainly away from the residual it can
// reach, the finish meets it: the bound, or the line's limit below it.
TEST(SMOO, PlainlyWrongIterationsAreFinishedOnTheBound) {
  // A step with a small deviation: the iteration overshoots to 2.23 N.
  series step{{0.4772, 0.5258, 1.0822, 1.1340, 1.3082, 1.3524, 2.0219, 3.0042, 3.0061, 3.0075},
              {-0.0116, 0.0143, 0.0077, 0.0107, -0.0147, 1.0089, 0.9940, 0.9921, 0.9980, 0.9932},
              0.063};
  struct row {
    const char* name;
    series d;
  };
  const row rows[] = {
      {"a step, small deviation: overshoot", step},
      {"close pairs, an outlier: overshoot", close_pairs(0, 50, 3000, 6, 6, true)},
      {"close pairs: stop far short", close_pairs(483, 10, 200, 5, 3, false)},
      {"close pairs: stop short of the line's limit", close_pairs(110, 10, 200, 5, 3, false)},
      {"close pairs: the iteration breaks down", close_pairs(18, 10, 200, 5, 3, false)},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    const double S = static_cast<double>(c.d.x.size());
    const double reachable = reachable_residual(c.d, S);
    const double classic = reinsch_as_published(c.d, S).f2;
    ASSERT_FALSE(within_the_factor(classic, reachable)) << "the fixture no longer shows the fault";
    for (bool exact_bound : {false, true}) {
      splinesmooth::smoo_outcome outcome;
      const smoo_run r =
          run_smoo(c.d.x, c.d.y, std::vector<double>(c.d.x.size(), c.d.sigma), S, exact_bound, &outcome);
      ASSERT_EQ(r.ier, 1);
      EXPECT_TRUE(outcome.finished);
      EXPECT_TRUE(std::isnan(classic) ? std::isnan(outcome.iteration_residual)
                                      : outcome.iteration_residual == classic);
      EXPECT_NEAR(residual_in_long_double(r, c.d.y, c.d.sigma) / reachable, 1.0, 1e-6);
      for (std::size_t i = 0; i < c.d.x.size(); ++i) ASSERT_TRUE(std::isfinite(r.R1[i]));
    }
  }
}

// Asked to, the finish runs on a result that stands too and meets the bound.
TEST(SMOO, ExactBoundMeetsTheBoundWhereTheIterationsResultStands) {
  const series d = ordinary_series(0);
  const double S = static_cast<double>(d.x.size());
  const std::vector<double> dy(d.x.size(), d.sigma);
  splinesmooth::smoo_outcome standing, finished;
  const smoo_run classic = run_smoo(d.x, d.y, dy, S, false, &standing);
  const smoo_run exact = run_smoo(d.x, d.y, dy, S, true, &finished);
  EXPECT_FALSE(standing.finished);
  EXPECT_TRUE(finished.finished);
  EXPECT_EQ(finished.iteration_residual, standing.iteration_residual);
  EXPECT_GT(residual_in_long_double(classic, d.y, d.sigma) / S, 1.01);
  EXPECT_NEAR(residual_in_long_double(exact, d.y, d.sigma) / S, 1.0, 1e-8);
}

}  // namespace

// A caller's cancellation poll that answers true at its k-th question
// (never for k = 0), counting the questions.
struct cancel_at {
  int k = 0;
  int asked = 0;
  static bool poll(void* self) {
    auto& c = *static_cast<cancel_at*>(self);
    return ++c.asked == c.k;
  }
};

smoo_run run_smoo_polled(cancel_at& when, const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& dy, double S) {
  core::cancellation = {&cancel_at::poll, &when, false};
  smoo_run r = run_smoo(x, y, dy, S);
  core::cancellation = {};
  return r;
}

// Cancelled at any of its questions, SMOO ends with IER = 3 and prints
// nothing; unanswered questions change nothing, and the next call gives the
// same results. The series is long and heavily smoothed, so that the
// refinement and its polishing steps ask too.
TEST(SMOO, CancelledAtAnyQuestionEndsWithIer3AndChangesNothingAfter) {
  const int n = 3000;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> x(n), y(n), dy(n, 1.0);
  for (int i = 0; i < n; ++i) x[i] = i + 0.999 * uniform(rng);
  for (int i = 0; i < n; ++i) y[i] = std::sin(x[i] / 300.0) + (uniform(rng) - 0.5);
  const double S = n;
  const smoo_run plain = run_smoo(x, y, dy, S);
  cancel_at never;
  const smoo_run polled = run_smoo_polled(never, x, y, dy, S);
  ASSERT_EQ(plain.ier, 1);
  EXPECT_EQ(polled.ier, 1);
  EXPECT_EQ(polled.A, plain.A);
  EXPECT_EQ(polled.R2, plain.R2);
  EXPECT_GT(never.asked, 4);
  for (int k = 1; k <= never.asked; ++k) {
    SCOPED_TRACE("cancelled at question " + std::to_string(k));
    cancel_at when{k};
    const smoo_run cancelled = run_smoo_polled(when, x, y, dy, S);
    EXPECT_EQ(cancelled.ier, 3);
    EXPECT_EQ(cancelled.console_output, "");
    EXPECT_EQ(when.asked, k);
    const smoo_run after = run_smoo(x, y, dy, S);
    EXPECT_EQ(after.A, plain.A);
  }
}
