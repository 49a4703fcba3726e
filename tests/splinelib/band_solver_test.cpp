// Band solver: pivots, fill-in and multipliers worked out by hand, the
// singular and ill-conditioned reports, refinement, the triangular band
// solve against a multiplication, and solutions against a dense
// elimination in long double written here. The ways of forming the
// residuals (Dekker's products, fused, four rows to a vector) are held bit
// for bit against each other on random systems.
#include "splinelib/band_solver.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library_run.hpp"
#include "splinelib/band_solver_detail.hpp"
#include "splinelib/kernels.hpp"

namespace splinelib {
namespace {

using testing_support::fast_way;
using testing_support::library_ways;
using testing_support::LibraryTest;
using testing_support::plain_way;
using testing_support::take_way;

// A band matrix built from its dense form.
struct band {
  // Column-major band storage with 1-based indices in the style of the library: a holds n columns
  // of lda values each, and lda may exceed the nlca + nuca + 1 rows the band itself needs.
  int n, nlca, nuca, lda;
  std::vector<double> a;

  // Entries of the dense matrix outside the given band are dropped without a word, so a caller has
  // to pass widths that cover its nonzeros or the test solves another matrix.
  band(const std::vector<std::vector<double>>& dense, int lower, int upper, int extra_rows = 0)
      : n(static_cast<int>(dense.size())), nlca(lower), nuca(upper), lda(lower + upper + 1 + extra_rows) {
    // The corners of the band array that belong to no element, and the spare rows, stay zero.
    a.assign(static_cast<std::size_t>(lda) * n, 0.0);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        if (i - j <= nlca && j - i <= nuca) (*this)(i, j) = dense[i - 1][j - 1];
  }
  // Element (i, j) sits in row nuca + i - j of column j - 1, counted from zero. With nuca = 1 and
  // lda = 3, (1,1) is at index 1, (2,1) at 2 and (1,2) at 3. There is no range check: with nlca =
  // 1, asking for (3,1) would also give index 3 and so alias (1,2).
  double& operator()(int i, int j) { return a[(nuca + i - j) + static_cast<std::size_t>(j - 1) * lda]; }
  // The factor needs nlca rows more than the matrix, because row interchanges can push U out to
  // nlca + nuca super-diagonals. One codiagonal on each side gives 4 rows instead of 3.
  int ldfac() const { return 2 * nlca + nuca + 1; }
};

// Dense Gaussian elimination with partial pivoting in long double.
std::vector<double> dense_solve(std::vector<std::vector<double>> m, std::vector<double> b, bool transpose) {
  // The matrix has to be nonsingular, since no pivot is tested for zero before it divides.
  const std::size_t n = b.size();
  std::vector<std::vector<long double>> a(n, std::vector<long double>(n));
  std::vector<long double> x(b.begin(), b.end());
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) a[i][j] = transpose ? m[j][i] : m[i][j];
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    // The strict comparison keeps the upper of two equal candidates, the same choice that
    // EqualCandidatesPivotOnTheUpperRow expects of the band solver.
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    std::swap(a[p], a[k]);
    std::swap(x[p], x[k]);
    for (std::size_t i = k + 1; i < n; ++i) {
      // The multiplier is taken before the row update, because that update starts at column k and
      // overwrites a[i][k].
      const long double l = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= l * a[k][j];
      x[i] -= l * x[k];
    }
  }
  // The test reads k before the decrement, so the body sees n - 1 down to 0 and the unsigned index
  // is never used after wrapping.
  for (std::size_t k = n; k-- > 0;) {
    for (std::size_t j = k + 1; j < n; ++j) x[k] -= a[k][j] * x[j];
    x[k] /= a[k][k];
  }
  // The one rounding to double happens here, after all the arithmetic.
  return std::vector<double>(x.begin(), x.end());
}

// The arrays of the last solve are members so that a test can still inspect them after a call that
// stopped with an error.
class BandSolverTest : public LibraryTest {
 protected:
  // DL2ARB on the band with its own work arrays.
  void solve(band& m, const std::vector<double>& b, int ipath) {
    // The value 99 marks elements that the solver has not written;
    // ZeroPivotIsFatalAndLeavesTheSolutionUntouched relies on it.
    x.assign(m.n, 99.0);
    // Refilling the work arrays before each call also makes entries the solver leaves alone equal
    // from run to run, which the bitwise comparisons of whole arrays need.
    fac.assign(static_cast<std::size_t>(m.ldfac()) * m.n, 0.0);
    ipvt.assign(m.n, 0);
    wk.assign(m.n, 0.0);
    DL2ARB(m.n, m.a.data(), m.lda, m.nlca, m.nuca, b.data(), ipath, x.data(), fac.data(), ipvt.data(),
           wk.data());
  }
  // Reads the factor at a 1-based row and column of its band array, not at a position (i, j) of U.
  // The ldfac given must be the one the factor was made with, here band::ldfac().
  double f(int ldfac, int i, int j) const { return fac[(i - 1) + static_cast<std::size_t>(j - 1) * ldfac]; }

  std::vector<double> x, fac, wk;
  std::vector<int> ipvt;
};

// Everything DL2ARB leaves behind, with the report it printed.
struct solver_result {
  // The order of the members matters: the results are built from a braced list in this order.
  std::vector<std::uint64_t> x, fac;
  std::vector<int> ipvt;
  int type = 0, code = 0;
  bool stopped = false;
  std::string output;
  // The defaulted comparison takes in the printed report too, so two ways that agree in all
  // numbers but word an error differently count as different.
  bool operator==(const solver_result&) const = default;
};

// Comparing bits rather than doubles tells -0.0 from 0.0, and lets a NaN match an identical NaN,
// which a comparison of doubles would never do.
std::vector<std::uint64_t> bit_patterns(const std::vector<double>& v) {
  std::vector<std::uint64_t> b(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) b[i] = std::bit_cast<std::uint64_t>(v[i]);
  return b;
}

