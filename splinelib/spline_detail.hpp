// A fit object assembled from a form as it stands; not installed.
#pragma once

#include <utility>
#include <vector>

#include "splinelib/spline.hpp"

namespace splinelib::detail {

struct spline_access {
  // The spline of ORDER >= 1 with the break points (pieces + 1 of them, or
  // one for the zero spline of a B-spline without pieces) and coefficients
  // given, and the B-spline form when there is one, without the checks of
  // the factories. The Python module builds its splines so from the fits
  // it computes itself, which keeps its results as they were, for data
  // with NaNs too.
  static spline assemble(int ORDER, std::vector<double> breaks, std::vector<double> coefficients,
                         std::vector<double> knots = {}, std::vector<double> bspline_coefficients = {}) {
    spline s;
    s.order_ = ORDER;
    s.pieces_ = breaks.size() > 1 ? static_cast<int>(breaks.size() - 1) : 0;
    s.breaks_ = std::move(breaks);
    s.coef_ = std::move(coefficients);
    s.knots_ = std::move(knots);
    s.bscoef_ = std::move(bspline_coefficients);
    return s;
  }

  // The check of the "raise" extrapolation: (5, 4) for the first point
  // outside the break points, under the caller's context; whether posted.
  static bool post_outside(const spline& s, std::span<const double> x) { return s.post_outside(x); }
};

}  // namespace splinelib::detail
