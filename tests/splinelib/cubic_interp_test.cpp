// Piecewise cubic interpolation (types 1 to 3): closed forms (a cubic kept
// by every end condition, straight lines kept by all three methods), the
// interpolation itself, the shapes Akima's method and the monotone method
// promise, and the errors each routine posts.
#include "splinelib/cubic_interp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "library_run.hpp"
#include "splinelib/facade.hpp"
#include "splinelib/ppoly_eval.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;

class CubicInterpTest : public LibraryTest {};

double cubic(double x, int ider) {
  switch (ider) {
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

TEST_F(CubicInterpTest, EveryEndConditionKeepsACubic) {
  // Unsorted, unevenly spaced; each end condition given its exact value.
  const std::vector<double> x = {0.7, -1.0, 2.5, 0.1, 1.9, -0.4, 3.0};
  std::vector<double> f;
  for (const double v : x) f.push_back(cubic(v, 0));
  const int n = static_cast<int>(x.size());
  for (int left = 0; left <= 2; ++left) {
    for (int right = 0; right <= 2; ++right) {
      std::vector<double> brk(n), coef(4 * n), wk(11 * n);
      std::vector<int> iwk(n);
      const outcome r = below_caller([&] {
        DC2DEC(n, x.data(), f.data(), left, cubic(-1.0, left), right, cubic(3.0, right), brk.data(),
               coef.data(), wk.data(), iwk.data());
      });
      ASSERT_EQ(r.type, 0) << output_;
      EXPECT_TRUE(std::is_sorted(brk.begin(), brk.end()));
      for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(coef[4 * i + k], cubic(brk[i], k), 1e-12)
              << "ends " << left << right << " at " << brk[i];
        }
      }
    }
  }
}

TEST_F(CubicInterpTest, FewestPointsGiveTheLineAndTheParabola) {
  const std::vector<double> xvec = {-1.0, 0.5, 4.0};
  // Two points: the line through them.
  std::vector<double> v = fit({3.0, 1.0}, {5.0, 1.0}, 1, 0, xvec);
  for (std::size_t i = 0; i < xvec.size(); ++i) EXPECT_NEAR(v[i], 2.0 * xvec[i] - 1.0, 1e-14);
  EXPECT_EQ(fit({3.0, 1.0}, {5.0, 1.0}, 1, 2, xvec), std::vector<double>(3, 0.0));
  // Three points: the parabola x^2 - x through them, third derivative 0.
  v = fit({2.0, 0.0, 3.0}, {2.0, 0.0, 6.0}, 1, 0, xvec);
  for (std::size_t i = 0; i < xvec.size(); ++i) EXPECT_NEAR(v[i], xvec[i] * xvec[i] - xvec[i], 1e-13);
  for (const double d3 : fit({2.0, 0.0, 3.0}, {2.0, 0.0, 6.0}, 1, 3, xvec)) EXPECT_NEAR(d3, 0.0, 1e-13);
  EXPECT_EQ(output_, "");
}

TEST_F(CubicInterpTest, EveryMethodInterpolatesAndKeepsStraightLines) {
  std::vector<double> x, f, line;
  for (int i = 0; i < 50; ++i) {
    x.push_back(std::fmod(13.0 * i, 50.0) * 0.2 + 0.01 * std::sin(3.0 * i));
    f.push_back(std::cos(x.back()) + 0.05 * std::fmod(7.0 * i, 3.0));
    line.push_back(0.5 - 1.25 * x.back());
  }
  const std::vector<double> grid = {-0.5, 0.37, 2.9, 4.444, 9.2, 10.5};
  for (int itype = 1; itype <= 3; ++itype) {
    const std::vector<double> at_data = fit(x, f, itype, 0, x);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(at_data[i], f[i], 1e-14) << "ITYPE " << itype;
    const std::vector<double> v = fit(x, line, itype, 0, grid);
    const std::vector<double> d = fit(x, line, itype, 1, grid);
    for (std::size_t i = 0; i < grid.size(); ++i) {
      EXPECT_NEAR(v[i], 0.5 - 1.25 * grid[i], 1e-13) << "ITYPE " << itype;
      EXPECT_NEAR(d[i], -1.25, 1e-12) << "ITYPE " << itype;
    }
  }
  EXPECT_EQ(output_, "");
}