// Each random system is solved once in each way the library offers, and the whole outcome, errors
// included, is compared with that of the plain way. The fixed seed makes a failing trial
// repeatable from the number in its message.
TEST_F(BandSolverTest, FastPathsGiveThePlainRoutinesResultsBitForBit) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    // Trials 0, 50, 100 and so on up to 250 use order 3000, the others 1 to 90. As 50 is a
    // multiple of 5, the large systems all have shape 0, with plain random entries.
    const int n = trial % 50 == 0 ? 3000 : 1 + static_cast<int>(rng() % 90);
    // Both widths come out between 0 and 5 and below n, as the argument checks of DL2ARB demand; n
    // = 1 leaves only 0.
    const int nlca = static_cast<int>(rng() % std::min(n, 6));
    const int nuca = static_cast<int>(rng() % std::min(n, 6));
    std::vector<std::vector<double>> dense(n, std::vector<double>(n, 0.0));
    const int shape = trial % 5;
    for (int i = 0; i < n; ++i) {
      // These limits are the band condition i - j <= nlca and j - i <= nuca in 0-based form, cut
      // off at the edges of the matrix.
      for (int j = std::max(0, i - nlca); j <= std::min(n - 1, i + nuca); ++j) {
        double v = unit(rng);
        if (shape == 1 && i == j) v += 3.0;                                    // dominant diagonal
        // The exponent shift runs from -40 to 39, so neighbouring entries can differ by some 24
        // orders of magnitude.
        if (shape == 2) v = std::ldexp(v, static_cast<int>(rng() % 80) - 40);  // wide range
        if (shape == 3 && rng() % 4 == 0) v = 0.0;                             // zeros, singular cases
        // Replaced entries are 0, 1 or 2, which makes equal magnitudes within a column likely. All
        // ways must then break the tie alike, or their IPVT and factors part.
        if (shape == 4 && rng() % 3 == 0) v = static_cast<double>(rng() % 3);  // ties among pivots
        dense[i][j] = v;
      }
    }
    band m(dense, nlca, nuca, static_cast<int>(rng() % 2));
    std::vector<double> b(n);
    for (double& v : b) v = unit(rng);
    // One right-hand side element far above the others, which lie between -1 and 1, takes the
    // solve and the refinement to very large numbers.
    if (trial % 9 == 0) b[rng() % n] = 1e300;
    const int ipath = 1 + static_cast<int>(rng() % 2);

    solver_result with[library_ways];
    for (int way = 0; way < library_ways; ++way) {
      take_way(way);
      // A singular matrix makes the solver stop. below_caller turns that into a field of the
      // outcome, so the loop goes on and the failure itself is compared.
      const outcome r = below_caller([&] { solve(m, b, ipath); });
      // The fast way is put back at once, so that the choice does not outlast this one solve.
      take_way(fast_way);
      with[way] = {bit_patterns(x), bit_patterns(fac), ipvt, r.type, r.code, r.stopped, output_};
    }
    // The plain way is the reference, so a mismatch names the way that departs from it and shows
    // both reports.
    for (int way = 0; way < plain_way; ++way) {
      ASSERT_TRUE(with[way] == with[plain_way])
          << "way " << way << ", trial " << trial << ", N " << n << ", NLCA " << nlca << ", NUCA " << nuca
          << ", IPATH " << ipath << "\n"
          << with[way].output << "\n"
          << with[plain_way].output;
    }
  }
}

TEST(BandResidual, EveryWayGivesExtendedDotProductsBitForBit) {
  // Entries on both sides of the scaling thresholds of the exact product,
  // products near the ends of its fused range, overflowing and underflowing
  // products, subnormals, zeros of both signs and infinities, mixed within
  // each group of rows.
  std::mt19937_64 rng(23);
  // Values are drawn from here as they stand or slightly enlarged by pick, so that a threshold is
  // met exactly as well as just beyond.
  const double pool[] = {1.0,
                         -0.75,
                         0.0,
                         -0.0,
                         0x1p-1074,
                         -0x1.8p-1040,
                         4.0092665e-292,
                         4.01e-292,
                         4.00e-292,
                         1.3390779e+300,
                         1.34e300,
                         -1.33e300,
                         0x1p-480,
                         0x1p500,
                         0x1.8p-481,
                         0x1p-20,
                         0x1.fffffffffffffp+1,
                         3.0e-155,
                         -7.0e150,
                         std::numeric_limits<double>::infinity()};
  const auto pick = [&] {
    const double v = pool[rng() % std::size(pool)];
    // The hexadecimal constant is 1/3, so the factor runs from 4/3 down to barely above 1. Zeros
    // and infinity come through unchanged.
    return rng() % 2 ? v : v * (1.0 + 0x1.5555555555555p-2 * std::ldexp(1.0, -static_cast<int>(rng() % 40)));
  };
  // The loop further down runs from way 0 up to this one inclusive, so it relies on the
  // enumeration listing the ways in rising order.
  const int fastest = static_cast<int>(detail::fastest_residual_way());
  for (int trial = 0; trial < 3000; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 40);
    const int nlca = static_cast<int>(rng() % std::min(n, 5));
    const int nuca = static_cast<int>(rng() % std::min(n, 5));
    const int lda = nlca + nuca + 1 + static_cast<int>(rng() % 2);
    // The arrays are filled whole, including the corners and the spare row that belong to no
    // element. A way that read outside the band would therefore pick up a stray value instead of a
    // harmless zero.
    std::vector<double> a(static_cast<std::size_t>(lda) * n), b(n), x(n);
    // Mostly ordinary values, so that whole groups of rows stay fused.
    const int extreme = static_cast<int>(rng() % 6);
    // For extreme = 0 no value comes from the pool and all lie between 1 and 1.5; for extreme = 5
    // about five in six come from it.
    const auto value = [&] {
      return static_cast<int>(rng() % 6) < extreme ? pick() : 1.0 + 0.5 * (rng() % 1000) / 999.0;
    };
    for (double& v : a) v = value();
    for (double& v : b) v = value();
    for (double& v : x) v = value();
    if (trial % 4 == 0) {
      // Products with full significands on both sides of 2^-960 and down in
      // the subnormals, where the error terms of the two ways of forming
      // them differ unless each lane takes its own way.
      const auto tiny = [&](int low) {
        return std::ldexp(1.0 + (rng() >> 11) * 0x1p-53, low - static_cast<int>(rng() % 60)) *
               (rng() % 2 ? 1 : -1);
      };
      for (double& v : a) v = tiny(-470);
      for (double& v : x) v = tiny(-490);
      for (double& v : b) v = tiny(-1000);
    }
    const int ipath = 1 + trial % 2;
    std::vector<double> expected(n);
    // The expected residual is formed one row at a time from the definition. For IPATH = 2 row i
    // of the transpose is column i of A, so the two widths trade places.
    for (int i = 1; i <= n; ++i) {
      const int lower = ipath == 1 ? nlca : nuca;
      const int upper = ipath == 1 ? nuca : nlca;
      // The row is clipped at both ends of the matrix. For i = 1 it starts on the diagonal and has
      // at most upper + 1 elements.
      const int first = std::max(1, i - lower);
      const int count = std::min(n, i + upper) - first + 1;
      // Along a row of A each step goes one column right and one band row up, hence the stride lda
      // - 1. With one codiagonal on each side and lda = 3, row 2 lies at indices 2, 4 and 6, while
      // column 2, used for the transpose, lies at 3, 4 and 5.
      const double* row = ipath == 1 ? &a[(nuca + i - first) + static_cast<std::size_t>(first - 1) * lda]
                                     : &a[(nuca + first - i) + static_cast<std::size_t>(i - 1) * lda];
      // Starting the sum at -b makes this op(A) x - b, so the order and sign of the terms are part
      // of what the ways must reproduce.
      expected[i - 1] =
          extended_dot_product(count, -b[i - 1], row, ipath == 1 ? lda - 1 : 1, &x[first - 1], 1);
    }
    for (int way = 0; way <= fastest; ++way) {
      // Prefilled so that an element a way forgets to write shows up as a mismatch.
      std::vector<double> res(n, 99.0);
      detail::band_residual(static_cast<detail::residual_way>(way), n, a.data(), lda, nlca, nuca, b.data(),
                            ipath, x.data(), res.data());
      // Infinity times zero gives NaN in some rows, so only bit patterns can be compared here.
      ASSERT_EQ(bit_patterns(res), bit_patterns(expected))
          << "way " << way << ", trial " << trial << ", N " << n << ", NLCA " << nlca << ", NUCA " << nuca;
    }
  }
}

