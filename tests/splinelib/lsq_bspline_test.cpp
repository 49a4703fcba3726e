// Least-squares B-splines (types 10 to 15): the rules for the number of
// coefficients and the knots by hand, polynomials below the order kept by
// both fits, the variable-knot fit never worse than the fixed-knot fit on
// the same data (and much better where the data turn sharply), its result
// being the least-squares fit on its own knots, clustered abscissae (a
// sound fit or a rank error, against numpy and scipy), and the errors
// posted.
#include "splinelib/lsq_bspline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "library_run.hpp"
#include "splinelib/facade.hpp"
#include "splinelib/kernels.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;

struct lsq_reference {
  int korder;
  std::vector<double> knots, coef, value;
};

#include "lsq_clustered_reference.inc"

// Adds a single score to the fixture so that fits of different types can be ranked on the same
// data.
class LsqBsplineTest : public LibraryTest {
 protected:
  // Residual sum of squares of a facade fit, from its values at the data.
  double residual(const std::vector<double>& x, const std::vector<double>& f, int itype) {
    // fit evaluates at x itself and answers in the order of x, so v[i] belongs to f[i] even for
    // unsorted data. A position the call leaves alone reads 99 and inflates the sum instead of
    // passing as a good fit.
    const std::vector<double> v = fit(x, f, itype, 0, x);
    double rss = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) rss += (v[i] - f[i]) * (v[i] - f[i]);
    return rss;
  }
};

TEST_F(LsqBsplineTest, CoefficientCountAndKnotsFollowTheirRules) {
  // The four expected counts agree with the larger of K and N / 4 in integer division: 101 / 4
  // gives 25 and 15 / 4 gives 3, while 4 / 4 = 1 is raised to the order, 2 or 4.
  EXPECT_EQ(lsq_coefficient_count(4, 2), 2);
  EXPECT_EQ(lsq_coefficient_count(4, 4), 4);
  EXPECT_EQ(lsq_coefficient_count(15, 3), 3);
  EXPECT_EQ(lsq_coefficient_count(101, 4), 25);

  // 40 abscissae 0..39 given backwards, order 3, 10 coefficients: ranks
  // 1 + round(39 (i - 1) / 9) pick 0, 4, 9, 13, 17, 22, 26, 30, 35, 39; the
  // interior knots are the midpoints of neighbours from the second pair on.
  std::vector<double> x;
  for (int i = 39; i >= 0; --i) x.push_back(i);
  // A spline of order K with NCOEF coefficients has NCOEF + K knots, here 10 + 3; the order 4 case
  // below needs 14.
  std::vector<double> knots(13), wk(60);
  std::vector<int> iwk(40);
  lsq_knots(40, x.data(), 3, 10, knots.data(), wk.data(), iwk.data());
  // The K equal knots at the right end lie a relative 100 DMACH(4) beyond the largest abscissa,
  // not on it. The vectors are compared exactly, so this expression has to round to the same
  // double as the library's.
  const double right = 39.0 * (1.0 * DMACH(4) * 100.0 + 1.0);
  EXPECT_EQ(knots, (std::vector<double>{0, 0, 0, 6.5, 11, 15, 19.5, 24, 28, 32.5, right, right, right}));
  // Even order: the picked abscissae themselves, K/2 left out at each end.
  knots.resize(14);
  lsq_knots(40, x.data(), 4, 10, knots.data(), wk.data(), iwk.data());
  // With K/2 = 2 picks dropped at each end of 0, 4, 9, ..., 30, 35, 39, the six from 9 to 30
  // remain, which is NCOEF - K = 10 - 4 interior knots.
  EXPECT_EQ(knots, (std::vector<double>{0, 0, 0, 0, 9, 13, 17, 22, 26, 30, right, right, right, right}));
  EXPECT_EQ(output_, "");
}

