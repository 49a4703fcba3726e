// The weighted smoothing spline and its statistics: a straight line is kept
// at any smoothing (df 2 in the limit, n without smoothing); the leverages
// are the fitted values of unit data (a refit, another way through the
// solver); the posterior variance factor at a point is its leverage over
// its weight; the default fit is DC2SCV's, bit for bit; a df target is met;
// ties merge into weighted means; the criteria are minima; every check
// posts its own error; the searches and evaluations give the same bits on
// one thread as on several, and a cancelled search leaves no thread behind.
// The references against scipy, R and exact rational arithmetic are in the
// Python module's tests.
#include "splinelib/penalized_spline.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "library_run.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/search_threads.hpp"
#include "splinelib/smoothing_spline.hpp"

namespace splinelib {
namespace {

using testing_support::cancel_at;
using testing_support::LibraryTest;
using testing_support::thread_count_settled;
using testing_support::thread_count_steady;
using vector = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class PenalizedSplineTest : public LibraryTest {};

// n unevenly spaced points of a noisy wave in a scrambled order, with
// weights from 0.5 to 2.
struct points {
  // The three vectors run in parallel: entry i of each belongs to the same point, and nothing
  // sorts them.
  vector x, y, w;
  // The points are drawn in one sequence from the seed, abscissa, then noise, then weight, so a
  // fixed seed repeats the same data and changing the order of the draws changes it for every
  // test.
  explicit points(int n, unsigned seed = 11) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (int i = 0; i < n; ++i) {
      const double t = u(rng);
      // Squaring crowds the points towards 0: t = 0.1 gives 0.03 and t = 0.9 gives 2.43, so the
      // spacing differs widely within [0, 3).
      x.push_back(3.0 * t * t);
      y.push_back(std::sin(2.0 * x.back()) + noise(rng));
      // The weights stay at or above 0.5, since a weight of zero is refused with error 14.
      w.push_back(0.5 + 1.5 * u(rng));
    }
  }
};

// Fixes the smoothing parameter and leaves every other option at its default. A caller that also
// sets df gets an error, as the two exclude each other.
smoothing_options with_lam(double lam) {
  smoothing_options o;
  o.lam = lam;
  return o;
}

TEST_F(PenalizedSplineTest, AStraightLineIsKeptAtAnySmoothing) {
  const points p(30);
  vector line;
  for (const double t : p.x) line.push_back(2.0 - 0.75 * t);
  for (const double lam : {0.0, 1e-3, 1.0, 1e12}) {
    SCOPED_TRACE(lam);
    const smoothing_fit f = fit_smoothing_spline(p.x, line, p.w, with_lam(lam));
    // The curve is evaluated at the scrambled abscissas, so that g[i] belongs to line[i]; the
    // fit's own arrays are in increasing order and would not pair up.
    const vector g = f.curve()(p.x);
    for (std::size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], line[i], 1e-12);
    // The bound is absolute because the true value is zero: 30 residuals of 1e-12 with weights up
    // to 2 add up to about 6e-23, well below it.
    EXPECT_NEAR(f.rss(), 0.0, 1e-20);
    double sum = 0.0;
    for (const double a : f.leverage()) sum += a;
    // The degrees of freedom are the trace of the matrix that takes ordinates to fitted values,
    // and the leverages are its diagonal, so the sum must agree with df at any smoothing.
    EXPECT_NEAR(f.df(), sum, 1e-12 * sum);
  }
  // No smoothing interpolates every point: df n, leverages 1; heavy
  // smoothing leaves the two degrees of freedom of the line.
  const smoothing_fit interpolating = fit_smoothing_spline(p.x, p.y, p.w, with_lam(0.0));
  EXPECT_NEAR(interpolating.df(), 30.0, 1e-12);
  for (const double a : interpolating.leverage()) EXPECT_NEAR(a, 1.0, 1e-13);
  EXPECT_NEAR(fit_smoothing_spline(p.x, p.y, p.w, with_lam(1e12)).df(), 2.0, 1e-8);
}