TEST_F(BandSolverTest, PivotAtTheSafeMinimumStopsTheSolveOnEitherWay) {
  // A diagonal of exactly 2^-1022 passes the factorisation (a pivot below
  // the safe minimum is singular) but not the solve (one at most the safe
  // minimum is): a terminal error from DLFSRB, the same on the fast way.
  for (const int ipath : {1, 2}) {
    // The third row and column hold nothing but their diagonal, so elimination never touches that
    // element and the pivot reaches the solve as exactly 2^-1022.
    const std::vector<std::vector<double>> dense = {
        {2, 1, 0, 0}, {1, 3, 0, 0}, {0, 0, 0x1p-1022, 0}, {0, 0, 0, 1}};
    band m(dense, 1, 1);
    std::string outputs[library_ways];
    std::vector<std::uint64_t> xs[library_ways];
    for (int way = 0; way < library_ways; ++way) {
      take_way(way);
      const outcome r = below_caller([&] { solve(m, {1, 2, 3, 4}, ipath); });
      take_way(fast_way);
      EXPECT_TRUE(r.stopped);
      outputs[way] = output_;
      // X is compared as well: whatever the stopped solve left in it has to agree between the
      // ways.
      xs[way] = bit_patterns(x);
    }
    for (int way = 0; way < plain_way; ++way) {
      EXPECT_EQ(outputs[way], outputs[plain_way]);
      EXPECT_EQ(xs[way], xs[plain_way]);
    }
    // The output still held is that of the last way run. The earlier ones were just found equal to
    // the plain one, so one look at the text is enough. The error code depends on the path: 6 for
    // A, 7 for its transpose.
    EXPECT_TRUE(printed(std::string("TERMINAL ERROR ") + (ipath == 1 ? "6" : "7") +
                        " from DLFSRB.  The input matrix is singular."))
        << output_;
  }
}

TEST_F(BandSolverTest, DiagonalSystemNeedsNoInterchanges) {
  band m({{2, 0, 0, 0}, {0, -4, 0, 0}, {0, 0, 0.5, 0}, {0, 0, 0, 8}}, 0, 0);
  const outcome r = below_caller([&] { solve(m, {1, 2, 3, 4}, 1); });
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(ipvt, (std::vector<int>{1, 2, 3, 4}));
  // Each quotient is a binary fraction, for example 3 / 0.5 = 6, so equality can be exact.
  EXPECT_EQ(x, (std::vector<double>{0.5, -0.5, 6.0, 0.5}));

  // For a diagonal D the estimator forms y = D^-1 e and z = D^-1 y, so
  // RCOND = (sum 1/|d|) / (|D|_1 sum 1/d^2) = 2.875 / (8 * 4.328125), a
  // little above the true 1/16.
  double rcond = 0.0;
  // Without codiagonals both leading dimensions are 1. FAC and IPVT are the arrays left by solve,
  // already of the right size, and are factored anew.
  below_caller([&] { DL2CRB(4, m.a.data(), 1, 0, 0, fac.data(), 1, ipvt.data(), rcond, wk.data()); });
  EXPECT_NEAR(rcond, 2.875 / (8 * 4.328125), 4 * DBL_EPSILON);
}

