// B-spline evaluation: the interval search, the conversion to
// piecewise-polynomial form against derivatives worked out by hand, which
// piece a point on or beyond a breakpoint uses, and the argument reports.
// The lanes compiled for AVX are held bit for bit against those for any
// processor.
#include "splinelib/bspline_eval.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "library_run.hpp"
#include "splinelib/bspline_eval_detail.hpp"
#include "splinelib/kernels.hpp"

namespace splinelib {
namespace {

using testing_support::fast_way;
using testing_support::library_ways;
using testing_support::LibraryTest;
using testing_support::plain_way;
using testing_support::take_way;

class BsplineEvalTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    detail::reset_search_start();
  }

  // DB21GD with its work arrays; VALUE starts at 99 so that untouched
  // values show.
  std::vector<double> evaluate(int ider, const std::vector<double>& x, int k,
                               const std::vector<double>& knots, const std::vector<double>& coef) {
    const int n = static_cast<int>(x.size());
    const int ncoef = static_cast<int>(coef.size());
    std::vector<double> value(std::max(n, 1), 99.0), ppcoef(k * (ncoef - k + 1) + 1), brk(ncoef - k + 2),
        h(std::max(n, 1)), cwork(std::max(n, 1)), wk(k * (k + 3) + 1);
    std::vector<int> left(std::max(n, 1));
    DB21GD(ider, n, x.data(), k, knots.data(), ncoef, coef.data(), value.data(), ppcoef.data(), brk.data(),
           left.data(), h.data(), cwork.data(), wk.data());
    return value;
  }
};

TEST_F(BsplineEvalTest, SearchIntervalExamples) {
  const double xt[] = {0, 1, 2, 3, 4};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    double x;
    int left;
  } rows[] = {{3.5, 4}, {-1, 1}, {4, 5}, {4.5, 5}, {0, 1}, {1, 2}, {2.999, 3}, {nan, 5}};
  for (const row& c : rows) {
    detail::reset_search_start();
    int left = -7;
    search_interval(0, 5, xt, c.x, left);
    EXPECT_EQ(left, c.left) << "x = " << c.x;
  }
}

TEST_F(BsplineEvalTest, SearchIntervalFromAnyRememberedStart) {
  // Each search starts where the previous one ended, however far the next
  // point lies; the answer must not depend on it.
  std::vector<double> xt;
  for (int i = 0; i < 100; ++i) xt.push_back(0.5 * i * i);
  const double points[] = {10, 11, 4000, 4950, 1e9, -3, 0.1, 2112.5, 2112.4, 800, 801, 802, 0};
  for (double x : points) {
    int expected = 1;
    while (expected < 100 && xt[expected] <= x) ++expected;
    int left = 0;
    search_interval(0, 100, xt.data(), x, left);
    EXPECT_EQ(left, expected) << "x = " << x;
  }
  // A single breakpoint holds every point in its one piece.
  const double one[] = {2.0};
  for (double x : {1.0, 2.0, 3.0}) {
    int left = 0;
    search_interval(0, 1, one, x, left);
    EXPECT_EQ(left, 1);
  }
}