// With abscissas, weights and lam fixed, the fitted values depend linearly on the ordinates.
// Fitting data that are 1 at point i and 0 elsewhere therefore gives column i of that matrix, and
// its value at point i is the leverage.
TEST_F(PenalizedSplineTest, LeveragesAreTheFitsOfUnitDataAndTheVarianceAtAPointIsLeverageOverWeight) {
  struct row {
    int n;
    double lam;
  };
  // Three points are the smallest case, since two are refused as too few.
  for (const row r : {row{3, 0.5}, row{5, 1e-4}, row{12, 0.02}, row{40, 3.0}}) {
    SCOPED_TRACE(r.n);
    const points p(r.n, 3);
    const smoothing_fit f = fit_smoothing_spline(p.x, p.y, p.w, with_lam(r.lam));
    // The refits use the fit's own abscissas and weights, not those of p, so that index i means
    // the same point in the leverages, the variances and the unit data.
    const std::span<const double> xs = f.abscissae(), ws = f.weights();
    vector variance(xs.size());
    f.variance(xs, variance);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      vector unit(xs.size(), 0.0);
      unit[i] = 1.0;
      const smoothing_fit e = fit_smoothing_spline(xs, unit, ws, with_lam(r.lam));
      EXPECT_NEAR(f.leverage()[i], e.curve()(xs[i]), 1e-12) << i;
      // The factor leaves out the noise variance: a leverage of 0.5 at weight 2 gives 0.25. The
      // tolerance is relative, as the values vary in size with the weights and the smoothing.
      EXPECT_NEAR(variance[i], f.leverage()[i] / ws[i], 1e-12 * f.leverage()[i] / ws[i]) << i;
    }
  }
}

TEST_F(PenalizedSplineTest, TheDefaultFitIsDC2SCVsBitForBitWithTheStatisticsAtItsChoice) {
  const points p(200);
  const smoothing_fit f = fit_smoothing_spline(p.x, p.y);
  const int n = 200;
  vector breaks(n), ppcoef(4 * n), wk(7 * (n + 2)), swk(2 * n);
  std::vector<int> iwk(n);
  cv_choice choice;
  DC2SCV(n, p.x.data(), p.y.data(), 0, breaks.data(), ppcoef.data(), wk.data(), swk.data(), iwk.data(),
         &choice);
  // 200 break points bound 199 pieces of four coefficients, so the last four of the 800 entries
  // belong to no piece and are cut before the sizes are compared.
  ppcoef.resize(4 * (n - 1));
  const std::span<const double> got = f.curve().coefficients();
  ASSERT_EQ(got.size(), ppcoef.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Comparing the bit patterns also tells 0.0 from -0.0, which == would take as equal.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(ppcoef[i])) << i;
  }
  EXPECT_EQ(f.score(), choice.score);
  EXPECT_EQ(f.criterion(), smoothing_criterion::gcv);
  // The score is n rss / (n - df)^2 of the statistics.
  EXPECT_NEAR(f.score(), f.rss() / n / std::pow(1.0 - f.df() / n, 2), 1e-9 * f.score());
}

TEST_F(PenalizedSplineTest, ATargetDfIsMetAndTheCriteriaAreMinima) {
  const points p(500);
  // The targets run from just above the 2 of a straight line to the 500 of interpolation, so the
  // search is tried close to one end of its range and at the other.
  for (const double df : {2.0 + 1e-6, 3.5, 20.0, 499.0, 500.0}) {
    smoothing_options o;
    o.df = df;
    const smoothing_fit f = fit_smoothing_spline(p.x, p.y, p.w, o);
    // Near df = 2 the relative tolerance is about 2e-9, far less than the 1e-6 by which the first
    // target exceeds 2, so returning the plain straight line would fail.
    EXPECT_NEAR(f.df(), df, 1e-9 * df);
  }
  for (const smoothing_criterion c : {smoothing_criterion::gcv, smoothing_criterion::cv}) {
    smoothing_options o;
    o.method = c;
    const smoothing_fit f = fit_smoothing_spline(p.x, p.y, p.w, o);
    EXPECT_EQ(f.criterion(), c);
    for (const double factor : {0.97, 1.03}) {
      smoothing_options near = o;
      // The copy keeps the method, so the score at the shifted lam is of the same criterion as the
      // minimum it is compared with.
      near.lam = f.lam() * factor;
      // The small allowance is for rounding in the two scores. Looking 3 % to either side shows a
      // local minimum, not that no lower one lies farther away.
      EXPECT_GE(fit_smoothing_spline(p.x, p.y, p.w, near).score(), f.score() * (1 - 1e-12));
    }
  }
}

