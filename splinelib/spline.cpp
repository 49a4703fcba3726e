// The fit object: the facade's fits (the same checks, sort, exact
// power-of-two balancing and fitting routines as DS2LEZ) and forms from
// other routines, held as piecewise polynomials and evaluated as DC21GD
// and DB21GD evaluate them (de Boor's interval search with a remembered
// start, nested multiplication of the local Taylor polynomial), point by
// point in the caller's order.
// Cost: the fit's; evaluation O(ORDER) a point after its search, which is
// O(1) amortised for points in increasing order and O(log L) otherwise.
#include "splinelib/spline.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "core/balancing.hpp"
#include "core/cancellation.hpp"
#include "splinelib/bspline_eval.hpp"
#include "splinelib/bspline_eval_detail.hpp"
#include "splinelib/bspline_interp.hpp"
#include "splinelib/bspline_interp_detail.hpp"
#include "splinelib/cubic_interp.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"
#include "splinelib/lsq_bspline.hpp"
#include "splinelib/method_support.hpp"
#include "splinelib/smoothing_spline.hpp"

namespace splinelib {

namespace {

using vector = std::vector<double>;

std::size_t size_of(long long n) { return static_cast<std::size_t>(n); }

// The first position (1-based) of a value that is not finite, or 0.
std::size_t first_non_finite(std::span<const double> v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i])) return i + 1;
  }
  return 0;
}

// Posts (5, code) for the first value of v that is not finite, naming it
// as what(i); returns whether it did.
bool post_non_finite(int code, std::span<const double> v, const char* what) {
  const std::size_t i = first_non_finite(v);
  if (i == 0) return false;
  set_message_text(1, what);
  set_message_text(2, std::to_string(i));
  set_message_double(1, v[i - 1]);
  E1MES(kTerminal, code, "The values must be finite, but %(L1)(%(L2)) = %(D1).");
  return true;
}

// Posts (5, 4) for the first pair of v that does not increase strictly.
bool post_not_increasing(std::span<const double> v, const char* what) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (!(v[i - 1] < v[i])) {
      set_message_text(1, what);
      set_message_text(2, std::to_string(i));
      set_message_text(3, std::to_string(i + 1));
      set_message_double(1, v[i - 1]);
      set_message_double(2, v[i]);
      E1MES(kTerminal, 4,
            "The values must be strictly increasing, but %(L1)(%(L2)) = %(D1) and %(L1)(%(L3)) = %(D2).");
      return true;
    }
  }
  return false;
}

// Posts (5, 9) for a count beyond the library's 32-bit counts or storage
// that cannot be obtained.
void post_storage_failure(std::size_t count, const char* what) {
  set_message_text(1, std::to_string(count));
  set_message_text(2, what);
  E1MES(kTerminal, 9,
        "The required storage cannot be allocated, or the count is beyond 2147483647: %(L1) %(L2).");
}

bool beyond_int(std::size_t n) { return n > static_cast<std::size_t>(INT_MAX); }

bool is_bspline_interpolation(int ITYPE) { return ITYPE >= 4 && ITYPE <= 8; }
// The spline order of the B-spline types.
int bspline_order(int ITYPE) { return ITYPE <= 8 ? ITYPE - 2 : (ITYPE <= 12 ? ITYPE - 8 : ITYPE - 11); }

// The storage of a facade fit of type ITYPE to n points: the form kept
// (breaks and coefficients; knots and B-spline coefficients) and the work
// of the routines, all obtained before any routine runs. The form's
// vectors are made as long as the routines write them and cut to the
// pieces afterwards, which obtains nothing.
struct fit_storage {
  vector breaks, coef, knots, bscoef;
  vector xs, fs, copies, wk, swk, ppwk;
  std::vector<int> iwk;

  // Whether every array is within the routines' 32-bit indices and could
  // be obtained.
  bool obtained = false;

