// Weighted cubic smoothing spline with its statistics.
//
// fit_smoothing_spline fits the natural cubic spline g that minimises
//   sum over i of w(i) (y(i) - g(x(i)))^2  +  lam * integral of g''(x)^2 dx
// (the smoothing lam in the convention of a plain penalized sum, with the
// weights as given) to points in any order, and tells what the fit is
// worth: its equivalent degrees of freedom (the trace of the influence
// matrix A, which maps the ordinates to the fitted values), the diagonal of
// A (the leverages), the weighted residual sum of squares, the noise
// estimate, the cross-validation score, and the pointwise standard error
// of the curve. The smoothing is either given (lam), or chosen to meet a
// target number of degrees of freedom, or chosen by generalized or by
// ordinary (leave-one-out) cross-validation. Every evaluation is linear in
// the number of points, in time and memory.
//
// For series too long to need a knot at every point, the curve may be
// asked to be the cubic spline on fewer knots (smoothing_options::nknots),
// at ranks of the abscissae spread evenly from the first to the last, that
// minimises the same sum over that smaller space, with the same choices of
// the smoothing and the same statistics: the points then cost once, each
// trial smoothing of a search only a multiple of the knots.
//
// Points whose abscissae are equal (or closer together than a tolerance)
// are merged into one point, with the weighted mean of their abscissae and
// ordinates and the sum of their weights, unless ties are asked to be an
// error; every statistic is then that of the merged points. Points with a
// non-finite abscissa, ordinate or weight are an error, or are left out.
//
// Equal weights, no smoothing, degrees of freedom or tie tolerance asked
// for and generalized cross-validation: the curve is DC2SCV's, bit for bit
// (smoothing_spline.hpp: the same search, the same spline), and the
// statistics are those at the smoothing DC2SCV chose.
//
// Threads: from 20000 (merged) points on, fit_smoothing_spline and
// smoothing_statistics run each evaluation on helper threads of the call,
// as many as search_thread_count gives (search_threads.hpp: the calling
// thread's setting, SPLINELIB_THREADS, or the cores up to 4; 1 for none),
// and the searches score two smoothings at once with four threads or more
// (then holding the work of two evaluations, some 140 bytes a point each).
// The results are the same bits whatever the count.
//
// Thread safety: the routines keep no state; a const smoothing_fit may be
// used from many threads at once.
#pragma once

#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "splinelib/spline.hpp"

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// How the smoothing is chosen when neither lam nor df is given.
enum class smoothing_criterion {
  gcv,  // generalized cross-validation: minimise (rss / W) / (1 - df / n)^2
  cv    // ordinary leave-one-out: minimise sum w (y - g)^2 / (1 - A_ii)^2 / W
};
// (W: the sum of the weights; n: the number of (merged) points.)

struct smoothing_options {
  smoothing_criterion method = smoothing_criterion::gcv;
  // The smoothing itself when not NaN (lam >= 0), or a target number of
  // degrees of freedom when not NaN (2 < df <= n), met to a relative 1e-6
  // (to about 1e-9 up to 1e5 points; beyond, the trace of the fits of
  // neighbouring smoothings differs by more than that in rounding); at
  // most one of the two.
  double lam = std::numeric_limits<double>::quiet_NaN();
  double df = std::numeric_limits<double>::quiet_NaN();
  // Equal abscissae are merged (true) or an error (false); with merging,
  // abscissae less than tol apart (tol >= 0) are merged too: a run of
  // sorted abscissae each less than tol beyond the first of the run.
  bool merge_ties = true;
  double tol = 0.0;
  // Points with a non-finite abscissa, ordinate or weight are left out
  // (true) or an error (false).
  bool omit_non_finite = false;
  // The knots: 0, a knot at every (merged) abscissa, the natural smoothing
  // spline above. 2 <= nknots < n (n the number of merged points): the
  // cubic spline on nknots knots, the merged abscissae of ranks
  // 1 + floor(k (n - 1) / (nknots - 1)) for k = 0..nknots-2, the product
  // and the sum each rounded, and n (the first and the last abscissa among
  // them; the knots R's smooth.spline takes for its nknots), the end knots
  // repeated (nknots + 2 B-spline coefficients): it minimises the same sum
  // over that smaller space, for series too long to need a knot at every
  // point. Its smoothing is chosen in every way above; without smoothing
  // (lam = 0, or df = nknots + 2) it is the weighted least-squares spline on
  // those knots. nknots >= n: a knot at every abscissa, as 0.
  int nknots = 0;
};

