// The whole state of a smoothing fit, for those who keep fits and restore
// them (the Python module's pickling): every number and vector the fit
// holds but the posterior covariance band, which a restored fit computes
// again from the same numbers when first asked, bit for bit as before.
#pragma once

#include <vector>

#include "splinelib/penalized_spline.hpp"

namespace splinelib {

struct smoothing_fit_state {
  spline curve;
  double lam = 0.0, df = 0.0, score = 0.0, rss = 0.0;
  smoothing_criterion criterion = smoothing_criterion::gcv;
  std::vector<double> y, w, leverage, scaled;
  double havg = 1.0, wmean = 1.0, lam_scaled = 0.0;
  // On fewer knots than points: the abscissae, the extended knots and the
  // band of the posterior covariance (all empty otherwise).
  std::vector<double> x, knots, cov;
};

struct smoothing_fit_access {
  static void set(smoothing_fit& fit, spline curve, double lam, double df, smoothing_criterion criterion,
                  double score, double rss, std::vector<double> y, std::vector<double> w,
                  std::vector<double> leverage, std::vector<double> scaled, double havg, double wmean,
                  double lam_scaled);
  static void set_knots(smoothing_fit& fit, std::vector<double> x, std::vector<double> knots,
                        std::vector<double> covariance);
  static smoothing_fit_state state(const smoothing_fit& fit);
  static smoothing_fit restore(smoothing_fit_state state);
};

}  // namespace splinelib