TEST_F(LsqBsplineTest, PolynomialsBelowTheOrderAreKept) {
  // Clustered, unsorted abscissae; degree K - 1 for order K; values and
  // derivatives at points inside and outside the data.
  const std::vector<double> c = {0.7, -1.1, 0.4, 0.15};
  std::vector<double> x;
  // 37 is prime to 90, so 37 i mod 90 takes each of 0 to 89 once, in scattered order. Residues
  // below 60 give 0 to 0.59 in steps of 0.01, the others 0.6 to 3.5 in steps of 0.1.
  for (int i = 0; i < 90; ++i)
    x.push_back(std::fmod(37.0 * i, 90.0) < 60 ? 0.01 * std::fmod(37.0 * i, 90.0)
                                               : 0.6 + 0.1 * (std::fmod(37.0 * i, 90.0) - 60));
  const std::vector<double> xvec = {-0.3, 0.05, 0.61, 1.7, 3.4, 3.9};
  for (int itype = 10; itype <= 15; ++itype) {
    // Types 10 to 12 are the fixed-knot fits of orders 2 to 4, types 13 to 15 the variable-knot
    // fits of the same orders.
    const int k = itype <= 12 ? itype - 8 : itype - 11;
    // Exact IDER-th derivative of the polynomial with the first k coefficients. For k = 4 and ider
    // = 2 the terms are 0.4 * 2 and 0.15 * 3 * 2 v, so 0.8 + 0.9 v. Starting at j = ider keeps the
    // exponent from going negative and gives 0 once ider reaches k.
    auto p = [&](double v, int ider) {
      double sum = 0.0;
      for (int j = ider; j < k; ++j) {
        double term = c[j];
        for (int d = 0; d < ider; ++d) term *= j - d;
        sum += term * std::pow(v, j - ider);
      }
      return sum;
    };
    std::vector<double> f;
    for (const double v : x) f.push_back(p(v, 0));
    for (int ider = 0; ider <= 3; ++ider) {
      const std::vector<double> v = fit(x, f, itype, ider, xvec);
      for (std::size_t i = 0; i < xvec.size(); ++i) {
        // A polynomial of degree K - 1 is itself a spline of order K on whatever knots are chosen,
        // so the expected values need no knowledge of where the variable knots end up.
        EXPECT_NEAR(v[i], p(xvec[i], ider), 1e-10)
            << "ITYPE " << itype << ", IDER " << ider << " at " << xvec[i];
      }
    }
  }
  EXPECT_EQ(output_, "");
}

TEST_F(LsqBsplineTest, VariableKnotsNeverFitWorseThanFixedKnots) {
  // One generator feeds both the noise and the shuffles, so adding, removing or reordering a set
  // changes the random data of those after it.
  std::mt19937_64 rng(15);
  std::normal_distribution<double> noise(0.0, 1.0);
  struct data {
    std::string name;
    std::vector<double> x, f;
    double gain;  // the least improvement expected (1 = none required)
  };
  std::vector<data> sets;
  auto add = [&](const std::string& name, int n, auto abscissa, auto ordinate, double gain) {
    data d{name, {}, {}, gain};
    for (int i = 0; i < n; ++i) {
      d.x.push_back(abscissa(i, n));
      d.f.push_back(ordinate(d.x.back()));
    }
    std::shuffle(d.x.begin(), d.x.end(), rng);  // the pairs are rebuilt below
    // Only x was shuffled, so each ordinate is computed again for its new place; a noisy ordinate
    // draws fresh noise here.
    for (std::size_t i = 0; i < d.x.size(); ++i) d.f[i] = ordinate(d.x[i]);
    sets.push_back(d);
  };
  // Midpoints of n equal cells of [0, 10]; n = 5 gives 1, 3, 5, 7, 9.
  auto even = [](int i, int n) { return 10.0 * (i + 0.5) / n; };
  add(
      "steep", 400, even, [](double v) { return std::atan(20.0 * (v - 3.0)); }, 100.0);
  add(
      "smooth", 300, even, [](double v) { return std::sin(v); }, 1.0);
  add(
      "noisy", 500, even, [&](double v) { return std::sin(v) + 0.02 * noise(rng); }, 1.0);
  add(
      "clustered", 300,
      [](int i, int n) {
        // The cube crowds the points towards 0: for n = 300 the first is about 5e-8, while the
        // last gaps are near 0.1.
        const double t = (i + 0.5) / n;
        return 10.0 * t * t * t;
      },
      [](double v) { return std::exp(-v) * std::cos(3.0 * v); }, 1.0);
  add(
      "fewest", 5, even, [](double v) { return std::fabs(v - 4.0); }, 1.0);
  add(
      "large", 100000, even, [&](double v) { return std::tanh(5.0 * (v - 6.0)) + 0.01 * noise(rng); }, 1.0);
  for (const data& d : sets) {
    for (int k = 2; k <= 4; ++k) {
      // The smallest set has 5 points, just enough for order 4, so the sets above are all fitted
      // at every order.
      if (static_cast<int>(d.x.size()) < k + 1) continue;
      const double fixed = residual(d.x, d.f, 8 + k);
      const double variable = residual(d.x, d.f, 11 + k);
      EXPECT_LE(variable, fixed * (1.0 + 1e-12)) << d.name << ", order " << k;
      // For "steep" the variable-knot residual may be at most a hundredth of the fixed-knot one.
      EXPECT_LE(variable * d.gain, fixed) << d.name << ", order " << k;
    }
  }
  EXPECT_EQ(output_, "");
}