TEST_F(BandSolverTest, PivotBelowDiagonalInterchangesRowsAndFillsIn) {
  // Column 1 has its largest element in row 2: rows 1 and 2 change places
  // and u(1,3) = 1 becomes fill-in in the first row of FAC. By hand:
  // u = [3 1 1 0; . 5/3 -1/3 0; . . 21/5 1; . . . 100/21], multipliers
  // 1/3, 3/5, 5/21 (stored negated).
  band m({{1, 2, 0, 0}, {3, 1, 1, 0}, {0, 1, 4, 1}, {0, 0, 1, 5}}, 1, 1);
  // The right-hand side is A times (1, 2, 3, 4); row 2, for example, gives 3 + 2 + 3 = 8.
  const outcome r = below_caller([&] { solve(m, {5, 8, 18, 23}, 1); });
  ASSERT_EQ(r.type, 0);
  // IPVT holds the row each column was exchanged with. Only column 1 moved; in column 2 the pivot
  // 5/3 already exceeds the 1 below it.
  EXPECT_EQ(ipvt, (std::vector<int>{2, 2, 3, 4}));
  // Element u(i,j) is found in row 3 + i - j of column j, so u(1,3) is in row 1 of column 3. The
  // multipliers of column j are in row 4. Entries that were merely moved are compared exactly,
  // computed ones within a few roundings.
  const int ld = 4;  // KV = 2, diagonal of U in row 3
  const double eps = DBL_EPSILON;
  EXPECT_EQ(f(ld, 3, 1), 3.0);
  EXPECT_EQ(f(ld, 2, 2), 1.0);
  EXPECT_EQ(f(ld, 1, 3), 1.0);  // the fill-in
  EXPECT_NEAR(f(ld, 3, 2), 5.0 / 3.0, 4 * eps);
  EXPECT_NEAR(f(ld, 2, 3), -1.0 / 3.0, 4 * eps);
  EXPECT_NEAR(f(ld, 3, 3), 21.0 / 5.0, 8 * eps);
  EXPECT_EQ(f(ld, 2, 4), 1.0);
  EXPECT_NEAR(f(ld, 3, 4), 100.0 / 21.0, 8 * eps);
  EXPECT_NEAR(f(ld, 4, 1), -1.0 / 3.0, 2 * eps);
  EXPECT_NEAR(f(ld, 4, 2), -3.0 / 5.0, 2 * eps);
  EXPECT_NEAR(f(ld, 4, 3), -5.0 / 21.0, 2 * eps);
  // Refinement brings the representable solution out exactly.
  EXPECT_EQ(x, (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(BandSolverTest, EqualCandidatesPivotOnTheUpperRow) {
  // The expected first pivot is the upper of the rows that tie: row 1 for 2 against -2, row 2 for
  // 3 against -3.
  struct row {
    std::vector<std::vector<double>> dense;
    int nlca;
    int first_pivot;
  } rows[] = {
      {{{2, 1}, {-2, 3}}, 1, 1},                   // diagonal and sub-diagonal equal
      {{{1, 1, 0}, {3, 1, 1}, {-3, 2, 1}}, 2, 2},  // two equal candidates below
  };
  for (const row& c : rows) {
    band m(c.dense, c.nlca, 1);
    // With a solution of all ones, b is the row sums, which are small integers and so exact.
    std::vector<double> xs(m.n, 1.0), b(m.n, 0.0);
    for (int i = 0; i < m.n; ++i)
      for (int j = 0; j < m.n; ++j) b[i] += c.dense[i][j] * xs[j];
    below_caller([&] { solve(m, b, 1); });
    EXPECT_EQ(ipvt[0], c.first_pivot) << "nlca " << c.nlca;
    for (int i = 0; i < m.n; ++i) EXPECT_NEAR(x[i], 1.0, 4 * DBL_EPSILON);
  }
}

TEST_F(BandSolverTest, ZeroPivotIsFatalAndLeavesTheSolutionUntouched) {
  const std::vector<std::vector<std::vector<double>>> singular = {
      {{1, 0, 0}, {2, 0, 1}, {0, 0, 3}},  // a zero column
      {{0}},                              // the 1-by-1 zero matrix
  };
  for (const auto& dense : singular) {
    const int n = static_cast<int>(dense.size());
    // A 1-by-1 matrix must have no codiagonals, because each width has to be less than N.
    band m(dense, n > 1 ? 1 : 0, n > 1 ? 1 : 0);
    const outcome r = below_caller([&] { solve(m, std::vector<double>(n, 1.0), 1); });
    EXPECT_EQ(r.type, 4);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.stopped);
    // The 99s that solve put in are still there: the factorisation failed before anything was
    // stored in X.
    EXPECT_EQ(x, std::vector<double>(n, 99.0));
    EXPECT_TRUE(
        printed("The input matrix is singular.  Some of the diagonal elements of the upper triangular matrix "
                "U of the LU factorization are equal to zero."))
        << output_;
  }
}

TEST_F(BandSolverTest, SolutionsMatchADenseElimination) {
  // An unsymmetric band of order 8 with two sub- and one super-diagonal,
  // pivoting on several columns.
  std::vector<std::vector<double>> dense(8, std::vector<double>(8, 0.0));
  // The large sub-diagonal in the odd rows forces interchanges. Column 1 holds 1, 2.55 and 0.5, so
  // its pivot comes from the second row.
  for (int i = 0; i < 8; ++i) {
    dense[i][i] = 1.0 + 0.25 * i;
    if (i + 1 < 8) dense[i][i + 1] = -0.7 + 0.1 * i;
    if (i >= 1) dense[i][i - 1] = (i % 2 ? 2.5 : -0.3) + 0.05 * i;
    if (i >= 2) dense[i][i - 2] = 0.9 - 0.2 * i;
  }
  const std::vector<double> b = {1, -2, 0.5, 3, -1, 2, 0.25, -4};
  for (int ipath : {1, 2}) {
    band m(dense, 2, 1, /*extra_rows=*/2);  // LDA larger than the band
    const outcome r = below_caller([&] { solve(m, b, ipath); });
    EXPECT_EQ(r.type, 0);
    const std::vector<double> expected = dense_solve(dense, b, ipath == 2);
    // The bound is relative to each element. Two units of DBL_EPSILON is tight enough that the
    // refinement has to do its work.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(x[i], expected[i], 2 * DBL_EPSILON * std::fabs(expected[i])) << i;
  }
}

TEST_F(BandSolverTest, ConditionEstimateBoundsTheTrueConditionNumber) {
  // |A^-1|_1 from the columns of the dense inverse: the estimate is a lower
  // bound of it, so RCOND is at least the true reciprocal.
  const std::vector<std::vector<double>> dense = {
      {4, 1, 0, 0, 0}, {1, -3, 2, 0, 0}, {0, 2, 0.5, 1, 0}, {0, 0, 1, 6, -1}, {0, 0, 0, 3, 0.1}};
  band m(dense, 1, 1);
  double inverse_norm = 0.0;
  // Solving for unit vector j gives column j of the inverse, and the largest column sum of
  // magnitudes is its L1 norm.
  for (int j = 0; j < 5; ++j) {
    std::vector<double> e(5, 0.0);
    e[j] = 1.0;
    const std::vector<double> col = dense_solve(dense, e, false);
    double sum = 0.0;
    for (double v : col) sum += std::fabs(v);
    inverse_norm = std::max(inverse_norm, sum);
  }
  double anorm = 0.0;
  below_caller([&] { DNR1RB(5, m.a.data(), m.lda, 1, 1, anorm); });
  EXPECT_EQ(anorm, 10.0);  // column 4: 1 + 6 + 3
  double rcond = 0.0;
  fac.assign(4 * 5, 0.0);
  ipvt.assign(5, 0);
  wk.assign(5, 0.0);
  below_caller([&] { DL2CRB(5, m.a.data(), m.lda, 1, 1, fac.data(), 4, ipvt.data(), rcond, wk.data()); });
  const double true_rcond = 1.0 / (anorm * inverse_norm);
  // The small allowance covers rounding in both quantities. The upper limit is needed too, since
  // an RCOND of 1 would pass this check for any matrix.
  EXPECT_GE(rcond, true_rcond * (1 - 1e-12));
  EXPECT_LE(rcond, 10 * true_rcond);
}

TEST_F(BandSolverTest, NearlySingularSystemWarnsTwiceAndStillSolves) {
  // u(2,2) = 2^-52 after elimination: RCOND is about 2^-54.
  const std::vector<std::vector<double>> dense = {{1, 1}, {1, 1 + DBL_EPSILON}};
  band m(dense, 1, 1);
  double rcond = 0.0;
  // Four rows for the factor are 2 * NLCA + NUCA + 1 with both widths equal to 1.
  fac.assign(4 * 2, 0.0);
  ipvt.assign(2, 0);
  wk.assign(2, 0.0);
  outcome r =
      below_caller([&] { DL2CRB(2, m.a.data(), m.lda, 1, 1, fac.data(), 4, ipvt.data(), rcond, wk.data()); });
  EXPECT_EQ(r.type, 3);
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.stopped);
  EXPECT_LE(rcond, DBL_EPSILON);
  EXPECT_TRUE(
      printed("The matrix is algorithmically singular.  An estimate of the reciprocal of its L1 condition "
              "number is RCOND ="))
      << output_;

  // The right-hand side belongs to x = (1, 2): the second row gives 1 + 2 (1 + eps) = 3 + 2 eps,
  // which is representable. Elimination leaves 2 eps / eps = 2 and then 3 - 2 = 1 without
  // rounding, so the solution can be checked exactly despite the warning.
  r = below_caller([&] { solve(m, {3, 3 + 2 * DBL_EPSILON}, 1); });
  EXPECT_EQ(r.type, 3);
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.stopped);
  EXPECT_TRUE(
      printed("The matrix is too ill-conditioned.  An estimate of the reciprocal of its L1 condition number "
              "is RCOND ="))
      << output_;
  EXPECT_TRUE(printed("The solution might not be accurate.")) << output_;
  EXPECT_EQ(x, (std::vector<double>{1, 2}));
}