// The fit and its statistics. Empty (curve().empty()) after a failure.
class smoothing_fit {
 public:
  smoothing_fit() = default;

  // The fitted curve: the natural cubic spline (order 4) with the (merged)
  // abscissae as break points, in the fit object's Taylor form. On fewer
  // knots (options.nknots): the cubic spline with the knots as break
  // points, in Taylor form and with its B-spline form (curve().knots(),
  // the end knots four times, and curve().bspline_coefficients()); every
  // point lies between its end break points, the first and last abscissa.
  const spline& curve() const noexcept { return curve_; }
  // The smoothing lam (as in the sum above, for the weights as given).
  double lam() const noexcept { return lam_; }
  // The same smoothing as DC2SCV's parameter rho: twice the smoothing on
  // the abscissae scaled by their mean spacing h with the weights divided
  // by their mean wmean, 2 lam / (wmean h^3), computed so that it stays in
  // range when lam does not (DC2SCV's own rho for the default fit).
  double rho() const noexcept { return 2.0 * lam_scaled_; }
  // The trace of A (from 2 for a straight line up to n for interpolation;
  // on nknots < n knots up to nknots + 2, the least-squares spline, or
  // below n when that exceeds n).
  double df() const noexcept { return df_; }
  // The criterion of `criterion()` at lam: the one that chose lam, or, for
  // a given lam or df, the one of options.method.
  double score() const noexcept { return score_; }
  smoothing_criterion criterion() const noexcept { return criterion_; }
  // sum w (y - g)^2 over the (merged) points, and sqrt(rss / (n - df))
  // (NaN where n - df is not positive).
  double rss() const noexcept { return rss_; }
  double sigma() const noexcept { return sigma_; }
  // The (merged) points fitted: abscissae (increasing; the curve's break
  // points when there is a knot at every abscissa), ordinates and weights,
  // and the leverages A_ii.
  std::span<const double> abscissae() const noexcept {
    return x_.empty() ? curve_.breaks() : std::span<const double>(x_);
  }
  std::span<const double> ordinates() const noexcept { return y_; }
  std::span<const double> weights() const noexcept { return w_; }
  std::span<const double> leverage() const noexcept { return leverage_; }

  // variance(i) := the posterior variance factor of the curve at x(i) (the
  // points in any order): the posterior variance of the curve's value, in
  // units of the noise variance sigma^2 of a point of unit weight, in the
  // Bayesian model of the smoothing spline (Wahba 1983; the curve
  // restricted to natural cubic splines with knots at the abscissae, whose
  // posterior mean is the fit). At the abscissa of point i it is
  // leverage(i) / weights(i); anywhere it is phi(x)' (W + lam K)^-1 phi(x),
  // phi(x) the natural spline basis at x (the values at x of the natural
  // cubic splines interpolating the unit vectors at the abscissae) and
  // K the matrix of the curvature penalty on the values. Beyond the end
  // break points the basis is extended as `mode` extends the curve (the
  // spline's extrapolation when not given); a NaN point gives NaN. The
  // first call computes the posterior covariance of the intervals (linear
  // in the number of points), which the copies of the fit share. On fewer
  // knots the curve is restricted to the cubic splines on the knots: the
  // factor is b(x)' (B'WB + lam Omega)^-1 b(x), b(x) the B-splines at x
  // (extended beyond the ends as above), B their values at the abscissae
  // and Omega the Gram matrix of their second derivatives, still
  // leverage(i) / weights(i) at the abscissa of point i; its band is
  // computed with the fit.
  // Errors (context "smoothing_fit::variance"): (5, 1) empty; (5, 3)
  // variance not of the length of x; (5, 4) a point outside the break
  // points under extrapolation::raise, naming the first.
  void variance(std::span<const double> x, std::span<double> variance) const;
  void variance(std::span<const double> x, std::span<double> variance, extrapolation mode) const;
  // The pointwise standard error sigma * sqrt(variance factor), with
  // sigma() when the sigma given is NaN.
  std::vector<double> standard_error(std::span<const double> x,
                                     double sigma = std::numeric_limits<double>::quiet_NaN()) const;

