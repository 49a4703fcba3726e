// Not-a-knot interpolation: knots checked bit for bit against exact
// rational values, polynomials of degree below the order reproduced, data
// interpolated, sorted and unsorted data alike, and the reports on equal
// abscissae, bad knots and the Schoenberg-Whitney conditions. The fast way
// of the collocation matrix is held bit for bit against the plain one.
#include "splinelib/bspline_interp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bspline_support.hpp"
#include "library_run.hpp"
#include "splinelib/kernels.hpp"

namespace splinelib {
namespace {

using testing_support::fast_way;
using testing_support::interpolant;
using testing_support::library_ways;
using testing_support::LibraryTest;
using testing_support::plain_way;
using testing_support::take_way;

// The fixture adds no state of its own; output_, read throughout these tests, comes from
// LibraryTest.
class BsplineInterpTest : public LibraryTest {};

// Returns the N + KORDER knots DB2NAK chooses for x, which may be in any order. The sorted
// abscissae and the permutation go into scratch arrays and are dropped.
std::vector<double> not_a_knot_knots(const std::vector<double>& x, int k) {
  const int n = static_cast<int>(x.size());
  // The fill of -99 makes a knot that DB2NAK leaves unwritten stand out in the comparisons.
  std::vector<double> knots(n + k, -99.0), xsrt(n);
  std::vector<int> iperm(n);
  DB2NAK(n, x.data(), k, knots.data(), xsrt.data(), iperm.data());
  return knots;
}

TEST_F(BsplineInterpTest, KnotSequencesToTheLastBit) {
  // Right-end knots are S(N) (1 + 100 2^-52) (or 1 - for S(N) < 0, or
  // 100 2^-52 for S(N) = 0); the values below are those products taken in
  // exact rational arithmetic, all representable.
  const double five_plus = 0x1.400000000007dp+2;   // 5 + 125 * 2^-50
  // Between 2 and 4 neighbouring doubles are 2^-51 apart, so 3 * 100 * 2^-52 is 150 steps, hex 96.
  const double three_plus = 0x1.8000000000096p+1;  // 3 + 150 * 2^-51
  const double zero_plus = 0x1.9p-46;              // 100 * 2^-52 = 2.220446049250313e-14
  // Just below 2 the step is 2^-52, so the last hex digits are 200 steps down from 2. The factor 1
  // - 100 * 2^-52 shrinks the magnitude, which moves a negative end to the right, beyond the last
  // abscissa.
  const double minus_two = -0x1.fffffffffff38p+0;  // -(2 - 200 * 2^-52)
  const double six_plus = 0x1.8000000000096p+2;    // 6 + 150 * 2^-50
  struct row {
    const char* name;
    int k;
    std::vector<double> x;
    // KORDER copies of the smallest abscissa, N - KORDER interior knots, then KORDER copies of the
    // moved right end. With s the sorted data, interior knot j is s(j + k/2) for even order k:
    // order 4 on 0..5 gives s(3) = 2 and s(4) = 3. For odd k it is the midpoint of s(j + (k-1)/2)
    // and s(j + (k+1)/2): order 5 on -7..-2 gives (-5 - 4) / 2 = -4.5.
    std::vector<double> knots;
  } rows[] = {
      {"cubic, abscissae 0..5",
       4,
       {0, 1, 2, 3, 4, 5},
       {0, 0, 0, 0, 2, 3, five_plus, five_plus, five_plus, five_plus}},
      {"quadratic, abscissae 0..3", 3, {0, 1, 2, 3}, {0, 0, 0, 1.5, three_plus, three_plus, three_plus}},
      {"last abscissa 0, as many points as the order",
       4,
       {-3, -2, -1, 0},
       {-3, -3, -3, -3, zero_plus, zero_plus, zero_plus, zero_plus}},
      {"quartic, decreasing negative data",
       5,
       {-2, -3, -4, -5, -6, -7},
       {-7, -7, -7, -7, -7, -4.5, minus_two, minus_two, minus_two, minus_two, minus_two}},
      {"quintic, unsorted, one interior knot pair",
       6,
       {0.5, 3, 1, 2, 0, 4, 6, 5},
       {0, 0, 0, 0, 0, 0, 2, 3, six_plus, six_plus, six_plus, six_plus, six_plus, six_plus}},
  };
  for (const row& c : rows) {
    const std::vector<double> knots = not_a_knot_knots(c.x, c.k);
    // The sizes must agree before the loop, which indexes both vectors by the length of the first.
    ASSERT_EQ(knots.size(), c.knots.size()) << c.name;
    for (std::size_t i = 0; i < knots.size(); ++i)
      EXPECT_EQ(knots[i], c.knots[i]) << c.name << ", knot " << i + 1 << ": " << std::hexfloat << knots[i];
  }
  // Sorting is silent: the decreasing and the unsorted rows print nothing either.
  EXPECT_EQ(output_, "");
}

TEST_F(BsplineInterpTest, UnsortedDataGiveTheSameKnotsAndCoefficients) {
  const std::vector<double> x = {0.0, 0.4, 1.1, 1.5, 2.6, 3.0, 3.3, 4.8, 5.0};
  std::vector<double> f(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) f[i] = std::cos(x[i]) + 0.1 * x[i];
  // A permutation of 0 to 8; the shuffled data begin with x[6] = 3.3.
  const std::vector<int> order = {6, 0, 8, 2, 4, 1, 7, 3, 5};
  std::vector<double> xs, fs;
  // Abscissa and ordinate move together, so both data sets describe the same points.
  for (int i : order) xs.push_back(x[i]), fs.push_back(f[i]);
  for (int k = 2; k <= 6; ++k) {
    // Equality is exact, without a tolerance: once sorted, both inputs are the same numbers and
    // must go through the same arithmetic.
    const interpolant sorted(x, f, k), unsorted(xs, fs, k);
    EXPECT_EQ(sorted.knots, unsorted.knots) << "order " << k;
    EXPECT_EQ(sorted.coef, unsorted.coef) << "order " << k;
  }
  EXPECT_EQ(output_, "");
}

TEST_F(BsplineInterpTest, PolynomialsOfDegreeBelowTheOrderAreReproduced) {
  // p(x) = sum c_j x^j of degree k - 1 at unevenly spaced abscissae; the
  // interpolant must be p itself, between the data and beyond them.
  const std::vector<double> c = {0.7, -1.3, 0.45, 0.2, -0.06, 0.011};
  for (int k = 2; k <= 6; ++k) {
    // The IDER-th derivative of p, term by term. Terms with j < ider vanish, so the sum starts at
    // ider, and the inner loop builds the factor j (j-1) ... (j-ider+1). For ider = 2 and j = 3
    // the term is 0.2 * 3 * 2 * x = 1.2 x. Stopping at j < k keeps the degree at k - 1.
    auto p = [&](double x, int ider) {
      double sum = 0.0;
      for (int j = ider; j < k; ++j) {
        double term = c[j];
        for (int d = 0; d < ider; ++d) term *= j - d;
        // std::pow(0, 0) is 1, so the constant term survives at x = 0, a point the grid below hits
        // exactly.
        sum += term * std::pow(x, j - ider);
      }
      return sum;
    };
    std::vector<double> x, f;
    for (int i = 0; i < 11; ++i) {
      // The sine changes by less than 0.26 from one i to the next, so gaps stay between about 0.14
      // and 0.66 and the abscissae increase. They run from -1 to about 2.87.
      x.push_back(-1.0 + 0.4 * i + 0.13 * std::sin(3.0 * i));
      f.push_back(p(x.back(), 0));
    }
    const interpolant s(x, f, k);
    std::vector<double> points;
    // The step is a power of two, so each t is exact and the last of the 89 points is 4.0. Both
    // ends lie beyond the data, where the end pieces are continued.
    for (double t = -1.5; t <= 4.0; t += 0.0625) points.push_back(t);
    // ider = k is included: one derivative past the degree must come out as zero.
    for (int ider = 0; ider <= k; ++ider) {
      const std::vector<double> v = s.eval(points, ider);
      for (std::size_t i = 0; i < points.size(); ++i) {
        const double expected = ider < k ? p(points[i], ider) : 0.0;
        // The bound is absolute for small values and relative for large ones, since the higher
        // derivatives and the points beyond the data give larger numbers.
        EXPECT_NEAR(v[i], expected, 1e-11 * (1 + std::fabs(expected)))
            << "order " << k << ", derivative " << ider << " at " << points[i];
      }
    }
  }
  EXPECT_EQ(output_, "");
}

TEST_F(BsplineInterpTest, ValuesAtTheDataAbscissaeAreTheData) {
  std::vector<double> x, f;
  for (int i = 0; i < 40; ++i) {
    // Each gap is 7 percent wider than the one before, from 0.07 up to about 0.9, with the last
    // abscissa near 13.
    x.push_back(std::pow(1.07, i) - 1.0);
    // Raising every third ordinate by 0.5 makes the data jagged, so agreement at the abscissae
    // cannot come from the data being smooth.
    f.push_back(std::sin(2.0 * x.back()) * std::exp(-0.05 * x.back()) + (i % 3 == 0 ? 0.5 : 0.0));
  }
  for (int k = 2; k <= 6; ++k) {
    const interpolant s(x, f, k);
    // x can serve as the evaluation points because it is strictly increasing, which DB21GD
    // demands.
    const std::vector<double> v = s.eval(x, 0);
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(v[i], f[i], 2e-14) << "order " << k << ", point " << i;
  }
  EXPECT_EQ(output_, "");
}

TEST_F(BsplineInterpTest, EqualAbscissaeAreReportedWithTheirPositions) {
  std::vector<double> knots(7), xsrt(4);
  std::vector<int> iperm(4);
  // In increasing data the first equal pair is found in place: fatal.
  const std::vector<double> rising = {1, 2, 2, 3};
  outcome r = below_caller([&] { DB2NAK(4, rising.data(), 3, knots.data(), xsrt.data(), iperm.data()); });
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.code, 4);
  EXPECT_TRUE(
      printed("Points in the data point abscissas array, XDATA, must be distinct, but XDATA(2) = XDATA(3) = "
              "2.000000000000000D+00."))
      << output_;