  fit_storage(int ITYPE, int n, bool balanced) {
    const long long nn = n;
    long long nbreaks, ncoef, nknots = 0, nbscoef = 0, nwk, nswk = 0, nppwk = 0;
    if (ITYPE <= 3 || ITYPE == 9) {
      nbreaks = nn;
      ncoef = 4 * nn;
      nwk = ITYPE == 1 ? 11 * nn : (ITYPE == 9 ? 7 * (nn + 2) : 2 * nn);
      if (ITYPE == 9) nswk = 2 * nn;
    } else {
      const long long k = bspline_order(ITYPE);
      const long long m =
          is_bspline_interpolation(ITYPE) ? nn : lsq_coefficient_count(n, static_cast<int>(k));
      nknots = m + k;
      nbscoef = m;
      nbreaks = m - k + 2;
      ncoef = k * (m - k + 1);
      nppwk = k * (k + 3);
      if (is_bspline_interpolation(ITYPE)) {
        nwk = (5 * k - 2) * nn;
        nswk = nn;
      } else {
        // lsq_knots, then DB2LSQ or DB2VLS.
        const long long fit =
            ITYPE <= 12 ? 2 * nn + (k + 1) * m + 3 * k : 2 * nn + (2 * k + 8) * m + 5 * k + 5;
        nwk = std::max(nn + 2 * m, fit);
      }
    }
    for (const long long count : {nbreaks, ncoef, nknots, nwk, nswk, 2 * nn}) {
      if (count > INT_MAX) return;
    }
    try {
      breaks.resize(size_of(nbreaks));
      coef.resize(size_of(ncoef));
      knots.resize(size_of(nknots));
      bscoef.resize(size_of(nbscoef));
      xs.resize(size_of(nn));
      fs.resize(size_of(nn));
      if (balanced) copies.resize(size_of(2 * nn));
      wk.resize(size_of(nwk));
      swk.resize(size_of(nswk));
      ppwk.resize(size_of(nppwk));
      iwk.resize(size_of(nn));
    } catch (const std::bad_alloc&) {
      return;
    }
    obtained = true;
  }
};

}  // namespace