TEST_F(PenalizedSplineTest, TiesMergeIntoWeightedMeansOrAreAnError) {
  const vector x{0.0, 1.0, 2.0, 1.0, 3.0, 4.0, 2.0};
  const vector y{0.0, 1.0, 0.0, 2.0, 1.0, 0.5, 3.0};
  const vector w{1.0, 1.0, 2.0, 3.0, 1.0, 1.0, 2.0};
  const smoothing_fit f = fit_smoothing_spline(x, y, w, with_lam(0.1));
  // The expected merge by hand: at x = 1 the weights 1 and 3 add to 4 and the mean is (1*1 +
  // 3*2)/4 = 7/4; at x = 2 the weights 2 and 2 add to 4 and the mean is (2*0 + 2*3)/4 = 6/4.
  const smoothing_fit m = fit_smoothing_spline(vector{0, 1, 2, 3, 4}, vector{0, 7.0 / 4, 6.0 / 4, 1, 0.5},
                                               vector{1, 4, 4, 1, 1}, with_lam(0.1));
  ASSERT_EQ(f.abscissae().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(f.ordinates()[i], m.ordinates()[i], 1e-15);
    EXPECT_EQ(f.weights()[i], m.weights()[i]);
    EXPECT_NEAR(f.leverage()[i], m.leverage()[i], 1e-14);
  }
  // The residual sum is that of the merged points. The scatter within a tie is left out, which at
  // x = 1 would be 1*0.75^2 + 3*0.25^2 = 0.75.
  EXPECT_NEAR(f.rss(), m.rss(), 1e-14);
  smoothing_options keep = with_lam(0.1);
  keep.merge_ties = false;
  error_capture capture;
  try {
    fit_smoothing_spline(x, y, w, keep);
    ADD_FAILURE() << "no error";
  } catch (const library_error& e) {
    EXPECT_EQ(e.type(), 4);
    EXPECT_EQ(e.code(), 2);
    // Positions in the message count from 1 in the caller's order, so x[1] and x[3] are named,
    // ahead of the second tie at positions 3 and 7.
    EXPECT_NE(std::string(e.what()).find("XDATA(2) = XDATA(4) = 1.0"), std::string::npos) << e.what();
  }
}

