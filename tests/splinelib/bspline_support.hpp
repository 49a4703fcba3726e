// Test support: a not-a-knot interpolant built and evaluated with the
// library's routines and their work arrays.
#pragma once

#include <vector>

#include "splinelib/bspline_eval.hpp"
#include "splinelib/bspline_interp.hpp"

namespace splinelib::testing_support {

struct interpolant {
  int k = 0;
  std::vector<double> knots, coef;

  // Knots from DB2NAK, coefficients from DB2INT.
  interpolant(const std::vector<double>& x, const std::vector<double>& f, int order) : k(order) {
    const int n = static_cast<int>(x.size());
    knots.assign(n + k, 0.0);
    coef.assign(n, 0.0);
    std::vector<double> xsrt(n), wk1((5 * k - 2) * n), wk2(n), wk3(n);
    std::vector<int> iperm(n), iwk(n);
    DB2NAK(n, x.data(), k, knots.data(), xsrt.data(), iperm.data());
    DB2INT(n, x.data(), f.data(), k, knots.data(), coef.data(), wk1.data(), wk2.data(), wk3.data(),
           iwk.data());
  }

  // The IDER-th derivative at increasing points, through DB21GD.
  std::vector<double> eval(const std::vector<double>& points, int ider) const {
    const int n = static_cast<int>(points.size());
    const int ncoef = static_cast<int>(coef.size());
    std::vector<double> value(n), ppcoef(k * (ncoef - k + 1)), brk(ncoef - k + 2), h(n), cwork(n),
        wk(k * (k + 3));
    std::vector<int> left(n);
    DB21GD(ider, n, points.data(), k, knots.data(), ncoef, coef.data(), value.data(), ppcoef.data(),
           brk.data(), left.data(), h.data(), cwork.data(), wk.data());
    return value;
  }
};

}  // namespace splinelib::testing_support