TEST_F(CubicInterpTest, MonotoneDataGiveAMonotoneCurveWithoutOvershoot) {
  // A ramp between two flat runs, unevenly spaced: the monotone method
  // stays inside each interval's data range, never decreases and is flat
  // on the flat runs; the not-a-knot spline overshoots there.
  const std::vector<double> x = {0, 1, 1.5, 3, 3.2, 3.4, 3.6, 5, 6, 8, 9};
  const std::vector<double> f = {0, 0, 0, 0, 0.5, 2.5, 3, 3, 3, 3, 3};
  std::vector<double> grid;
  for (int i = 0; i <= 900; ++i) grid.push_back(0.01 * i);
  const std::vector<double> v = fit(x, f, 3, 0, grid);
  for (std::size_t i = 1; i < grid.size(); ++i) EXPECT_GE(v[i], v[i - 1]) << "at " << grid[i];
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const std::size_t j =
        std::min<std::size_t>(std::upper_bound(x.begin(), x.end(), grid[i]) - x.begin(), x.size() - 1);
    EXPECT_GE(v[i], std::min(f[j - 1], f[j])) << "at " << grid[i];
    EXPECT_LE(v[i], std::max(f[j - 1], f[j])) << "at " << grid[i];
  }
  const std::vector<double> spline = fit(x, f, 1, 0, grid);
  EXPECT_GT(*std::max_element(spline.begin(), spline.end()), 3.0);

  // Akima's slopes follow a straight run exactly: on the first three
  // intervals (four collinear points beyond the end extension) the curve
  // is the flat line.
  const std::vector<double> akima = fit(x, f, 2, 0, grid);
  for (std::size_t i = 0; grid[i] <= 1.5; ++i) EXPECT_EQ(akima[i], 0.0) << "at " << grid[i];
  EXPECT_EQ(output_, "");
}

TEST_F(CubicInterpTest, ErrorsAreThoseOfTheRoutines) {
  const std::vector<double> x = {0, 1, 2, 1, 4}, f = {1, 2, 3, 4, 5};
  std::vector<double> brk(5), coef(20, 7.0), wk(55);
  std::vector<int> iwk(5);

  // Every argument check of DC2DEC is made.
  EXPECT_TRUE(as_program([&] {
    DC2DEC(1, x.data(), f.data(), 3, 0.0, -1, 0.0, brk.data(), coef.data(), wk.data(), iwk.data());
  }));
  EXPECT_TRUE(
      printed("TERMINAL ERROR 1 from DC2DEC.  The number of data points must be 2 or more while NDATA = 1 "
              "is given."))
      << output_;
  EXPECT_TRUE(
      printed("ERROR 2 from DC2DEC.  The type of the left end condition must be 0, 1 or 2 while ILEFT = 3 "
              "is given."))
      << output_;
  EXPECT_TRUE(
      printed("ERROR 3 from DC2DEC.  The type of the right end condition must be 0, 1 or 2 while IRIGHT = "
              "-1 is given."))
      << output_;

  // Equal abscissae are fatal, naming their positions; nothing is written.
  struct row {
    const char* routine;
    int code;
    void (*call)(int, const double*, const double*, double*, double*, double*, int*);
  } rows[] = {{"DC2INT", 4, DC2INT}, {"DC2AKM", 2, DC2AKM}, {"DC2CON", 2, DC2CON}};
  for (const row& c : rows) {
    const outcome r =
        below_caller([&] { c.call(5, x.data(), f.data(), brk.data(), coef.data(), wk.data(), iwk.data()); });
    EXPECT_EQ(r.type, 4) << c.routine;
    EXPECT_EQ(r.code, c.code) << c.routine;
    EXPECT_TRUE(printed("must be distinct, but XDATA(2) = XDATA(4) = 1.000000000000000D+00.") ||
                printed("must be distinct, but XDATA(4) = XDATA(2) = 1.000000000000000D+00."))
        << output_;
    EXPECT_EQ(coef, std::vector<double>(20, 7.0)) << c.routine;
  }
  for (auto* routine : {DC2AKM, DC2CON}) {
    EXPECT_TRUE(
        as_program([&] { routine(3, x.data(), f.data(), brk.data(), coef.data(), wk.data(), iwk.data()); }));
    EXPECT_TRUE(printed("The number of data points must be 4 or more while NDATA = 3 is given.")) << output_;
  }
}

}  // namespace
}  // namespace splinelib