TEST_F(LsqBsplineTest, VariableKnotFitIsTheLeastSquaresFitOnItsKnots) {
  const int n = 200, k = 4, m = lsq_coefficient_count(n, k);
  std::vector<double> x, f;
  for (int i = 0; i < n; ++i) {
    // 71 is prime to 200, so x runs through 0, 0.05, ..., 9.95 once each in scattered order. The
    // ordinates form a narrow peak at 4 that falls to half its height within 0.2.
    x.push_back(std::fmod(71.0 * i, n) / 20.0);
    f.push_back(1.0 / (1.0 + 25.0 * (x.back() - 4.0) * (x.back() - 4.0)));
  }
  std::vector<double> knots(m + k), start(m + k), coef(m), again(m), wk(2 * n + (2 * k + 8) * m + 5 * k + 5);
  std::vector<int> iwk(n);
  lsq_knots(n, x.data(), k, m, knots.data(), wk.data(), iwk.data());
  // DB2VLS takes its starting knots in the array it returns the final ones in, so a copy is kept
  // for the fixed-knot fit and for the comparison below.
  start = knots;
  double rss = 0.0, fixed = 0.0, check = 0.0;
  DB2LSQ(n, x.data(), f.data(), k, m, start.data(), again.data(), fixed, wk.data(), iwk.data());
  DB2VLS(n, x.data(), f.data(), k, m, knots.data(), coef.data(), rss, wk.data(), iwk.data());
  // Had the knots not moved, the refit below would say nothing about the variable-knot search.
  EXPECT_NE(knots, start);
  EXPECT_LT(rss, 0.1 * fixed);
  DB2LSQ(n, x.data(), f.data(), k, m, knots.data(), again.data(), check, wk.data(), iwk.data());
  // Coefficients and residual must match exactly, without a tolerance: what DB2VLS returns has to
  // equal, to the last bit, what DB2LSQ computes on the final knots.
  EXPECT_EQ(again, coef);
  EXPECT_EQ(check, rss);
  EXPECT_EQ(output_, "");
}

// Clustered abscissae, 1e-12 apart, beside gaps: for each order the
// fixed-knot and the variable-knot fit either both post the rank error of
// the row (the data do not determine the spline on the starting knots), or
// the variable-knot fit is no worse than the fixed-knot one by the residual,
// better by the row's gain, and stays within the data's range widened by a
// quarter of it, at the data and between them.
TEST_F(LsqBsplineTest, ClusteredDataGiveSoundVariableKnotFitsOrARankError) {
  // count abscissae at, at + step, ... added to x.
  auto cluster = [](std::vector<double> x, double at, double step, int count) {
    for (int i = 0; i < count; ++i) x.push_back(at + step * i);
    return x;
  };
  struct row {
    const char* name;
    std::vector<double> x;
    double steepness;  // of the ordinates atan(steepness (x - 0.4))
    int code[3];       // orders 2, 3, 4: the error code expected, 0 for none
    double gain[3];    // the least improvement of the variable-knot fit
  } rows[] = {
      {"ten 1e-12 apart and one at 1", cluster({1.0}, 0.0, 1e-12, 10), 10, {0, 0, 8}, {1, 1, 1}},
      {"clusters at both ends",
       cluster(cluster({1.0 / 6, 2.0 / 6, 0.5, 4.0 / 6, 5.0 / 6}, 0.0, 1e-12, 10), 1.0, -1e-12, 10),
       10,
       {0, 0, 0},
       {1, 1, 1}},
      {"a cluster in the middle",
       cluster({0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}, 0.5 + 1e-12, 1e-12, 9),
       10,
       {0, 0, 0},
       {1, 1, 1}},
      // The redistribution must not pick the cluster twice across the gap.
      {"a cluster beside a gap",
       cluster(cluster({}, 0.1, 0.1, 10), 0.0, 1e-12, 30),
       10,
       {0, 0, 0},
       {100, 1000, 1000}},
      // A redistribution that swings through the gaps is not kept.
      {"a cluster between sparse points",
       cluster({0, 0.05, 0.1, 0.25, 0.45, 0.5, 0.75, 0.9, 1}, 0.3, 1e-12, 30),
       20,
       {0, 0, 0},
       {1, 1, 1}},
  };
  for (const row& c : rows) {
    std::vector<double> f;
    for (const double v : c.x) f.push_back(std::atan(c.steepness * (v - 0.4)));
    const auto [xmin, xmax] = std::minmax_element(c.x.begin(), c.x.end());
    const auto [fmin, fmax] = std::minmax_element(f.begin(), f.end());
    const double margin = 0.25 * (*fmax - *fmin);
    std::vector<double> grid;
    for (int j = 0; j < 400; ++j) grid.push_back(*xmin + (*xmax - *xmin) * (j + 0.5) / 400);
    for (int k = 2; k <= 4; ++k) {
      SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(k));
      const int code = c.code[k - 2];
      if (code != 0) {
        for (const int itype : {8 + k, 11 + k}) {
          const outcome r = below_caller([&] { fit(c.x, f, itype, 0, grid); });
          EXPECT_EQ(r.type, 4) << "ITYPE " << itype;
          EXPECT_EQ(r.code, code) << "ITYPE " << itype;
          EXPECT_TRUE(
              printed("ERROR 8 from TEST.  The least-squares system is rank deficient to working "
                      "precision: an estimate of the reciprocal of the L1 condition number"))
              << output_;
        }
        output_.clear();
        continue;
      }
      const double fixed = residual(c.x, f, 8 + k);
      const double variable = residual(c.x, f, 11 + k);
      EXPECT_LE(variable, fixed * (1.0 + 1e-12) + 1e-30);
      EXPECT_LE(variable * c.gain[k - 2], fixed + 1e-30);
      for (const std::vector<double>* at : {&std::as_const(grid), &c.x}) {
        for (const double v : fit(c.x, f, 11 + k, 0, *at)) {
          EXPECT_GE(v, *fmin - margin);
          EXPECT_LE(v, *fmax + margin);
        }
      }
      EXPECT_EQ(output_, "");
    }
  }
}