  // Otherwise after sorting: terminal, naming the positions in XDATA.
  const std::vector<double> falling = {3, 2, 2, 1};
  EXPECT_TRUE(as_program([&] { DB2NAK(4, falling.data(), 3, knots.data(), xsrt.data(), iperm.data()); }));
  // The same fault has a different code and severity on this path: 5 and terminal here, 4 and
  // fatal for increasing data.
  EXPECT_TRUE(printed("TERMINAL ERROR 5 from DB2NAK."));
  // Either order of the two positions is accepted, because equal keys may leave the sort in either
  // order.
  EXPECT_TRUE(printed("but XDATA(2) = XDATA(3) = 2.000000000000000D+00.") ||
              printed("but XDATA(3) = XDATA(2) = 2.000000000000000D+00."))
      << output_;

  // DB2INT finds them after its own sort.
  const std::vector<double> f = {1, 1, 1, 1};
  // Valid knots for four points and order 3, with the right end 3.1 beyond the largest abscissa,
  // so the equal pair is what stops the call.
  const std::vector<double> good_knots = {0, 0, 0, 1.5, 3.1, 3.1, 3.1};
  // The first work array holds (5 KORDER - 2) NDATA values, here (15 - 2) * 4.
  std::vector<double> coef(4, 0.0), wk1(13 * 4), wk2(4), wk3(4);
  std::vector<int> iwk(4);
  // The equal values stand at positions 2 and 4, apart from each other; sorting brings them
  // together, and the report must still give the positions in the unsorted array.
  const std::vector<double> repeated = {0, 3, 1, 3};
  r = below_caller([&] {
    DB2INT(4, repeated.data(), f.data(), 3, good_knots.data(), coef.data(), wk1.data(), wk2.data(),
           wk3.data(), iwk.data());
  });
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(printed("but XDATA(2) = XDATA(4) = 3.000000000000000D+00.") ||
              printed("but XDATA(4) = XDATA(2) = 3.000000000000000D+00."))
      << output_;
  // The coefficients keep their initial zeros when the call fails.
  EXPECT_EQ(coef, std::vector<double>(4, 0.0));
}

TEST_F(BsplineInterpTest, OrderAndCountAreBothChecked) {
  std::vector<double> x = {1}, knots(2), xsrt(1);
  std::vector<int> iperm(1);
  // One call breaks both rules, order 1 < 2 and count 0 < order 1, so both messages must appear; a
  // check that stopped at the first would lose the second.
  EXPECT_TRUE(as_program([&] { DB2NAK(0, x.data(), 1, knots.data(), xsrt.data(), iperm.data()); }));
  EXPECT_TRUE(
      printed("TERMINAL ERROR 1 from DB2NAK.  The order of the spline must be at least 2 while KORDER = 1 is "
              "given."))
      << output_;
  EXPECT_TRUE(
      printed("TERMINAL ERROR 2 from DB2NAK.  The number of data points must be at least as large as the "
              "order of the spline while NDATA = 0 and KORDER = 1 are given."))
      << output_;
}

TEST_F(BsplineInterpTest, BadKnotsAndDataOutsideTheirSupportAreFatal) {
  // Six abscissae 0..5 with order 4 and knots that break one condition
  // each; the message names the values in single precision.
  const std::vector<double> x0 = {0, 1, 2, 3, 4, 5};
  const std::vector<double> shifted = {-1, 1, 2, 3, 4, 5};
  // The right end that DB2NAK would choose for a last abscissa of 5. It lies just above 5, so rows
  // using it do not also break the condition at the right end.
  const double e = 5.0 * (1 + 100 * DBL_EPSILON);
  // In each of the last three rows a single abscissa is out of place: -1 lies left of XKNOT(1) =
  // 0, the second abscissa 1 is past XKNOT(6) = 0.7, and 5 is past XKNOT(10) = 4.5. The others
  // stay within their supports, so the position in the message is determined.
  struct row {
    const char* name;
    std::vector<double> x;
    std::vector<double> knots;
    int code;
    const char* message;
  } rows[] = {
      {"knot repeated five times",
       x0,
       {0, 0, 0, 0, 0, 3, e, e, e, e},
       4,
       "The knots XKNOT(1) through XKNOT(5) are all equal to 0.000000000000000D+00.  The multiplicity of the "
       "knots "
       "must not exceed KORDER = 4."},
      {"decreasing knots",
       x0,
       {0, 0, 0, 0, 3, 2, e, e, e, e},
       5,
       "The knot XKNOT(5) = 3.000000000000000D+00 and XKNOT(6) = 2.000000000000000D+00.  The knots must be "
       "nondecreasing."},
      {"first abscissa left of the knots",
       shifted,
       {0, 0, 0, 0, 2, 3, e, e, e, e},
       17,
       "The smallest element in XDATA must be greater than or equal to XKNOT(1) and less than "
       "XKNOT(1+KORDER) while "
       "XDATA(1) = -1.000000E+00, XKNOT(1) = 0.000000E+00, XKNOT(5) = 2.000000E+00 are given. This causes "
       "the "
       "interpolation matrix to be singular."},
      {"second abscissa right of its support",
       x0,
       {0, 0, 0, 0, 0.5, 0.7, e, e, e, e},
       15,
       "The Ith smallest element (I=2) in XDATA must be in the interval (XKNOT(I),XKNOT(I+KORDER)) while "
       "XDATA(2) = "
       "1.000000E+00, XKNOT(2) = 0.000000E+00, XKNOT(6) = 7.000000E-01 are given.  This causes the "
       "interpolation "
       "matrix to be singular."},
      {"last abscissa right of the knots",
       x0,
       {0, 0, 0, 0, 2, 3, 4.5, 4.5, 4.5, 4.5},
       16,
       "The largest element in XDATA must be greater than XKNOT(NDATA) and less than or equal to "
       "XKNOT(NDATA+KORDER) while XDATA(NDATA) = 5.000000E+00, XKNOT(NDATA) = 3.000000E+00, XKNOT(10) = "
       "4.500000E+00 are given."},
  };
  for (const row& c : rows) {
    std::vector<double> f(6, 1.0), coef(6, 0.0), wk1(18 * 6), wk2(6), wk3(6);
    std::vector<int> iwk(6);
    const outcome r = below_caller([&] {
      DB2INT(6, c.x.data(), f.data(), 4, c.knots.data(), coef.data(), wk1.data(), wk2.data(), wk3.data(),
             iwk.data());
    });
    EXPECT_EQ(r.type, 4) << c.name;
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_TRUE(printed(c.message)) << c.name << "\n" << output_;
    // With all ordinates 1 a completed solve would give coefficients of 1, since B-splines sum to
    // one; zeros show that nothing was stored.
    EXPECT_EQ(coef, std::vector<double>(6, 0.0)) << c.name;
  }
}

TEST_F(BsplineInterpTest, FastWayGivesThePlainCoefficientsAndWorkArraysBitForBit) {
  // Not-a-knot knots and knots of our own (so that the search for each
  // row's interval moves by different steps), every order, data of any
  // spacing, and ordinates now and then a NaN or an infinity; the
  // coefficients and every work array the same on every way, also when the
  // solve fails.
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    // Orders 1 to 6 in turn, 50 trials each.
    const int k = 1 + trial % 6;
    const int n = k + static_cast<int>(rng() % 40);
    std::vector<double> x(n), f(n);
    double v = 0.0;
    for (int i = 0; i < n; ++i) {
      // Each step is positive, from 0.1 / 16 up to less than 1.1 * 8, so the abscissae are
      // distinct and no trial ends early on an equal pair.
      v += std::ldexp(0.1 + unit(rng), static_cast<int>(rng() % 8) - 4);
      x[i] = v;
      f[i] = std::sin(x[i]) + unit(rng);
    }
    // Every fifth trial gets one special ordinate, alternately a NaN and an infinity.
    if (trial % 5 == 0)
      f[rng() % n] = trial % 10 == 0 ? std::nan("") : std::numeric_limits<double>::infinity();
    // The ordinates stay where they are, so the pairing changes; that does no harm, as the ways
    // are compared with each other and not with a function.
    std::shuffle(x.begin(), x.end(), rng);
    std::vector<double> knots;
    // DB2NAK rejects order 1, so that order takes the other branch, as does every fourth trial.
    // The knots are made once per trial, before the loop over the ways, so all ways get the same
    // ones.
    if (k >= 2 && trial % 4 != 1) {
      knots = not_a_knot_knots(x, k);
    } else {
      // Knots at midpoints of the sorted data (1-based: (s(j + (k-1)/2) +
      // s(j + (k+1)/2)) / 2 for j = 1..n-k), the ends widened.
      std::vector<double> s = x;
      std::sort(s.begin(), s.end());
      knots.assign(n + k, 0.0);
      for (int i = 0; i < k; ++i) {
        knots[i] = s.front() - 1.0;
        knots[n + i] = s.back() + 1.0;
      }
      // For k = 4 and j = 1 this sets knots[4] to the midpoint of s[1] and s[2]; for k = 5 it sets
      // knots[5] from s[2] and s[3]. With n = k there is no interior knot and the loop does not
      // run.
      for (int j = 1; j <= n - k; ++j)
        knots[k + j - 1] = 0.5 * (s[j + (k - 1) / 2 - 1] + s[j + (k + 1) / 2 - 1]);
    }
    // Compared as integers, because as doubles a NaN differs from itself and the two signed zeros
    // are equal.
    std::vector<std::uint64_t> bits[library_ways];
    std::string outputs[library_ways];
    for (int way = 0; way < library_ways; ++way) {
      // Fresh arrays with the same fill for every way: an element that one way writes and another
      // leaves alone shows up as a difference.
      std::vector<double> coef(n, 5.0), wk1((5 * k - 2) * n, 5.0), wk2(n, 5.0), wk3(n, 5.0);
      std::vector<int> iwk(n, 5);
      take_way(way);
      below_caller([&] {
        DB2INT(n, x.data(), f.data(), k, knots.data(), coef.data(), wk1.data(), wk2.data(), wk3.data(),
               iwk.data());
      });
      // Back to the fast way before the next trial builds its knots, and before an assertion can
      // leave the test.
      take_way(fast_way);
      for (const auto* w : {&coef, &wk1, &wk2, &wk3}) {
        for (const double d : *w) bits[way].push_back(std::bit_cast<std::uint64_t>(d));
      }
      for (const int i : iwk) bits[way].push_back(static_cast<std::uint64_t>(i));
      outputs[way] = output_;
    }
    // The plain way is the reference. The assertions stop at the first mismatch and name the trial
    // and order that reproduce it.
    for (int way = 0; way < plain_way; ++way) {
      ASSERT_EQ(bits[way], bits[plain_way]) << "way " << way << ", trial " << trial << ", KORDER " << k;
      ASSERT_EQ(outputs[way], outputs[plain_way]) << "way " << way << ", trial " << trial;
    }
  }
}

