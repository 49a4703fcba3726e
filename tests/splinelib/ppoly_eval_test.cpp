// Piecewise-cubic evaluation: every derivative order on a two-piece cubic
// whose values are exact by hand (dyadic coefficients and points), the
// interval taken at a break point, at the right end and beyond both ends,
// orders of four and more, and the errors with their printed form
// (reference/error_layout.py).
#include "splinelib/ppoly_eval.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "library_run.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;

class PpolyEvalTest : public LibraryTest {
 protected:
  // Piece 1 on [0, 1): 1 + 2h + 3h^2 + 2h^3; piece 2 from 1: 5 - h + 2h^2 - h^3.
  // PPCOEF holds only the two columns it may read.
  const std::vector<double> brk = {0.0, 1.0, 3.0};
  const std::vector<double> pp = {1, 2, 6, 12, 5, -1, 4, -6};

  std::vector<double> eval(int ideriv, const std::vector<double>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<double> vals(n, 99.0), wk1(n), wk2(n);
    std::vector<int> iwk(n);
    DC21GD(ideriv, n, x.data(), 2, brk.data(), pp.data(), vals.data(), iwk.data(), wk1.data(), wk2.data());
    return vals;
  }
};

TEST_F(PpolyEvalTest, EveryOrderOnEveryInterval) {
  // Left of the first break (piece 1, h = -1), inside piece 1, on the
  // interior break (piece 2, h = 0), inside piece 2, on the right end and
  // beyond it (piece 2, h = 2 and 3).
  const std::vector<double> x = {-1.0, 0.5, 1.0, 2.0, 3.0, 4.0};
  EXPECT_EQ(eval(0, x), (std::vector<double>{0.0, 3.0, 5.0, 5.0, 3.0, -7.0}));
  EXPECT_EQ(eval(1, x), (std::vector<double>{2.0, 6.5, -1.0, 0.0, -5.0, -16.0}));
  EXPECT_EQ(eval(2, x), (std::vector<double>{-6.0, 12.0, 4.0, -2.0, -8.0, -14.0}));
  EXPECT_EQ(eval(3, x), (std::vector<double>{12.0, 12.0, -6.0, -6.0, -6.0, -6.0}));
}

TEST_F(PpolyEvalTest, OrderFourAndMoreGiveZerosWithoutAnError) {
  const std::vector<double> x = {0.25, 1.5, 5.0};
  for (int ideriv : {4, 7}) {
    std::vector<double> vals;
    const auto result = below_caller([&] { vals = eval(ideriv, x); });
    EXPECT_EQ(result.type, 0);
    EXPECT_EQ(vals, (std::vector<double>{0.0, 0.0, 0.0}));
  }
}

TEST_F(PpolyEvalTest, PointsNotIncreasingAreFatalAndLeaveZeros) {
  std::vector<double> vals;
  const auto result = below_caller([&] { vals = eval(0, {1.0, 1.0}); });
  EXPECT_EQ(result.type, kFatal);
  EXPECT_EQ(result.code, 4);
  EXPECT_EQ(vals, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(output_,
            "\n"
            " *** FATAL    ERROR 4 from TEST.  The X data values must be strictly\n"
            " ***          increasing, but XVEC(1) = 1.000000000000000D+00 and XVEC(2) = \n"
            " ***          1.000000000000000D+00.\n");
}

TEST_F(PpolyEvalTest, ArgumentErrorsAreAllPrintedThenStop) {
  const std::vector<double> x = {0.5, 0.75};
  std::vector<double> vals(2, 99.0), wk1(2), wk2(2);
  std::vector<int> iwk(2);
  EXPECT_TRUE(as_program([&] {
    DC21GD(-1, 2, x.data(), 0, brk.data(), pp.data(), vals.data(), iwk.data(), wk1.data(), wk2.data());
  }));
  EXPECT_EQ(output_,
            "\n"
            " *** TERMINAL ERROR 1 from DC21GD.  The number of intervals must be at least\n"
            " ***          1 while NINTV = 0 is given.\n"
            "\n"
            " *** TERMINAL ERROR 2 from DC21GD.  The order of the derivative must be\n"
            " ***          positive while IDERIV = -1 is given.\n");
  EXPECT_EQ(vals, (std::vector<double>{0.0, 0.0}));

  EXPECT_TRUE(as_program([&] {
    DC21GD(0, 0, x.data(), 2, brk.data(), pp.data(), vals.data(), iwk.data(), wk1.data(), wk2.data());
  }));
  EXPECT_EQ(output_,
            "\n"
            " *** TERMINAL ERROR 3 from DC21GD.  The length of XVEC must be at least 1\n"
            " ***          while N = 0 is given. \n");
}

}  // namespace
}  // namespace splinelib