TEST_F(BandSolverTest, RefinementOfTheIdentityConvergesInOnePass) {
  band m({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1, 1);
  const std::vector<double> b = {0.1, -7, 3e10};
  // Starts at 5 so that the zeros expected at the end prove that a residual was formed and the
  // correction stored over it.
  std::vector<double> res(3, 5.0);
  x.assign(3, 0.0);
  fac.assign(4 * 3, 0.0);
  ipvt.assign(3, 0);
  wk.assign(3, 0.0);
  double rcond = 0.0;
  const outcome r = below_caller([&] {
    DL2CRB(3, m.a.data(), m.lda, 1, 1, fac.data(), 4, ipvt.data(), rcond, wk.data());
    // The refinement takes the factor and pivots of the call before it, with the same widths and
    // LDFAC, so the two must run in this order.
    DLFIRB(3, m.a.data(), m.lda, 1, 1, fac.data(), 4, ipvt.data(), b.data(), 1, x.data(), res.data());
  });
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(rcond, 1.0);
  EXPECT_EQ(x, b);
  EXPECT_EQ(res, (std::vector<double>{0, 0, 0}));  // the one correction was zero
}

TEST_F(BandSolverTest, ZeroRightHandSideNeedsNoRefinement) {
  band m({{2, 1}, {1, 3}}, 1, 1);
  // Here the 5s must survive and the 9s in X must become zeros, which shows that the routine
  // answers a zero right-hand side without starting to iterate.
  std::vector<double> res(2, 5.0);
  const std::vector<double> b = {0, 0};
  x.assign(2, 9.0);
  fac.assign(4 * 2, 0.0);
  ipvt.assign(2, 0);
  wk.assign(2, 0.0);
  double rcond = 0.0;
  const outcome r = below_caller([&] {
    DL2CRB(2, m.a.data(), m.lda, 1, 1, fac.data(), 4, ipvt.data(), rcond, wk.data());
    DLFIRB(2, m.a.data(), m.lda, 1, 1, fac.data(), 4, ipvt.data(), b.data(), 1, x.data(), res.data());
  });
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(x, (std::vector<double>{0, 0}));
  EXPECT_EQ(res, (std::vector<double>{5, 5}));  // no residual was formed
}

TEST_F(BandSolverTest, RefinementThatStopsShrinkingWarns) {
  // A factor that belongs to another matrix makes each pass multiply the
  // error by I - F^-1 A: with F = factor of 2A the error halves each pass
  // and the 50 passes run out before the correction reaches 2^-52; with
  // F = factor of 0.4 A it grows by -1.5 and the second pass already gives
  // a larger relative correction than the first.
  struct row {
    double factor_scale;
  } rows[] = {{2.0}, {0.4}};
  for (const row& c : rows) {
    band m({{1, 0, 0}, {0, 2, 0}, {0, 0, 4}}, 0, 0);
    const std::vector<double> b = {1, 1, 1};
    // Without codiagonals the factor is just the diagonal of U, so a scaled diagonal is a complete
    // factor of the scaled matrix and needs no factorisation call.
    const std::vector<double> f = {c.factor_scale * 1, c.factor_scale * 2, c.factor_scale * 4};
    const std::vector<int> pivots = {1, 2, 3};
    std::vector<double> res(3, 0.0);
    x.assign(3, 0.0);
    const outcome r = below_caller([&] {
      DLFIRB(3, m.a.data(), 1, 0, 0, f.data(), 1, pivots.data(), b.data(), 1, x.data(), res.data());
    });
    EXPECT_EQ(r.type, 3) << c.factor_scale;
    EXPECT_EQ(r.code, 2) << c.factor_scale;
    EXPECT_TRUE(printed("The matrix is too ill-conditioned for iterative refinement to be effective."))
        << output_;
    // Only the scale of 2 converges. With 0.4 the first solve gives x(1) = 1 / 0.4 = 2.5 and the
    // correction (1 - 2.5) / 0.4 = -3.75 takes it to -1.25, further from 1 than before.
    if (c.factor_scale == 2.0) {
      // After 50 halvings the error is 2^-51 of the solution (1, 1/2, 1/4).
      EXPECT_NEAR(x[0], 1.0, 1e-15);
      // The error left is still a multiple of the spacing of doubles near 1, so it must be
      // visible. An exact 1 would mean more than the 50 passes were made.
      EXPECT_NE(x[0], 1.0);
    }
  }
}

TEST_F(BandSolverTest, TriangularBandSolveUndoesTheProduct) {
  // T has two off-diagonals; b = op(T) x for a known x, then DTBSV must
  // give x back, for every form and both directions of X.
  const int n = 5, k = 2, lda = 4;  // one spare row
  // The diagonal runs from 2.5 to 4.5, well away from zero, so the solves stay accurate enough for
  // the bound of 1e-14.
  auto element = [](int i, int j) { return i == j ? 2.0 + 0.5 * i : 0.25 * (i + 2 * j) - 1.0; };
  // The option letters mix upper and lower case, so both spellings have to be accepted.
  for (char uplo : {'U', 'l'}) {
    for (char trans : {'N', 'T', 'c'}) {
      for (char diag : {'N', 'u'}) {
        for (int incx : {1, -2}) {
          const bool upper = uplo == 'U';
          std::vector<double> a(static_cast<std::size_t>(lda) * n, 0.0);
          // The matrix the routine should see, zero outside its triangle and band and with ones on
          // the diagonal in the unit case. The product uses this, while the array below is filled
          // from element.
          auto t = [&](int i, int j) -> double {
            if (upper ? (j < i || j - i > k) : (i < j || i - j > k)) return 0.0;
            if (i == j && (diag == 'u')) return 1.0;
            return element(i, j);
          };
          // The stored diagonal keeps its true values even for a unit triangle, so a solve that
          // read it would give a wrong answer. The diagonal is in row k of the array for an upper
          // triangle and in row 0 for a lower one, counted from zero.
          for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) {
              if (upper && j >= i && j - i <= k) a[(k + i - j) + (j - 1) * lda] = element(i, j);
              if (!upper && i >= j && i - j <= k) a[(i - j) + (j - 1) * lda] = element(i, j);
            }
          const std::vector<double> xs = {1, -2, 3, 0.5, -1};
          std::vector<double> b(n, 0.0);
          // For real numbers the conjugate transpose is the transpose, so everything but N takes
          // the elements with their indices swapped.
          for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) b[i - 1] += (trans == 'N' ? t(i, j) : t(j, i)) * xs[j - 1];
          const int stride = std::abs(incx);
          std::vector<double> xv(static_cast<std::size_t>(stride) * n, 0.0);
          // For a negative increment the vector runs backwards through memory, as in the BLAS.
          // With incx = -2 and n = 5, element 1 is at index 8 and element 5 at index 0.
          for (int i = 1; i <= n; ++i) xv[(incx > 0 ? i - 1 : n - i) * stride] = b[i - 1];
          below_caller([&] { DTBSV(uplo, trans, diag, n, k, a.data(), lda, xv.data(), incx); });
          for (int i = 1; i <= n; ++i)
            EXPECT_NEAR(xv[(incx > 0 ? i - 1 : n - i) * stride], xs[i - 1], 1e-14)
                << uplo << trans << diag << incx << " element " << i;
        }
      }
    }
  }
}