  // The fit with its curve extended beyond the end break points as mode
  // says (spline::with_extrapolation).
  smoothing_fit with_extrapolation(extrapolation mode) const;

 private:
  friend struct smoothing_fit_access;
  spline curve_;
  double lam_ = 0.0, df_ = 0.0, score_ = 0.0, rss_ = 0.0, sigma_ = 0.0;
  smoothing_criterion criterion_ = smoothing_criterion::gcv;
  std::vector<double> y_, w_, leverage_;
  // The posterior covariance of the natural spline basis coefficients, by
  // its band (4 per coefficient), on the abscissae scaled by havg_ from the
  // first, with the weights divided by their mean wmean_: computed when
  // first asked for, and shared by the copies.
  struct band_cache;
  const std::vector<double>* band() const;
  std::vector<double> scaled_;
  std::shared_ptr<band_cache> band_;
  // The smoothing of the scaled problem, lam / (wmean_ havg_^3) where that
  // is representable.
  double havg_ = 1.0, wmean_ = 1.0, lam_scaled_ = 0.0;
  // On fewer knots than points: the (merged) abscissae, the extended knots
  // and the band of (B'WB + lam Omega)^-1 times wmean_ (4 per
  // coefficient: its diagonal and the three below); all empty otherwise.
  std::vector<double> x_, knots_, cov_;
};

// Fits the smoothing spline to the N points (x(i), y(i)) with weights w(i)
// (w empty: all 1), in any order.
// Errors (context "fit_smoothing_spline"), checks first, each posting its
// own terminal error: (5, 1) x, y (and w, when given) of different
// lengths; (5, 2) both lam and df given, lam negative or infinite, tol
// negative or not finite, nknots negative or 1; (5, 9) more than 2^31 - 1
// points or storage that cannot be obtained; (5, 11) an abscissa, (5, 12)
// an ordinate and (5, 13) a weight that is not finite (unless omitted),
// naming the first; (5, 14) a weight that is not positive, naming the
// first; then (4, 2) two equal abscissae when ties are an error, naming
// their positions and the value as DC2SCV does; (5, 5) fewer than 3
// (merged) points; (5, 6) df outside 2 < df <= n, or on nknots < n knots
// outside 2 < df <= nknots + 2 (2 < df < n for nknots = n - 1); (5, 7) on
// nknots = n - 1 knots lam = 0, which leaves the curve undetermined (more
// coefficients than points), or a system singular to working precision.
// On an error the fit returned is empty. The cost is linear in the number
// of points; on fewer knots, once (the sort, the merging, the reduction of
// the observations) and for the leverages at the end, each trial smoothing
// of a search costing only a multiple of nknots (but the leave-one-out
// score, which visits every point).
smoothing_fit fit_smoothing_spline(std::span<const double> x, std::span<const double> y,
                                   std::span<const double> w = {}, const smoothing_options& options = {});

// The statistics of the smoothing spline with smoothing lam >= 0 for N
// points whose abscissae x are strictly increasing (at least 3), with
// weights w (empty: all 1), as fit_smoothing_spline gives them, the score
// that of `criterion`; the curve is given (a fit of the same points made
// elsewhere, SMOO's say, that the statistics describe), and rss, sigma and
// the score are of its values at x. Errors (context
// "smoothing_statistics"): (5, 1) lengths; (5, 2) lam negative or not
// finite; (5, 4) abscissae not strictly increasing; (5, 5) fewer than 3
// points; (5, 11..14) as above.
smoothing_fit smoothing_statistics(std::span<const double> x, std::span<const double> y,
                                   std::span<const double> w, double lam, const spline& curve,
                                   smoothing_criterion criterion = smoothing_criterion::gcv);

}  // namespace splinelib
#pragma GCC visibility pop
