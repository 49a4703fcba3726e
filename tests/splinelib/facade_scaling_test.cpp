// The fitting facade on data of extreme magnitude: abscissae or ordinates
// multiplied by a power of two give the values and slopes of the data
// multiplied alike, bit for bit, for every method type, however far the
// factor takes them from 1; other factors within the rounding of the
// scaled data. Without it the Taylor coefficients of tiny or huge
// abscissae overflow or vanish, and the cross-validation score of huge or
// tiny ordinates overflows or underflows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "library_run.hpp"
#include "splinelib/facade.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;

struct fitted {
  std::vector<double> value, slope;
};

class FacadeScalingTest : public LibraryTest {
 protected:
  static fitted fit(int itype, const std::vector<double>& x, const std::vector<double>& f,
                    const std::vector<double>& xvec) {
    const int n = static_cast<int>(xvec.size());
    fitted r{std::vector<double>(n, 99.0), std::vector<double>(n, 99.0)};
    const int ndata = static_cast<int>(x.size());
    DSPLEZ(ndata, x.data(), f.data(), itype, 0, n, xvec.data(), r.value.data());
    DSPLEZ(ndata, x.data(), f.data(), itype, 1, n, xvec.data(), r.slope.data());
    return r;
  }

  static std::vector<double> scaled(const std::vector<double>& v, double factor) {
    std::vector<double> out;
    for (const double a : v) out.push_back(a * factor);
    return out;
  }

  // Twelve unevenly spaced points of a noisy wave, in a scrambled order,
  // and a grid of 17 points across them.
  std::vector<double> x, f, grid;
  void SetUp() override {
    LibraryTest::SetUp();
    for (int i = 0; i < 12; ++i) {
      const int j = (i * 5) % 12;
      x.push_back(j + 0.25 * std::sin(3.0 * j));
      f.push_back(std::sin(j / 3.0) + 0.1 * std::cos(7.0 * j));
    }
    const double lo = *std::min_element(x.begin(), x.end()), hi = *std::max_element(x.begin(), x.end());
    for (int i = 0; i <= 16; ++i) grid.push_back(lo + (hi - lo) * i / 16.0);
  }
};

TEST_F(FacadeScalingTest, PowerOfTwoFactorsScaleValuesAndSlopesExactly) {
  struct factors {
    int ex, ey;  // abscissae times 2^ex, ordinates times 2^ey
  } rows[] = {{-400, 0}, {-250, 0}, {-90, 0},    {400, 0},   {0, -600},
              {0, 600},  {0, -90},  {-300, 700}, {500, -500}};
  for (int itype = 1; itype <= 15; ++itype) {
    const fitted ref = fit(itype, x, f, grid);
    for (const factors& c : rows) {
      SCOPED_TRACE(testing::Message() << "ITYPE " << itype << ", x 2^" << c.ex << ", y 2^" << c.ey);
      const fitted r = fit(itype, scaled(x, std::ldexp(1.0, c.ex)), scaled(f, std::ldexp(1.0, c.ey)),
                           scaled(grid, std::ldexp(1.0, c.ex)));
      for (std::size_t i = 0; i < grid.size(); ++i) {
        ASSERT_EQ(r.value[i], std::ldexp(ref.value[i], c.ey)) << "at grid point " << i;
        ASSERT_EQ(r.slope[i], std::ldexp(ref.slope[i], c.ey - c.ex)) << "at grid point " << i;
      }
    }
  }
}

// The chosen smoothing does not depend on the scale of the ordinates:
// factors that are not powers of two move the search only by the
// rounding of the scaled data.
TEST_F(FacadeScalingTest, SmoothingDoesNotDependOnTheScaleOfTheOrdinates) {
  const fitted ref = fit(9, x, f, grid);
  double largest_value = 0.0, largest_slope = 0.0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    largest_value = std::max(largest_value, std::fabs(ref.value[i]));
    largest_slope = std::max(largest_slope, std::fabs(ref.slope[i]));
  }
  for (const double factor : {1e200, 1e-200, 3e300, 1e-300}) {
    SCOPED_TRACE(testing::Message() << "y times " << factor);
    const fitted r = fit(9, x, scaled(f, factor), grid);
    for (std::size_t i = 0; i < grid.size(); ++i) {
      EXPECT_NEAR(r.value[i] / factor, ref.value[i], 1e-7 * largest_value) << "at grid point " << i;
      EXPECT_NEAR(r.slope[i] / factor, ref.slope[i], 1e-7 * largest_slope) << "at grid point " << i;
    }
  }
}

// One ordinate next to the largest double: the interpolants still pass
// through every point.
TEST_F(FacadeScalingTest, OrdinateNearTheLargestDoubleIsInterpolated) {
  std::vector<double> g = f;
  g[3] = 1e308;
  for (int itype = 4; itype <= 8; ++itype) {
    SCOPED_TRACE(testing::Message() << "ITYPE " << itype);
    const fitted r = fit(itype, x, g, x);
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(r.value[i], g[i], 1e-13 * 1e308) << "at point " << i;
  }
}

}  // namespace
}  // namespace splinelib