TEST_F(BandSolverTest, ArgumentErrorsAreTerminalWithTheirMessages) {
  // The arrays are shared by all rows and mostly just have to exist, since the calls are meant to
  // be turned down on their scalar arguments.
  std::vector<double> a(64, 1.0), v(16, 1.0), fac_(64, 1.0), wk_(16, 0.0);
  std::vector<int> piv(16, 1);
  double rcond = 0.0, anorm = 0.0;
  // One call with an invalid argument, with the routine and code named in the report's header and
  // the text that follows. The calls capture the locals by reference, so the table must not
  // outlive this test.
  struct row {
    const char* routine;
    int code;
    std::function<void()> call;
    const char* message;
  };
  // Some rows break several rules at once: N = 0 comes with NLCA = 1, and NLCA = 3 comes with LDA
  // = 3 where the band would need 5. The code expected is that of the earlier check, so the order
  // of the checks is tested too.
  const std::vector<row> rows = {
      {"DL2ARB", 1,
       [&] { DL2ARB(0, a.data(), 3, 1, 1, v.data(), 1, v.data(), fac_.data(), piv.data(), wk_.data()); },
       "The number of equations must be positive while N = 0 is given."},
      {"DL2ARB", 2,
       [&] { DL2ARB(3, a.data(), 3, 3, 1, v.data(), 1, v.data(), fac_.data(), piv.data(), wk_.data()); },
       "The number of lower codiagonals must be greater than or equal to zero and less than N while NLCA = 3 "
       "is "
       "given."},
      {"DL2ARB", 3,
       [&] { DL2ARB(3, a.data(), 3, 1, -1, v.data(), 1, v.data(), fac_.data(), piv.data(), wk_.data()); },
       "The number of upper codiagonals must be greater than or equal to zero and less than N while NUCA = "
       "-1 is "
       "given."},
      {"DL2ARB", 4,
       [&] { DL2ARB(3, a.data(), 2, 1, 1, v.data(), 1, v.data(), fac_.data(), piv.data(), wk_.data()); },
       "The number of rows of matrix A must be less than or equal to its leading dimension while NLCA + NUCA "
       "+ 1 = "
       "3 and LDA = 2 are given."},
      {"DL2ARB", 5,
       [&] { DL2ARB(3, a.data(), 3, 1, 1, v.data(), 3, v.data(), fac_.data(), piv.data(), wk_.data()); },
       "IPATH must be either 1 or 2 while a value of 3 is given."},
      {"DL2CRB", 5, [&] { DL2CRB(3, a.data(), 3, 1, 1, fac_.data(), 3, piv.data(), rcond, wk_.data()); },
       "The number of rows of matrix FAC must be less than or equal to its leading dimension while 2*NLCA + "
       "NUCA + "
       "1 = 4 and LDFAC = 3 are given."},
      {"DL2CRB", 1, [&] { DL2CRB(-1, a.data(), 3, 1, 1, fac_.data(), 4, piv.data(), rcond, wk_.data()); },
       "The order of the matrix must be positive while N = -1 is given."},
      {"DL2TRB", 4, [&] { dL2TRB(3, a.data(), 2, 1, 1, fac_.data(), 4, piv.data(), wk_.data()); },
       "The band-width must not exceed the leading dimension of A, while NLCA + NUCA + 1 = 3 and LDA = 2 are "
       "given."},
      {"DL2TRB", 5, [&] { dL2TRB(3, a.data(), 3, 1, 1, fac_.data(), 2, piv.data(), wk_.data()); },
       "The factored band-width must not exceed the leading dimension of FAC, while 2*NLCA + NUCA + 1 = 4 "
       "and LDFAC "
       "= 2 are given."},
      {"DNR1RB", 2, [&] { DNR1RB(3, a.data(), 2, 1, 1, anorm); },
       "The number of upper codiagonals plus the number of lower codiagonals plus 1 must be less than or "
       "equal to "
       "its leading dimension while NUCA+NLCA+1 = 3 and LDA = 2 are given."},
      {"DNR1RB", 3, [&] { DNR1RB(3, a.data(), 5, 3, 1, anorm); },
       "The number of lower codiagonals must be greater than or equal to zero and less than N while NLCA = 3 "
       "and N = "
       "3 are given."},
      {"DNR1RB", 4, [&] { DNR1RB(3, a.data(), 5, 1, 3, anorm); },
       "The number of upper codiagonals must be greater than or equal to zero and less than N while NUCA = 3 "
       "and N = "
       "3 are given."},
      {"DLFIRB", 4,
       [&] { DLFIRB(3, a.data(), 2, 1, 1, fac_.data(), 4, piv.data(), v.data(), 1, v.data(), wk_.data()); },
       "The number of rows of matrix A must be less than or equal to its leading dimension while NUCA + NLCA "
       "+ 1 = "
       "3 and LDA = 2 are given."},
      {"DLFIRB", 6,
       [&] { DLFIRB(3, a.data(), 3, 1, 1, fac_.data(), 4, piv.data(), v.data(), 0, v.data(), wk_.data()); },
       "IPATH must be either 1 or 2 while a value of 0 is given."},
      {"DLFSRB", 4, [&] { DLFSRB(3, fac_.data(), 3, 1, 1, piv.data(), v.data(), 1, v.data()); },
       "The number of rows of matrix FAC must be less than or equal to its leading dimension while 2*NLCA + "
       "NUCA + "
       "1 = 4 and LDFAC = 3 are given."},
      {"DLFSRB", 5, [&] { DLFSRB(3, fac_.data(), 4, 1, 1, piv.data(), v.data(), 7, v.data()); },
       "IPATH must be either 1 or 2 while a value of 7 is given."},
      {"DLFSRB", 7,
       [&] {
         // This is the one row whose failure lies in the data: the arguments are valid and the
         // zero diagonal is found during the solve. IPATH = 2 gives code 7 where IPATH = 1 would
         // give 6.
         std::vector<double> zero_diagonal(8, 0.0);
         DLFSRB(2, zero_diagonal.data(), 4, 1, 1, piv.data(), v.data(), 2, v.data());
       },
       "The input matrix is singular.  Some of the diagonal elements of the upper triangular matrix U of the "
       "LU "
       "factorization are close to zero."},
      {"DTBSV", 1, [&] { DTBSV('U', 'N', 'N', -1, 1, a.data(), 2, v.data(), 1); },
       "N must be greater than or equal to zero while -1 is given."},
      {"DTBSV", 2, [&] { DTBSV('U', 'N', 'N', 2, -1, a.data(), 2, v.data(), 1); },
       "NCODA must be greater than or equal to zero while -1 is given."},
      {"DTBSV", 3, [&] { DTBSV('U', 'N', 'N', 2, 2, a.data(), 2, v.data(), 1); },
       "LDA must be greater than NCODA while LDA = 2 and NCODA = 2 are given."},
      {"DTBSV", 4, [&] { DTBSV('U', 'N', 'N', 2, 1, a.data(), 2, v.data(), 0); },
       "INCX must not be equal to zero while 0 is given."},
      {"DTBSV", 5, [&] { DTBSV('U', 'x', 'N', 2, 1, a.data(), 2, v.data(), 1); },
       "TRANS must be set equal to N or T or C while x is given."},
      {"DTBSV", 6, [&] { DTBSV('M', 'N', 'N', 2, 1, a.data(), 2, v.data(), 1); },
       "UPLO must be set equal to U or L while M is given."},
      {"DTBSV", 7, [&] { DTBSV('U', 'N', 'Q', 2, 1, a.data(), 2, v.data(), 1); },
       "DIAG must be set equal to U or N while Q is given."},
  };
  for (const row& c : rows) {
    EXPECT_TRUE(as_program(c.call)) << c.routine << " " << c.code;
    const std::string header = " *** TERMINAL ERROR " + std::to_string(c.code) + " from " + c.routine + ".  ";
    // The report must be the first thing printed, on a new line, hence the one character more than
    // the header in the comparison.
    EXPECT_EQ(output_.substr(0, header.size() + 1), "\n" + header) << output_;
    EXPECT_TRUE(printed(c.message)) << output_;
  }
}