// The rank errors agree with the singular values of the observation matrix
// (numpy): ten abscissae 1e-12 apart and one at 1 leave a system rank
// deficient to working precision for order 4 only, without a small diagonal
// element in its triangular factor. And the variable-knot fit beside the
// gap keeps no knot inside the cluster and is the least-squares fit on its
// knots (numpy's lstsq on the B-spline values of scipy's design_matrix).
TEST_F(LsqBsplineTest, ClusteredFitsAgreeWithNumpy) {
  std::vector<double> x, f;
  for (int i = 0; i < 10; ++i) x.push_back(1e-12 * i);
  x.push_back(1.0);
  for (const double v : x) f.push_back(std::exp(v));
  for (int k = 2; k <= 4; ++k) {
    const bool deficient = eleven_points_singular_ratio[k - 2] <= DMACH(4);
    EXPECT_EQ(deficient, k == 4);
    const outcome r = below_caller([&] { fit(x, f, 8 + k, 0, {0.5}); });
    EXPECT_EQ(r.code, deficient ? 8 : 0) << "order " << k;
  }
  output_.clear();

  x.clear();
  f.clear();
  for (int i = 0; i < 30; ++i) x.push_back(1e-12 * i);
  for (int i = 1; i <= 10; ++i) x.push_back(0.1 * i);
  std::reverse(x.begin(), x.end());
  for (const double v : x) f.push_back(std::atan(10.0 * (v - 0.4)));
  const int n = static_cast<int>(x.size());
  for (const lsq_reference& ref : cluster_gap_fits) {
    const int k = ref.korder, m = lsq_coefficient_count(n, k);
    SCOPED_TRACE("order " + std::to_string(k));
    std::vector<double> knots(m + k), coef(m), wk(2 * n + (2 * k + 8) * m + 5 * k + 5);
    std::vector<int> iwk(n);
    double rss = 0.0;
    lsq_knots(n, x.data(), k, m, knots.data(), wk.data(), iwk.data());
    DB2VLS(n, x.data(), f.data(), k, m, knots.data(), coef.data(), rss, wk.data(), iwk.data());
    EXPECT_EQ(knots, ref.knots);
    for (int j = 0; j < m; ++j) EXPECT_NEAR(coef[j], ref.coef[j], 1e-13) << "coefficient " << j + 1;
    const std::vector<double> points(std::begin(cluster_gap_points), std::end(cluster_gap_points));
    const std::vector<double> value = fit(x, f, 11 + k, 0, points);
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(value[i], ref.value[i], 1e-13) << points[i];
  }
  EXPECT_EQ(output_, "");
}