spline::spline(int ITYPE, std::span<const double> x, std::span<const double> y) {
  const error_context context("spline");
  if (x.size() != y.size()) {
    set_message_text(1, std::to_string(x.size()));
    set_message_text(2, std::to_string(y.size()));
    E1MES(
        kTerminal, 10,
        "The abscissas XDATA and the ordinates FDATA must be as many, but there are %(L1) abscissas and %(L2) ordinates.");
    return;
  }
  if (beyond_int(x.size())) {
    post_storage_failure(x.size(), "data points");
    return;
  }
  const int n = static_cast<int>(x.size());
  detail::post_argument_errors(n, ITYPE, 0, 1);
  post_non_finite(11, x, "XDATA");
  post_non_finite(12, y, "FDATA");
  if (N1RTY(0) != 0) return;

  // Data of extreme magnitude are fitted on copies divided by 2^kx and
  // 2^ky, as DS2LEZ fits them; kx from the data alone.
  core::magnitudes data_x, data_f;
  data_x.include(n, x.data());
  data_f.include(n, y.data());
  const int kx = core::balancing_exponent(data_x, data_x);
  const int ky = core::balancing_exponent(data_f, data_f);
  const bool balanced = kx != 0 || ky != 0;

  fit_storage at(ITYPE, n, balanced);
  if (!at.obtained) {
    post_storage_failure(x.size(), "data points");
    return;
  }

  // Distinct abscissae, checked as DS2LEZ checks them: sorted with their
  // positions, two equal ones next to each other.
  if (!detail::sort_points(n, x.data(), y.data(), at.xs.data(), at.fs.data(), at.iwk.data(), 1)) return;

  const double* xd = x.data();
  const double* fd = y.data();
  if (balanced) {
    double* xc = at.copies.data();
    double* fc = xc + n;
    for (int i = 0; i < n; ++i) {
      xc[i] = std::ldexp(x[size_of(i)], -kx);
      fc[i] = std::ldexp(y[size_of(i)], -ky);
      // The same division of the sorted abscissae gives the sorted copies.
      at.xs[size_of(i)] = std::ldexp(at.xs[size_of(i)], -kx);
    }
    xd = xc;
    fd = fc;
  }

  int k = 4;
  int pieces = n - 1;
  if (ITYPE <= 3) {
    auto* fit = ITYPE == 1 ? DC2INT : (ITYPE == 2 ? DC2AKM : DC2CON);
    fit(n, xd, fd, at.breaks.data(), at.coef.data(), at.wk.data(), at.iwk.data());
  } else if (ITYPE == 9) {
    DC2SCV(n, xd, fd, 0, at.breaks.data(), at.coef.data(), at.wk.data(), at.swk.data(), at.iwk.data());
  } else {
    // The B-spline fits, then their pieces as DB21GD makes them.
    k = bspline_order(ITYPE);
    const int m = static_cast<int>(at.bscoef.size());
    if (is_bspline_interpolation(ITYPE)) {
      // The not-a-knot fit on the abscissae sorted above, as DS2LEZ does.
      detail::DB2NAK_sorted(n, xd, k, at.knots.data(), at.xs.data(), at.iwk.data());
      if (N1RTY(1) >= kFatal) return;
      detail::DB2INT_sorted(n, xd, fd, k, at.knots.data(), at.bscoef.data(), at.wk.data(), at.xs.data(),
                            at.swk.data(), at.iwk.data());
    } else {
      lsq_knots(n, xd, k, m, at.knots.data(), at.wk.data(), at.iwk.data());
      if (N1RTY(1) >= kFatal) return;
      double rss = 0.0;
      if (ITYPE <= 12) {
        DB2LSQ(n, xd, fd, k, m, at.knots.data(), at.bscoef.data(), rss, at.wk.data(), at.iwk.data());
      } else {
        DB2VLS(n, xd, fd, k, m, at.knots.data(), at.bscoef.data(), rss, at.wk.data(), at.iwk.data());
      }
    }
    if (N1RTY(1) >= kFatal) return;
    DB2CPP(k, at.knots.data(), m, at.bscoef.data(), pieces, at.breaks.data(), at.coef.data(), at.ppwk.data());
  }
  if (N1RTY(1) >= kFatal) return;

  // The form, cut to its pieces (no storage is obtained).
  at.breaks.resize(size_of(pieces + 1));
  at.coef.resize(size_of(static_cast<long long>(k) * pieces));
  breaks_.swap(at.breaks);
  coef_.swap(at.coef);
  knots_.swap(at.knots);
  bscoef_.swap(at.bscoef);
  method_ = ITYPE;
  order_ = k;
  pieces_ = pieces;
  kx_ = kx;
  ky_ = ky;
}