TEST_F(PenalizedSplineTest, EveryCheckPostsItsOwnError) {
  const points p(10);
  // The NaN at index 1 is reported as element 2. In two_bad, omitting the NaNs leaves two points,
  // which is how the too-few check is reached.
  const vector bad_x{0.0, kNaN, 2.0, 3.0}, two_bad{0.0, kNaN, kNaN, 3.0}, four{1.0, 2.0, 3.0, 4.0};
  const vector zero_w{1.0, 0.0, 1.0, 1.0};
  smoothing_options both = with_lam(1.0);
  both.df = 3.0;
  smoothing_options df11;
  // One more than the 10 points it is used with, as df cannot exceed their number. The message
  // shows 11 in exponent form, hence the text 1.1 looked for below.
  df11.df = 11.0;
  smoothing_options omit;
  omit.omit_non_finite = true;
  struct error_case {
    const char* name;
    std::function<void()> call;
    int type, code;
    const char* message;
  };
  const std::vector<error_case> cases = {
      {"lengths", [&] { fit_smoothing_spline(p.x, four); }, 5, 1, "10 abscissas, 4 ordinates"},
      {"lam and df", [&] { fit_smoothing_spline(p.x, p.y, {}, both); }, 5, 2, "not both"},
      {"negative lam", [&] { fit_smoothing_spline(p.x, p.y, {}, with_lam(-1.0)); }, 5, 2, "LAM = -1.0"},
      {"abscissa", [&] { fit_smoothing_spline(bad_x, four); }, 5, 11, "XDATA(2) = NaN"},
      {"ordinate", [&] { fit_smoothing_spline(four, bad_x); }, 5, 12, "YDATA(2) = NaN"},
      {"weight", [&] { fit_smoothing_spline(four, four, bad_x); }, 5, 13, "W(2) = NaN"},
      {"weight not positive", [&] { fit_smoothing_spline(four, four, zero_w); }, 5, 14, "W(2) = 0.0"},
      {"too few", [&] { fit_smoothing_spline(two_bad, four, {}, omit); }, 5, 5, "there are 2"},
      {"df", [&] { fit_smoothing_spline(p.x, p.y, {}, df11); }, 5, 6, "DF = 1.1"},
      {"variance of an empty fit",
       [&] {
         vector v(1);
         smoothing_fit().variance(vector{1.0}, v);
       },
       5, 1, "holds no spline"},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    error_capture capture;
    try {
      c.call();
      // Reached when the call returns without an error; the failure is recorded and the loop goes
      // on to the remaining cases.
      ADD_FAILURE() << "no error";
    } catch (const library_error& e) {
      EXPECT_EQ(e.type(), c.type);
      EXPECT_EQ(e.code(), c.code);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Omitted points leave the fit of the others.
  const vector x{0.0, 1.0, kNaN, 2.0, 3.0, 4.0}, y{1.0, 0.0, 5.0, 2.0, 1.0, 3.0};
  const smoothing_fit f = fit_smoothing_spline(x, y, {}, [] {
    smoothing_options o = with_lam(0.5);
    o.omit_non_finite = true;
    return o;
  }());
  const smoothing_fit g =
      fit_smoothing_spline(vector{0, 1, 2, 3, 4}, vector{1, 0, 2, 1, 3}, {}, with_lam(0.5));
  // Exact equality is right here: once the NaN point and its ordinate 5.0 are dropped, both calls
  // fit the same five points.
  EXPECT_EQ(f.curve()(2.5), g.curve()(2.5));
}

// Enough points for an evaluation to run on threads, and for the searches
// to score two trials at once.
constexpr int kThreadedPoints = 25000;

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST_F(PenalizedSplineTest, TheSearchesGiveTheBitsOfOneThreadOnSeveral) {
  const points p(kThreadedPoints, 5);
  smoothing_options cv, df, lam = with_lam(1e-3);
  cv.method = smoothing_criterion::cv;
  df.df = 12.0;
  struct row {
    const char* name;
    smoothing_options options;
    bool weighted;
  };
  for (const row r : {row{"cv", cv, false}, row{"weighted gcv", smoothing_options{}, true},
                      row{"df", df, true}, row{"lam", lam, true}}) {
    SCOPED_TRACE(r.name);
    const std::span<const double> w = r.weighted ? std::span<const double>(p.w) : std::span<const double>();
    // Declared outside the blocks below so that both fits outlive the thread settings they were
    // made under.
    smoothing_fit one, four;
    {
      const search_threads_scope threads(1);
      one = fit_smoothing_spline(p.x, p.y, w, r.options);
    }
    {
      const search_threads_scope threads(4);
      four = fit_smoothing_spline(p.x, p.y, w, r.options);
    }
    // Two empty fits would agree in everything that follows, so this makes sure there is something
    // to compare.
    ASSERT_FALSE(one.curve().empty());
    EXPECT_EQ(bits(one.lam()), bits(four.lam()));
    EXPECT_EQ(bits(one.df()), bits(four.df()));
    EXPECT_EQ(bits(one.score()), bits(four.score()));
    EXPECT_EQ(bits(one.rss()), bits(four.rss()));
    const std::span<const double> c1 = one.curve().coefficients(), c4 = four.curve().coefficients();
    ASSERT_EQ(c1.size(), c4.size());
    for (std::size_t i = 0; i < c1.size(); ++i) ASSERT_EQ(bits(c1[i]), bits(c4[i])) << i;
    for (std::size_t i = 0; i < one.leverage().size(); ++i)
      ASSERT_EQ(bits(one.leverage()[i]), bits(four.leverage()[i])) << i;
  }
  // The target is met at this size too.
  const search_threads_scope threads(4);
  EXPECT_NEAR(fit_smoothing_spline(p.x, p.y, p.w, df).df(), 12.0, 12e-9);
}

TEST_F(PenalizedSplineTest, ACancelledThreadedSearchEndsAndLeavesNoThreadBehind) {
  const points p(kThreadedPoints, 6);
  smoothing_options cv;
  cv.method = smoothing_criterion::cv;
  const search_threads_scope threads(4);
  cancel_at never;
  smoothing_fit plain;
  {
    // The hook lives in its own block, so it is gone before the cancelling hooks are installed;
    // this run counts how often an undisturbed search asks.
    const cancel_hook hook(&cancel_at::poll, &never);
    plain = fit_smoothing_spline(p.x, p.y, p.w, cv);
  }
  // With more than 10 polls the four values of k below are distinct: 30 polls would give 1, 10, 20
  // and 30.
  ASSERT_GT(never.asked, 10);
  // Taken after a complete threaded fit, so that threads which such a fit leaves running by design
  // would not be mistaken for leftovers of a cancelled one.
  const long before = thread_count_steady();
  for (const int k : {1, never.asked / 3, 2 * never.asked / 3, never.asked}) {
    SCOPED_TRACE(k);
    cancel_at when{k};
    error_capture capture;
    const cancel_hook hook(&cancel_at::poll, &when);
    try {
      fit_smoothing_spline(p.x, p.y, p.w, cv);
      ADD_FAILURE() << "the call was not cancelled";
    } catch (const library_error& e) {
      EXPECT_EQ(e.type(), kFatal);
      EXPECT_EQ(e.code(), kCancelled);
      EXPECT_EQ(e.routine(), "fit_smoothing_spline");
    }
    EXPECT_EQ(thread_count_settled(before), before);
  }
  // The hook of the last round has ended with its loop body, so this search runs to its end and
  // shows that the cancelled ones left nothing that alters a later result.
  EXPECT_EQ(bits(fit_smoothing_spline(p.x, p.y, p.w, cv).lam()), bits(plain.lam()));
}

}  // namespace
}  // namespace splinelib