TEST_F(LsqBsplineTest, ErrorsAreThoseOfTheRoutines) {
  const std::vector<double> x = {0, 1, 2, 3}, f = {1, 0, 1, 0};
  std::vector<double> coef(4, 7.0), wk(100);
  std::vector<int> iwk(4);
  double rss = 7.0;

  // The argument checks are all made.
  const std::vector<double> knots = {0, 0, 3, 3};
  EXPECT_TRUE(as_program(
      [&] { DB2LSQ(2, x.data(), f.data(), 0, -1, knots.data(), coef.data(), rss, wk.data(), iwk.data()); }));
  EXPECT_TRUE(
      printed("ERROR 1 from DB2LSQ.  The order of the spline must be at least 1 while KORDER = 0 is given."))
      << output_;
  EXPECT_TRUE(
      printed("ERROR 2 from DB2LSQ.  The number of coefficients must be at least as large as the order of "
              "the spline while NCOEF = -1 and KORDER = 0 are given."))
      << output_;
  EXPECT_TRUE(as_program(
      [&] { DB2VLS(2, x.data(), f.data(), 1, 3, coef.data(), coef.data(), rss, wk.data(), iwk.data()); }));
  EXPECT_TRUE(
      printed("ERROR 1 from DB2VLS.  The order of the spline must be at least 2 while KORDER = 1 is given."))
      << output_;
  EXPECT_TRUE(
      printed("ERROR 3 from DB2VLS.  The number of data points must be at least as large as the number of "
              "coefficients while NDATA = 2 and NCOEF = 3 are given."))
      << output_;

  // Fatal errors on the data against the knots; nothing is written.
  struct row {
    int ndata, korder, ncoef, code;
    std::vector<double> x, knots;
    const char* message;
  } rows[] = {
      {4,
       2,
       3,
       4,
       {0, 2, 1, 2},
       {0, 0, 1, 3, 3},
       "Points in the data point abscissas array, XDATA, must be distinct, but XDATA(2) = XDATA(4) = "
       "2.000000000000000D+00."},
      {4,
       2,
       3,
       5,
       {0, 1, 2, 3.5},
       {0, 0, 1, 3, 3},
       "The abscissa XDATA(4) = 3.500000000000000D+00 lies outside the interval from XKNOT(2) = "
       "0.000000000000000D+00 to XKNOT(4) = 3.000000000000000D+00 on which the spline is fitted."},
      {4,
       2,
       4,
       6,
       {0, 1, 2, 3},
       {0, 0, 0.5, 0.6, 3, 3},
       "Too few distinct abscissae lie inside the knot intervals for NCOEF = 4 coefficients: B-spline 2, "
       "supported on XKNOT(2) to XKNOT(4), has no abscissa of its own.  The least-squares system is rank "
       "deficient."},
      {3,
       2,
       3,
       7,
       {0, 1e-17, 2},
       {0, 0, 1, 2, 2},
       "The least-squares system is rank deficient to working precision: diagonal element 2 of its "
       "triangular "
       "factor is"},
  };
  for (const row& c : rows) {
    std::fill(coef.begin(), coef.end(), 7.0);
    const outcome r = below_caller([&] {
      DB2LSQ(c.ndata, c.x.data(), f.data(), c.korder, c.ncoef, c.knots.data(), coef.data(), rss, wk.data(),
             iwk.data());
    });
    EXPECT_EQ(r.type, 4) << c.message;
    EXPECT_EQ(r.code, c.code) << c.message;
    EXPECT_TRUE(
        printed(std::string("FATAL    ERROR ") + std::to_string(c.code) + " from TEST.  " + c.message))
        << output_;
    EXPECT_EQ(coef, std::vector<double>(4, 7.0));
    EXPECT_EQ(rss, 7.0);
  }

  // A rank deficiency that no diagonal element shows: a cubic on ten
  // abscissae 1e-12 apart and one at 1.
  std::vector<double> xc, fc;
  for (int i = 0; i < 10; ++i) xc.push_back(1e-12 * i);
  xc.push_back(1.0);
  for (const double v : xc) fc.push_back(std::exp(v));
  const double right = 1.0 * DMACH(4) * 100.0 + 1.0;
  const std::vector<double> cubic = {0, 0, 0, 0, right, right, right, right};
  std::fill(coef.begin(), coef.end(), 7.0);
  std::vector<int> iwkc(11);
  const outcome r = below_caller([&] {
    DB2LSQ(11, xc.data(), fc.data(), 4, 4, cubic.data(), coef.data(), rss, wk.data(), iwkc.data());
  });
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.code, 8);
  EXPECT_TRUE(
      printed("FATAL    ERROR 8 from TEST.  The least-squares system is rank deficient to working "
              "precision: an estimate of the reciprocal of the L1 condition number of its "
              "triangular factor is RCOND = "))
      << output_;
  EXPECT_TRUE(printed("The data do not determine the spline on these knots.")) << output_;
  EXPECT_EQ(coef, std::vector<double>(4, 7.0));
  EXPECT_EQ(rss, 7.0);
}

}  // namespace
}  // namespace splinelib