TEST_F(BsplineEvalTest, ConversionGivesTheDerivativesAtEachBreakpoint) {
  struct row {
    const char* name;
    int k;
    std::vector<double> knots, coef;
    std::vector<double> breaks;
    std::vector<double> ppcoef;  // column by column
  } rows[] = {
      // Quadratic Bernstein form on [0, 1]: s(0) = c1, s'(0) = 2 (c2 - c1),
      // s''(0) = 2 (c1 - 2 c2 + c3).
      {"quadratic Bernstein", 3, {0, 0, 0, 1, 1, 1}, {1, 3, 2}, {0, 1}, {1, 4, -6}},
      // Order 1: a step function, one piece per coefficient.
      {"steps", 1, {0, 1, 2}, {5, 7}, {0, 1, 2}, {5, 7}},
      // A double interior knot: the zero-length interval gives no piece, and
      // the two linear pieces need not meet.
      {"broken line", 2, {0, 0, 1, 1, 2, 2}, {1, 3, -2, 4}, {0, 1, 2}, {1, 2, -2, 6}},
  };
  for (const row& c : rows) {
    const int ncoef = static_cast<int>(c.coef.size());
    std::vector<double> brk(ncoef - c.k + 2, -99.0), pp(c.k * (ncoef - c.k + 1), -99.0), wk(c.k * (c.k + 3));
    int npieces = -1;
    const outcome r = below_caller([&] {
      DB2CPP(c.k, c.knots.data(), ncoef, c.coef.data(), npieces, brk.data(), pp.data(), wk.data());
    });
    EXPECT_EQ(r.type, 0) << c.name;
    ASSERT_EQ(npieces + 1, static_cast<int>(c.breaks.size())) << c.name;
    for (int l = 0; l <= npieces; ++l) EXPECT_EQ(brk[l], c.breaks[l]) << c.name;
    for (std::size_t i = 0; i < c.ppcoef.size(); ++i)
      EXPECT_NEAR(pp[i], c.ppcoef[i], 4 * DBL_EPSILON) << c.name << i;
  }
}

TEST_F(BsplineEvalTest, PointsOnAndBeyondBreakpoints) {
  // The hat function: 0 at 0, 1 at 1, 0 at 2 (order 2, knots 0 0 1 2 2).
  const std::vector<double> knots = {0, 0, 1, 2, 2}, coef = {0, 1, 0};
  const std::vector<double> x = {-1, 0, 0.5, 1, 1.5, 2, 3};
  // Left of the range the first piece continues, beyond it the last; at
  // the interior breakpoint 1 the piece to its right gives the slope -1.
  EXPECT_EQ(evaluate(0, x, 2, knots, coef), (std::vector<double>{-1, 0, 0.5, 1, 0.5, 0, -1}));
  EXPECT_EQ(evaluate(1, x, 2, knots, coef), (std::vector<double>{1, 1, 1, -1, -1, -1, -1}));
  // A derivative of the order or higher vanishes everywhere.
  EXPECT_EQ(evaluate(2, x, 2, knots, coef), std::vector<double>(7, 0.0));
  EXPECT_EQ(evaluate(5, x, 2, knots, coef), std::vector<double>(7, 0.0));
  EXPECT_EQ(output_, "");
}

TEST_F(BsplineEvalTest, PointsNotIncreasingAreFatalAndLeaveTheValues) {
  const std::vector<double> knots = {0, 0, 1, 2, 2}, coef = {0, 1, 0};
  std::vector<double> v;
  const outcome r = below_caller([&] { v = evaluate(0, {0, 1, 1}, 2, knots, coef); });
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(v, std::vector<double>(3, 99.0));
  EXPECT_TRUE(
      printed("The X data values must be strictly increasing, but XVEC(2) = 1.000000000000000D+00 and "
              "XVEC(3) = 1.000000000000000D+00."))
      << output_;
}