spline spline::from_cubic_pieces(std::span<const double> X, std::span<const double> A,
                                 std::span<const double> B, std::span<const double> C,
                                 std::span<const double> D) {
  const error_context context("spline::from_cubic_pieces");
  spline s;
  const std::size_t n = X.size();
  if (n < 2) {
    set_message_text(1, std::to_string(n));
    E1MES(kTerminal, 1, "At least 2 abscissas X are needed, but %(L1) are given.");
    return s;
  }
  for (const auto& [v, name] : {std::pair{A, "A"}, std::pair{B, "B"}, std::pair{C, "C"}, std::pair{D, "D"}}) {
    if (v.size() != n && v.size() != n - 1) {
      set_message_text(1, name);
      set_message_text(2, std::to_string(v.size()));
      set_message_text(3, std::to_string(n));
      E1MES(
          kTerminal, 2,
          "%(L1) must hold one value for each piece, or for each abscissa, but holds %(L2) for %(L3) abscissas.");
    }
  }
  if (N1RTY(0) != 0) return s;
  if (beyond_int(n)) {
    post_storage_failure(n, "abscissas");
    return s;
  }
  if (post_non_finite(11, X, "X")) return s;
  if (post_not_increasing(X, "X")) return s;
  const std::size_t pieces = n - 1;
  for (const auto& [v, name] : {std::pair{A, "A"}, std::pair{B, "B"}, std::pair{C, "C"}, std::pair{D, "D"}}) {
    if (post_non_finite(12, v.first(pieces), name)) return s;
  }

  vector breaks, coef;
  try {
    breaks.assign(X.begin(), X.end());
    coef.resize(4 * pieces);
  } catch (const std::bad_alloc&) {
    post_storage_failure(n, "abscissas");
    return s;
  }
  for (std::size_t i = 0; i < pieces; ++i) {
    coef[4 * i] = A[i];
    coef[4 * i + 1] = B[i];
    coef[4 * i + 2] = 2.0 * C[i];
    coef[4 * i + 3] = 6.0 * D[i];
  }
  s.breaks_.swap(breaks);
  s.coef_.swap(coef);
  s.order_ = 4;
  s.pieces_ = static_cast<int>(pieces);
  return s;
}

spline spline::from_pieces(int ORDER, std::span<const double> BREAK, std::span<const double> COEF) {
  const error_context context("spline::from_pieces");
  spline s;
  if (BREAK.size() < 2) {
    set_message_text(1, std::to_string(BREAK.size()));
    E1MES(kTerminal, 1, "At least 2 break points BREAK are needed, but %(L1) are given.");
  }
  const std::size_t pieces = BREAK.size() < 2 ? 0 : BREAK.size() - 1;
  if (ORDER < 1) {
    set_message_int(1, ORDER);
    E1MES(kTerminal, 2, "The order must be at least 1 while ORDER = %(I1) is given.");
  } else if (pieces > 0 && COEF.size() != static_cast<std::size_t>(ORDER) * pieces) {
    set_message_text(1, std::to_string(COEF.size()));
    set_message_int(1, ORDER);
    set_message_text(2, std::to_string(pieces));
    E1MES(
        kTerminal, 2,
        "COEF must hold ORDER coefficients for each piece, but holds %(L1) for ORDER = %(I1) and %(L2) pieces.");
  }
  if (N1RTY(0) != 0) return s;
  if (beyond_int(pieces) || beyond_int(COEF.size())) {
    post_storage_failure(pieces, "pieces");
    return s;
  }
  if (post_non_finite(11, BREAK, "BREAK")) return s;
  if (post_not_increasing(BREAK, "BREAK")) return s;
  if (post_non_finite(12, COEF, "COEF")) return s;

  vector breaks, coef;
  try {
    breaks.assign(BREAK.begin(), BREAK.end());
    coef.assign(COEF.begin(), COEF.end());
  } catch (const std::bad_alloc&) {
    post_storage_failure(pieces, "pieces");
    return s;
  }
  s.breaks_.swap(breaks);
  s.coef_.swap(coef);
  s.order_ = ORDER;
  s.pieces_ = static_cast<int>(pieces);
  return s;
}

