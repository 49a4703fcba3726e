// The fitting facade for type 9, the cross-validated smoothing spline: the
// whole chain against the exact smoothing spline of reference/
// cv_spline_reference.py, a straight line kept exactly, and independence of
// the order of data and evaluation points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "library_run.hpp"
#include "splinelib/facade.hpp"
#include "splinelib/smoothing_spline.hpp"
#include "splinelib/smoothing_spline_detail.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;

struct cv_case {
  std::vector<double> x, y;
  std::vector<double> first_calls;
  double rho;
  int evaluations;
  std::vector<double> ppcoef;
  std::vector<double> dppcoef;
};

#include "cv_spline_reference.inc"

double last_rho = 0.0;
void remember(detail::gcv_step, double rho, double) { last_rho = rho; }

class FacadeCvTest : public LibraryTest {
 protected:
  std::vector<double> fit(const std::vector<double>& x, const std::vector<double>& f, int ider,
                          const std::vector<double>& xvec) {
    std::vector<double> value(xvec.size(), 99.0);
    DSPLEZ(static_cast<int>(x.size()), x.data(), f.data(), 9, ider, static_cast<int>(xvec.size()),
           xvec.data(), value.data());
    return value;
  }
};

// Values and slopes at the data abscissae, asked for in a scrambled order,
// are those of the exact smoothing spline for the parameter the search
// ended at (the reference holds it, and its rate of change, at the end of
// the exact search, a rounding away).
TEST_F(FacadeCvTest, ValuesAndSlopesAreThoseOfTheExactSmoothingSpline) {
  for (const cv_case* c : {&small_case, &clustered_case}) {
    std::vector<double> sorted = c->x;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<double> xvec(c->x.rbegin(), c->x.rend());
    detail::set_gcv_observer(remember);
    const std::vector<double> value = fit(c->x, c->y, 0, xvec);
    const std::vector<double> slope = fit(c->x, c->y, 1, xvec);
    detail::set_gcv_observer(nullptr);
    const double shift = last_rho - c->rho;
    for (std::size_t i = 0; i < xvec.size(); ++i) {
      const std::size_t k = std::find(sorted.begin(), sorted.end(), xvec[i]) - sorted.begin();
      const double v = c->ppcoef[4 * k] + shift * c->dppcoef[4 * k];
      EXPECT_NEAR(value[i], v, 1e-9 * (1.0 + std::fabs(v))) << "at " << xvec[i];
      if (k + 1 < sorted.size()) {
        const double s = c->ppcoef[4 * k + 1] + shift * c->dppcoef[4 * k + 1];
        EXPECT_NEAR(slope[i], s, 1e-9 * (1.0 + std::fabs(s))) << "slope at " << xvec[i];
      }
    }
  }
}

// A straight line comes back exactly, with its slope and no curvature,
// between the data and beyond them.
TEST_F(FacadeCvTest, StraightLineIsKeptExactly) {
  std::vector<double> x, f;
  for (int i = 1; i <= 10; ++i) {
    x.push_back(i);
    f.push_back(2.0 * i + 1.0);
  }
  const std::vector<double> xvec = {2.25, -1.0, 10.0, 7.5, 12.0, 1.0};
  const std::vector<double> value = fit(x, f, 0, xvec);
  for (std::size_t i = 0; i < xvec.size(); ++i) EXPECT_EQ(value[i], 2.0 * xvec[i] + 1.0) << "at " << xvec[i];
  EXPECT_EQ(fit(x, f, 1, xvec), std::vector<double>(xvec.size(), 2.0));
  EXPECT_EQ(fit(x, f, 2, xvec), std::vector<double>(xvec.size(), 0.0));
  EXPECT_EQ(fit(x, f, 4, xvec), std::vector<double>(xvec.size(), 0.0));
}

// Data in decreasing or increasing order give the same values; points asked
// for in any order get the value of their own abscissa.
TEST_F(FacadeCvTest, OrderOfDataAndPointsDoesNotMatter) {
  std::vector<int> order(small_case.x.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [](int a, int b) { return small_case.x[a] < small_case.x[b]; });
  std::vector<double> xi, fi;
  for (int i : order) {
    xi.push_back(small_case.x[i]);
    fi.push_back(small_case.y[i]);
  }
  const std::vector<double> xd(xi.rbegin(), xi.rend()), fd(fi.rbegin(), fi.rend());
  const std::vector<double> grid = {-0.5, 0.0, 0.7, 1.3, 2.6, 3.9, 4.4, 5.0, 5.5};
  const std::vector<double> scrambled = {4.4, -0.5, 5.5, 0.7, 3.9, 0.0, 2.6, 5.0, 1.3};

  for (int ider = 0; ider <= 3; ++ider) {
    const std::vector<double> up = fit(xi, fi, ider, grid);
    EXPECT_EQ(fit(xd, fd, ider, grid), up) << "IDER = " << ider;
    const std::vector<double> any = fit(small_case.x, small_case.y, ider, scrambled);
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
      const std::size_t k = std::find(grid.begin(), grid.end(), scrambled[i]) - grid.begin();
      EXPECT_EQ(any[i], up[k]) << "IDER = " << ider << " at " << scrambled[i];
    }
  }
}

}  // namespace
}  // namespace splinelib