TEST_F(BandSolverTest, SolverSettingsComeFromTheOptionsStore) {
  // In the calls to IUMAG below, a third argument of 1 fetches the values of an option and 2
  // stores them.
  int layout[4], condition[2], block[1];
  const int o16 = 16, o17 = 17, o21 = 21;
  IUMAG("MATH", 1, 1, 1, &o16, layout);
  IUMAG("MATH", 1, 1, 1, &o17, condition);
  IUMAG("MATH", 1, 1, 1, &o21, block);
  EXPECT_EQ(std::vector<int>(layout, layout + 4), (std::vector<int>{1, 16, 0, 1}));
  EXPECT_EQ(std::vector<int>(condition, condition + 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(block[0], 1);

  // Each invalid setting is reported by the routine that reads it.
  band m({{2, 1}, {1, 3}}, 1, 1);
  // All the rows enter through DL2ARB, yet the last two expect the name of the routine further
  // down that reads the option.
  struct row {
    int option;
    std::vector<int> values;
    const char* message;
  } rows[] = {
      {16,
       {1, 16, -1, 1},
       "TERMINAL ERROR 4 from DL2ARB.  The option values 3,4 must be respectively not less than zero, and "
       "non-negative while -1 and 1 are given."},
      {17,
       {1, 3},
       "TERMINAL ERROR 4 from DL2CRB.  The flag value for computing the matrix condition number must be 1 or "
       "2 "
       "while 3 is given."},
      {21,
       {0},
       "TERMINAL ERROR 1 from DL2TRB.  The working block size must be positive while NB = 0 is given."},
  };
  // Each setting is saved, spoiled for one solve and put back before the next row. If option 16
  // stayed invalid, DL2ARB would stop there and the later rows would never reach DL2CRB or DL2TRB.
  for (row& c : rows) {
    std::vector<int> saved(c.values.size());
    IUMAG("MATH", 1, 1, 1, &c.option, saved.data());
    IUMAG("MATH", 1, 2, 1, &c.option, c.values.data());
    EXPECT_TRUE(below_caller([&] { solve(m, {3, 4}, 1); }).stopped) << c.option;
    IUMAG("MATH", 1, 2, 1, &c.option, saved.data());
    EXPECT_TRUE(printed(c.message)) << output_;
  }

  // Skipping the estimate leaves RCOND at one, even for a nearly singular
  // matrix.
  std::vector<int> skip = {1, 1}, saved(2);
  // The second value of option 17 selects the estimate: 2, found above, computes it and 1 skips
  // it.
  IUMAG("MATH", 1, 1, 1, &o17, saved.data());
  IUMAG("MATH", 1, 2, 1, &o17, skip.data());
  band near({{1, 1}, {1, 1 + DBL_EPSILON}}, 1, 1);
  double rcond = 0.0;
  fac.assign(8, 0.0);
  ipvt.assign(2, 0);
  wk.assign(2, 0.0);
  const outcome r =
      below_caller([&] { DL2CRB(2, near.a.data(), 3, 1, 1, fac.data(), 4, ipvt.data(), rcond, wk.data()); });
  // Restored before the checks, so that a failing expectation cannot leave the estimate switched
  // off.
  IUMAG("MATH", 1, 2, 1, &o17, saved.data());
  // The same matrix draws a warning in NearlySingularSystemWarnsTwiceAndStillSolves; without an
  // estimate there is nothing to warn about.
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(rcond, 1.0);
}

// Options put on a thread hold for that thread only: another thread starts
// with the defaults, and its own puts leave this thread's store alone.
TEST_F(BandSolverTest, TheOptionsStoreIsEachThreadsOwn) {
  const int o17 = 17;
  std::vector<int> skip = {1, 1}, saved(2), seen(2), seen_there(2), after(2);
  IUMAG("MATH", 1, 1, 1, &o17, saved.data());
  IUMAG("MATH", 1, 2, 1, &o17, skip.data());
  std::thread([&] {
    IUMAG("MATH", 1, 1, 1, &o17, seen_there.data());
    std::vector<int> other = {1, 2};
    IUMAG("MATH", 1, 2, 1, &o17, other.data());
  }).join();
  IUMAG("MATH", 1, 1, 1, &o17, seen.data());
  IUMAG("MATH", 1, 2, 1, &o17, saved.data());
  EXPECT_EQ(seen_there, (std::vector<int>{1, 2}));
  EXPECT_EQ(seen, skip);
}

}  // namespace
}  // namespace splinelib