spline spline::from_bspline(int KORDER, std::span<const double> XKNOT, std::span<const double> BSCOEF) {
  const error_context context("spline::from_bspline");
  spline s;
  const std::size_t ncoef = BSCOEF.size();
  if (KORDER < 1 || ncoef < static_cast<std::size_t>(KORDER)) {
    set_message_int(1, KORDER);
    set_message_text(1, std::to_string(ncoef));
    E1MES(
        kTerminal, 1,
        "The order must be at least 1 and the coefficients BSCOEF at least as many, but KORDER = %(I1) and BSCOEF holds %(L1).");
    return s;
  }
  const std::size_t k = static_cast<std::size_t>(KORDER);
  if (XKNOT.size() != ncoef + k) {
    set_message_text(1, std::to_string(XKNOT.size()));
    set_message_text(2, std::to_string(ncoef + k));
    E1MES(kTerminal, 2, "XKNOT must hold NCOEF + KORDER knots, %(L2), but holds %(L1).");
    return s;
  }
  if (beyond_int(XKNOT.size()) || beyond_int(k * (ncoef - k + 1))) {
    post_storage_failure(ncoef, "coefficients");
    return s;
  }
  post_non_finite(11, XKNOT, "XKNOT");
  post_non_finite(12, BSCOEF, "BSCOEF");
  if (N1RTY(0) != 0) return s;

  vector breaks, coef, knots, bscoef, wk;
  try {
    breaks.resize(ncoef - k + 2);
    coef.resize(k * (ncoef - k + 1));
    knots.assign(XKNOT.begin(), XKNOT.end());
    bscoef.assign(BSCOEF.begin(), BSCOEF.end());
    wk.resize(k * (k + 3));
  } catch (const std::bad_alloc&) {
    post_storage_failure(ncoef, "coefficients");
    return s;
  }
  int pieces = 0;
  DB2CPP(KORDER, knots.data(), static_cast<int>(ncoef), bscoef.data(), pieces, breaks.data(), coef.data(),
         wk.data());
  if (N1RTY(1) >= kFatal) return s;
  // No pieces: the zero spline, as DB21GD takes it, with the one break
  // point DB2CPP sets.
  breaks.resize(size_of(pieces + 1));
  coef.resize(k * size_of(pieces));
  s.breaks_.swap(breaks);
  s.coef_.swap(coef);
  s.knots_.swap(knots);
  s.bscoef_.swap(bscoef);
  s.order_ = KORDER;
  s.pieces_ = pieces;
  return s;
}

void spline::evaluate(std::span<const double> x, std::span<double> value, int IDER) const {
  evaluate(x, value, IDER, extrapolate_);
}

void spline::evaluate(std::span<const double> x, std::span<double> value, int IDER,
                      extrapolation mode) const {
  const error_context context("spline::evaluate");
  if (empty()) E1MES(kTerminal, 1, "The spline holds no fit: it was made empty, or its fit failed.");
  if (IDER < 0) {
    set_message_int(1, IDER);
    E1MES(kTerminal, 2, "The order of the derivative to be evaluated must be nonnegative, but IDER = %(I1).");
  }
  if (value.size() != x.size()) {
    set_message_text(1, std::to_string(x.size()));
    set_message_text(2, std::to_string(value.size()));
    E1MES(kTerminal, 3,
          "VALUE must hold one value for each point, but there are %(L1) points and %(L2) values.");
  }
  if (N1RTY(0) != 0) return;
  if (mode == extrapolation::raise && post_outside(x)) return;
  evaluate_pieces(x, value, IDER);
  if (mode != extrapolation::polynomial && mode != extrapolation::raise) extend(x, value, IDER, mode);
}

bool spline::post_outside(std::span<const double> x) const {
  const double lo = breaks_.front(), hi = breaks_.back();
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] < lo || x[i] > hi) {
      set_message_text(1, std::to_string(i + 1));
      set_message_double(1, x[i]);
      set_message_double(2, lo);
      set_message_double(3, hi);
      E1MES(kTerminal, 4,
            "The points must lie within the break points, but X(%(L1)) = %(D1) is outside %(D2) to %(D3).");
      return true;
    }
  }
  return false;
}