TEST_F(BsplineEvalTest, FastPathsGiveThePlainRoutinesResultsBitForBit) {
  // Knots with repeats (pieces of zero length), coefficients of any size,
  // now and then an infinity or a NaN of either sign, all derivatives.
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double specials[] = {std::numeric_limits<double>::infinity(), -std::nan(""), std::nan(""), 1e300};
  for (int trial = 0; trial < 400; ++trial) {
    const int k = 1 + static_cast<int>(rng() % 6);
    const int ncoef = k + static_cast<int>(rng() % 30);
    std::vector<double> knots(ncoef + k);
    double t = 0.0;
    for (double& v : knots) {
      if (rng() % 4 != 0) t += unit(rng);
      v = t;
    }
    std::vector<double> coef(ncoef);
    for (double& v : coef) v = std::ldexp(unit(rng) - 0.5, static_cast<int>(rng() % 40) - 20);
    if (trial % 3 == 0) coef[rng() % ncoef] = specials[rng() % 4];
    const int n = 1 + static_cast<int>(rng() % 50);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = knots.front() - 0.5 + (t + 1.0) * (i + unit(rng) * 0.9) / n;
    const int ider = static_cast<int>(rng() % (k + 2));
    std::vector<std::uint64_t> bits[library_ways];
    std::string outputs[library_ways];
    for (int way = 0; way < library_ways; ++way) {
      take_way(way);
      detail::reset_search_start();
      // The work arrays too: they must end the same on every way.
      std::vector<double> value(n, 99.0), ppcoef(k * (ncoef - k + 1) + 1, 7.0), brk(ncoef - k + 2, 7.0),
          h(n, 7.0), cwork(n, 7.0), wk(k * (k + 3) + 1, 7.0);
      std::vector<int> left(n, 7);
      below_caller([&] {
        DB21GD(ider, n, x.data(), k, knots.data(), ncoef, coef.data(), value.data(), ppcoef.data(),
               brk.data(), left.data(), h.data(), cwork.data(), wk.data());
      });
      take_way(fast_way);
      for (const auto* v : {&value, &ppcoef, &brk, &h, &cwork, &wk}) {
        for (const double d : *v) bits[way].push_back(std::bit_cast<std::uint64_t>(d));
      }
      for (const int i : left) bits[way].push_back(static_cast<std::uint64_t>(i));
      outputs[way] = output_;
    }
    for (int way = 0; way < plain_way; ++way) {
      ASSERT_EQ(bits[way], bits[plain_way])
          << "way " << way << ", trial " << trial << ", KORDER " << k << ", IDERIV " << ider;
      ASSERT_EQ(outputs[way], outputs[plain_way]) << "way " << way << ", trial " << trial;
    }
  }
}

TEST_F(BsplineEvalTest, ArgumentErrorsArePostedTogether) {
  const std::vector<double> knots = {0, 0, 1, 2, 2}, coef = {0, 1, 0};
  EXPECT_TRUE(as_program([&] { evaluate(-1, {}, 0, knots, coef); }));
  EXPECT_TRUE(printed(
      "TERMINAL ERROR 2 from DB21GD.  The length of XVEC must be at least one while N = 0 is given."));
  EXPECT_TRUE(
      printed("TERMINAL ERROR 4 from DB21GD.  The order of the derivative must be at least zero, while "
              "IDERIV = -1 is given."));
  EXPECT_TRUE(
      printed("TERMINAL ERROR 1 from DB21GD.  The order of the spline must be at least 1 while KORDER = 0 is "
              "given."))
      << output_;

  EXPECT_TRUE(as_program([&] { evaluate(0, {1.0}, 4, knots, coef); }));
  EXPECT_TRUE(printed(
      "TERMINAL ERROR 3 from DB21GD.  The number of coefficients must be greater than or equal to the "
      "order while NCOEF = 3 and KORDER = 4 are given."))
      << output_;

  std::vector<double> brk(4), pp(8), wk(40);
  int npieces = 0;
  EXPECT_TRUE(as_program(
      [&] { DB2CPP(0, knots.data(), 3, coef.data(), npieces, brk.data(), pp.data(), wk.data()); }));
  EXPECT_TRUE(
      printed("TERMINAL ERROR 1 from DB2CPP.  The order of the spline must be at least 1 while KORDER = 0 is "
              "given."))
      << output_;
  EXPECT_TRUE(as_program(
      [&] { DB2CPP(4, knots.data(), 3, coef.data(), npieces, brk.data(), pp.data(), wk.data()); }));
  EXPECT_TRUE(
      printed("TERMINAL ERROR 3 from DB2CPP.  The number of coefficients must be at least as large as the "
              "order of the spline while NCOEF = 3 and KORDER = 4 are given."))
      << output_;

  // Knots that DB3INT rejects stop the conversion, reported from DB3INT's
  // context under DB2CPP.
  const std::vector<double> falling = {0, 0, 2, 1, 2};
  const outcome r = below_caller([&] { evaluate(0, {0.5}, 2, falling, coef); });
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.code, 5);
  EXPECT_TRUE(
      printed("The knot XKNOT(3) = 2.000000000000000D+00 and XKNOT(4) = 1.000000000000000D+00.  The knots "
              "must be nondecreasing."))
      << output_;
}

}  // namespace
}  // namespace splinelib