// LEFT counts from 1 and satisfies t(LEFT) <= x < t(LEFT + 1). biatx[r] is the value of B-spline
// number LEFT - JHIGH + 1 + r, and the values in each row sum to 1. For the hats, x = 1.25 lies in
// [1, 2): the falling hat gives 2 - 1.25 = 0.75 and the rising one 1.25 - 1 = 0.25. At a simple
// knot the last value is 0, because that function only starts there.
TEST_F(BsplineInterpTest, BasisFunctionValuesByHand) {
  struct row {
    const char* name;
    std::vector<double> t;
    int jhigh;
    double x;
    int left;
    std::vector<double> expected;
  } rows[] = {
      {"linear hats", {0, 1, 2}, 2, 1.25, 2, {0.75, 0.25}},
      {"uniform quadratic at a knot", {0, 1, 2, 3, 4, 5}, 3, 2.0, 3, {0.5, 0.5, 0.0}},
      {"uniform cubic at a knot", {0, 1, 2, 3, 4, 5, 6, 7}, 4, 3.0, 4, {1.0 / 6, 2.0 / 3, 1.0 / 6, 0.0}},
      {"cubic Bernstein at 1/2", {0, 0, 0, 0, 1, 1, 1, 1}, 4, 0.5, 4, {0.125, 0.375, 0.375, 0.125}},
  };
  for (const row& c : rows) {
    std::vector<double> biatx(c.jhigh), deltar(c.jhigh), deltal(c.jhigh);
    basis_function_values(c.t.data(), c.jhigh, c.x, c.left, biatx.data(), deltar.data(), deltal.data());
    // Values such as 1/6 are not representable, hence a small tolerance instead of equality.
    for (int r = 0; r < c.jhigh; ++r)
      EXPECT_NEAR(biatx[r], c.expected[r], 2 * DBL_EPSILON) << c.name << " " << r;
  }
}

}  // namespace
}  // namespace splinelib