void spline::extend(std::span<const double> x, std::span<double> value, int IDER, extrapolation mode) const {
  // The value and slope at each end, from the end pieces.
  double ends[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
  const double at[2] = {breaks_.front(), breaks_.back()};
  bool known = false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const bool left = x[i]<at[0], right = x[i]> at[1];
    if (!left && !right) continue;
    if (mode == extrapolation::nan) {
      value[i] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    if (!known) {
      for (int side = 0; side < 2; ++side) {
        for (int d = 0; d < 2; ++d)
          evaluate_pieces(std::span<const double>(&at[side], 1), std::span<double>(&ends[side][d], 1), d);
      }
      known = true;
    }
    const int side = left ? 0 : 1;
    const double slope = mode == extrapolation::linear ? ends[side][1] : 0.0;
    if (IDER == 0) {
      value[i] = ends[side][0] + slope * (x[i] - at[side]);
    } else {
      value[i] = IDER == 1 ? slope : 0.0;
    }
  }
}

void spline::evaluate_pieces(std::span<const double> x, std::span<double> value, int IDER) const {
  // The points go in blocks through the steps of DC21GD and DB21GD: the
  // piece of each point, its distance from the piece's start, then the
  // nested multiplication of the block; the cancellation is asked every
  // 65536 points, as those routines ask it.
  constexpr std::size_t kBlock = 256;
  static_assert(core::kCancellationPiece % kBlock == 0);
  int left[kBlock];
  double h[kBlock], v[kBlock], last[kBlock];
  const bool balanced = kx_ != 0 || ky_ != 0;
  // Beyond 2^+-4000 every nonzero value overflows or vanishes alike.
  const int back = static_cast<int>(std::clamp(ky_ - static_cast<long long>(IDER) * kx_, -4000LL, 4000LL));
  const std::size_t n = x.size();
  for (std::size_t first = 0; first < n; first += kBlock) {
    if (first % core::kCancellationPiece == 0 && detail::post_if_cancelled()) return;
    const int count = static_cast<int>(std::min(kBlock, n - first));
    for (int i = 0; i < count; ++i) {
      const double t = balanced ? std::ldexp(x[first + size_of(i)], -kx_) : x[first + size_of(i)];
      left[i] = 1;
      if (pieces_ > 0) search_interval(order_, pieces_, breaks_.data(), t, left[i]);
      h[i] = t - breaks_[size_of(left[i] - 1)];
      v[i] = 0.0;
    }
    if (pieces_ > 0) detail::taylor_sums(count, order_, IDER, coef_.data(), left, h, v, last);
    for (int i = 0; i < count; ++i) {
      const double point = x[first + size_of(i)];
      double r = v[i];
      if (std::isnan(point)) {
        r = std::numeric_limits<double>::quiet_NaN();
      } else if (balanced) {
        r = std::ldexp(r, back);
      }
      value[first + size_of(i)] = r;
    }
  }
}

std::vector<double> spline::operator()(std::span<const double> x, int IDER) const {
  std::vector<double> value(x.size());
  evaluate(x, value, IDER);
  return value;
}

double spline::operator()(double x, int IDER) const {
  double value = 0.0;
  evaluate(std::span<const double>(&x, 1), std::span<double>(&value, 1), IDER);
  return value;
}

spline spline::with_extrapolation(extrapolation mode) const {
  spline s = *this;
  s.extrapolate_ = mode;
  return s;
}

namespace {

// Posts the errors common to derivative and antiderivative; returns
// whether there was one.
bool post_form_errors(bool empty, int nu) {
  if (empty) E1MES(kTerminal, 1, "The spline holds no fit: it was made empty, or its fit failed.");
  if (nu < 0) {
    set_message_int(1, nu);
    E1MES(kTerminal, 2, "The order must be nonnegative, but NU = %(I1).");
  }
  return N1RTY(0) != 0;
}

}  // namespace

spline spline::derivative(int nu) const {
  const error_context context("spline::derivative");
  spline s;
  if (post_form_errors(empty(), nu)) return s;
  // The Taylor coefficients of the derivative are those of the spline from
  // the (nu+1)-th on; a derivative of the order or more is the zero
  // spline of order 1.
  const int k = std::max(1, order_ - nu);
  vector coef;
  try {
    coef.assign(size_of(static_cast<long long>(k) * pieces_), 0.0);
  } catch (const std::bad_alloc&) {
    post_storage_failure(size_of(pieces_), "pieces");
    return s;
  }
  if (nu < order_) {
    for (int l = 0; l < pieces_; ++l) {
      for (int j = 0; j < k; ++j) coef[size_of(l * k + j)] = coef_[size_of(l * order_ + j + nu)];
    }
  }
  s.breaks_ = breaks_;
  s.coef_.swap(coef);
  s.order_ = k;
  s.pieces_ = pieces_;
  s.kx_ = kx_;
  // The d-th derivative of 2^KY t(x / 2^KX) carries 2^(KY - d KX).
  s.ky_ = static_cast<int>(std::clamp(ky_ - static_cast<long long>(nu) * kx_, -100000LL, 100000LL));
  s.extrapolate_ = extrapolate_;
  return s;
}

spline spline::antiderivative(int nu) const {
  const error_context context("spline::antiderivative");
  spline s;
  if (post_form_errors(empty(), nu)) return s;
  if (order_ > INT_MAX - nu || beyond_int(static_cast<std::size_t>(order_ + nu) * size_of(pieces_))) {
    post_storage_failure(size_of(pieces_), "pieces");
    return s;
  }
  const int k = order_ + nu;
  vector coef;
  try {
    coef.assign(size_of(static_cast<long long>(k) * pieces_), 0.0);
  } catch (const std::bad_alloc&) {
    post_storage_failure(size_of(pieces_), "pieces");
    return s;
  }
  for (int l = 0; l < pieces_; ++l) {
    for (int j = 0; j < order_; ++j) coef[size_of(l * k + j + nu)] = coef_[size_of(l * order_ + j)];
  }
  // The derivatives of orders nu-1 down to 0 at the start of each piece:
  // zero at the first break point, then where the piece before ends,
  // summed from its Taylor form.
  for (int j = nu - 1; j >= 0; --j) {
    for (int l = 1; l < pieces_; ++l) {
      const double h = breaks_[size_of(l)] - breaks_[size_of(l - 1)];
      const double* c = coef.data() + size_of((l - 1) * k);
      double sum = 0.0;
      for (int m = k - 1; m > j; --m) sum = (sum + c[m]) * h / (m - j);
      coef[size_of(l * k + j)] = c[j] + sum;
    }
  }
  s.breaks_ = breaks_;
  s.coef_.swap(coef);
  s.order_ = k;
  s.pieces_ = pieces_;
  s.kx_ = kx_;
  s.ky_ = static_cast<int>(std::clamp(ky_ + static_cast<long long>(nu) * kx_, -100000LL, 100000LL));
  s.extrapolate_ = extrapolate_;
  return s;
}

double spline::integrate(double a, double b) const { return integrate(a, b, extrapolate_); }

double spline::integrate(double a, double b, extrapolation mode) const {
  const error_context context("spline::integrate");
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (post_form_errors(empty(), 0)) return nan;
  if (std::isnan(a) || std::isnan(b)) return nan;
  const double lo = breaks_.front(), hi = breaks_.back();
  const bool outside = a < lo || a > hi || b < lo || b > hi;
  if (outside && mode == extrapolation::nan) return nan;
  if (outside && mode == extrapolation::raise) {
    const double ab[2] = {a, b};
    post_outside(ab);
    return nan;
  }
  const spline F = antiderivative(1);
  if (F.empty()) return nan;
  // The integral from the first break point to t of the spline as
  // extended: the antiderivative inside (and for the continued end
  // pieces), the antiderivative at the end plus the integral of the
  // line or constant beyond it otherwise.
  auto from_start = [&](double t) {
    if (mode == extrapolation::polynomial || mode == extrapolation::raise || (t >= lo && t <= hi)) {
      return F(t, 0);
    }
    const double end = t < lo ? lo : hi;
    const double h = t - end;
    const double slope = mode == extrapolation::linear ? operator()(end, 1) : 0.0;
    return F(end, 0) + (operator()(end, 0) + 0.5 * slope * h) * h;
  };
  return from_start(b) - from_start(a);
}

}  // namespace splinelib
