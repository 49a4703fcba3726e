// The fitting facade: argument checks, one work-space allocation per call,
// sorting of data and evaluation points with their positions, the check for
// distinct abscissae, and dispatch to the method routine, whose values are
// put back in the caller's order.
// Cost: the sorts (linear for distinct abscissae, O(n log n) otherwise)
// plus the method's own, linear in NDATA for every method (and the
// evaluation linear in N). The work space is one mapping of huge
// pages for large problems.
#include "splinelib/facade.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "core/balancing.hpp"
#include "core/views.hpp"
#include "splinelib/bspline_eval.hpp"
#include "splinelib/bspline_interp.hpp"
#include "splinelib/bspline_interp_detail.hpp"
#include "splinelib/cubic_interp.hpp"
#include "splinelib/cubic_interp_detail.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"
#include "splinelib/facade_detail.hpp"
#include "splinelib/lsq_bspline.hpp"
#include "splinelib/lsq_bspline_detail.hpp"
#include "splinelib/method_support.hpp"
#include "splinelib/smoothing_spline.hpp"
#include "splinelib/sort.hpp"
#include "splinelib/sort_detail.hpp"
#include "splinelib/work_memory.hpp"

namespace splinelib {

using views::vec1;

namespace {

bool is_bspline_interpolation(int ITYPE) { return ITYPE >= 4 && ITYPE <= 8; }
bool is_local_cubic(int ITYPE) { return ITYPE >= 1 && ITYPE <= 3; }
bool is_least_squares(int ITYPE) { return ITYPE >= 10 && ITYPE <= 15; }
// The spline order of the B-spline types.
int bspline_order(int ITYPE) { return ITYPE <= 8 ? ITYPE - 2 : (ITYPE <= 12 ? ITYPE - 8 : ITYPE - 11); }

}  // namespace

void detail::post_argument_errors(int NDATA, int ITYPE, int IDER, int N) {
  if (N < 1) {
    set_message_int(1, N);
    E1MES(kTerminal, 1, "The length of XVEC must be at least 1 while N = %(I1) is given.");
  }
  if (IDER < 0) {
    set_message_int(1, IDER);
    E1MES(kTerminal, 2, "The order of the derivative to be evaluated must be nonnegative, but IDER = %(I1).");
  }
  if (ITYPE < 1 || ITYPE > 15) {
    set_message_int(1, ITYPE);
    E1MES(kTerminal, 3, "The value of ITYPE must be in the range 1,..,15, but ITYPE = %(I1).");
    return;
  }
  if ((ITYPE == 1 || ITYPE == 3) && NDATA <= ITYPE) {
    set_message_int(1, NDATA);
    set_message_int(2, ITYPE + 1);
    E1MES(kTerminal, 4, "The number of data points must be %(I2) or more, but NDATA = %(I1) is given.");
  }
  if (ITYPE == 2 && NDATA < 4) {
    set_message_int(1, NDATA);
    E1MES(kTerminal, 5, "The number of data points must be 4 or more, but NDATA = %(I1) is given.");
  }
  if (is_bspline_interpolation(ITYPE) && NDATA < ITYPE - 2) {
    set_message_int(1, ITYPE - 2);
    set_message_int(2, NDATA);
    E1MES(kTerminal, 6, "The number of data points must be %(I1) or more, but NDATA = %(I2) is given.");
  }
  if (ITYPE >= 9 && ITYPE <= 12 && NDATA < 4) {
    set_message_int(1, NDATA);
    E1MES(kTerminal, 7, "The number of data points must be 4 or more, but NDATA = %(I1).");
  }
  if (ITYPE >= 13 && ITYPE <= 15 && NDATA < ITYPE - 10) {
    set_message_int(1, NDATA);
    set_message_int(2, ITYPE - 10);
    E1MES(kTerminal, 8, "The number of data points must be %(I2) or more, but NDATA = %(I1)");
  }
}

namespace {

void post_allocation_failure(int NDATA, int ITYPE, int N) {
  set_message_int(1, NDATA);
  set_message_int(2, N);
  if (ITYPE == 9 || is_local_cubic(ITYPE)) {
    E1MES(
        kTerminal, 9,
        "The required storage cannot be allocated.  Workspace allocation is based on NDATA =%(i1) and N =%(i2).");
  } else {
    set_message_int(3, bspline_order(ITYPE));
    E1MES(
        kTerminal, 9,
        "The required storage cannot be allocated.  Workspace allocation is based on NDATA = %(I1), N = %(I2), and K = %(I3).");
  }
}

// Work space of one call, uninitialised; a size that is zero or negative
// allocates nothing. Sizes beyond the reach of the library's 32-bit indices
// count as an allocation failure. Large work spaces are mapped for huge
// pages, which makes their first touch several times cheaper.
struct workspace {
  bool too_large;
  detail::work_buffer<double> rwk;
  detail::work_buffer<int> iwk;
  bool failed;

  workspace(long long rwk_size, long long iwk_size)
      : too_large(rwk_size > INT_MAX || iwk_size > INT_MAX),
        rwk(too_large ? 0 : element_count(rwk_size)),
        iwk(too_large ? 0 : element_count(iwk_size)),
        failed(too_large || !rwk || !iwk) {}

  static std::size_t element_count(long long size) { return size > 0 ? static_cast<std::size_t>(size) : 0; }
};

// The position of the first of two equal neighbours in sorted values, or 0.
int first_repeat(int n, const vec1<double>& sorted) {
  for (int j = 2; j <= n; ++j) {
    if (sorted(j - 1) >= sorted(j)) return j;
  }
  return 0;
}

// The real work of DS2LEZ for the not-a-knot fit of order k.
long long bspline_interpolation_work(long long n, long long k, long long N) {
  return (5 * n + 3) * k + 2 * n + 4 * N + 2;
}

// The real work of DS2LEZ for ITYPE (1..15) with ndata points and n
// evaluation points.
long long real_work(int ITYPE, long long ndata, long long n) {
  if (ITYPE == 1) return 16 * ndata + 4 * n;
  if (is_local_cubic(ITYPE)) return 7 * ndata + 4 * n;
  if (ITYPE == 9) return 14 * ndata + 4 * n + 14;
  if (is_least_squares(ITYPE)) return lsq_method_work(ITYPE, ndata, n);
  return bspline_interpolation_work(ndata, ITYPE - 2, n);
}

// Where DS2LEZ keeps the work of the not-a-knot fit of order k to n points
// and its evaluation at N points, as offsets from the start of RWK and IWK:
// the coefficients W1 = RWK(1..n), the knots W2 = RWK(n+1..2n+k), W3 the
// rest, with the sorted abscissae and ordinates of DB2INT at W3 + (5k-2)n
// and the sorted evaluation points in the last N elements of RWK, their
// positions in the last N of IWK. DS2LEZ sorts the abscissae straight into
// these places, once per call, and the fit and the evaluation read them
// there; the evaluation's own work comes first in W3, over the fit's work,
// which it no longer needs.
struct bspline_work {
  std::size_t w2, w3, xdata_sorted, fdata_sorted, xvec_sorted, xvec_positions;

  bspline_work(int n, int k, int N) {
    const std::size_t nn = n, kk = k, NN = N;
    w2 = nn;
    w3 = 2 * nn + kk;
    xdata_sorted = w3 + (5 * kk - 2) * nn;
    fdata_sorted = xdata_sorted + nn;
    xvec_sorted = static_cast<std::size_t>(bspline_interpolation_work(n, k, N)) - NN;
    xvec_positions = std::max(nn, NN);
  }
};

// What the first of several calls on the same data and points keeps for
// the others (DSPLEZ_derivatives), which evaluate the same fit for other
// derivative orders: its work space and scaled copies, which hold the fit
// and the sorted points, and, from where the method routine turns from
// fitting to evaluating, the error state of its three contexts (DSPLEZ,
// DS2LEZ and the method routine's) and its evaluation step.
struct later_calls {
  std::optional<workspace> work;
  std::optional<detail::work_buffer<double>> copies;
  int kx = 0, ky = 0;

  bool reached = false;
  const char* method = nullptr;
  detail::error_levels errors;
  std::function<void(int IDER, double* VALUE)> evaluate;

  void reach(const char* name, std::function<void(int, double*)> step) {
    reached = true;
    method = name;
    errors = detail::save_error_levels(3);
    evaluate = std::move(step);
  }
};

// DS6LEZ on abscissae DS2LEZ has sorted into the places of bspline_work.
void fit_and_evaluate_sorted(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
                             double* VALUE, double* RWK, int* IWK, later_calls* later) {
  const error_context context("DS6LEZ");
  const int k = ITYPE - 2;
  const bspline_work at(NDATA, k, N);
  double* const w1 = RWK;
  double* const w2 = RWK + at.w2;
  double* const w3 = RWK + at.w3;
  detail::DB2NAK_sorted(NDATA, XDATA, k, w2, RWK + at.xdata_sorted, IWK);
  if (N1RTY(1) >= kFatal) return;
  detail::DB2INT_sorted(NDATA, XDATA, FDATA, k, w2, w1, w3, RWK + at.xdata_sorted, RWK + at.fdata_sorted,
                        IWK);
  if (N1RTY(1) >= kFatal) return;
  // The evaluation reads the knots, the coefficients and the sorted points
  // and writes only its own work, so that it can be run again.
  const double* const xs = RWK + at.xvec_sorted;
  const int* const positions = IWK + at.xvec_positions;
  auto evaluate = [=](int ider, double* value) {
    detail::evaluate_bspline_sorted(ider, N, xs, positions, value, k, w2, NDATA, w1, w3, IWK);
  };
  if (later != nullptr) later->reach("DS6LEZ", evaluate);
  evaluate(IDER, VALUE);
}

// DS7LEZ, the fit's evaluation kept for later calls when there are any.
void smoothing_fit_and_evaluate(int NDATA, const double* XDATA, const double* FDATA, int IDER, int N,
                                const double* XVEC, double* VALUE, double* W1, double* W2, double* W3,
                                int* IWK, later_calls* later) {
  const error_context context("DS7LEZ");
  const vec1<double> w3{W3};

  // Break points to W1, Taylor coefficients to W2; W3 is the work space
  // of the fit, then of the evaluation.
  DC2SCV(NDATA, XDATA, FDATA, 0, W1, W2, w3.at(1), w3.at(7 * NDATA + 15), IWK);
  if (N1RTY(1) >= kFatal) return;
  const int nintv = NDATA - 1;

  // Evaluation at the sorted points, each value then put back at the
  // position of its abscissa; it reads the pieces and writes only W3 and
  // IWK, so that it can be run again.
  auto evaluate = [=](int ider, double* value) {
    detail::evaluate_cubic_pieces(ider, N, XVEC, value, nintv, W1, W2, W3, IWK);
  };
  if (later != nullptr) later->reach("DS7LEZ", evaluate);
  evaluate(IDER, VALUE);
}

// The values of a fit to copies divided by 2^kx (abscissae) and 2^ky
// (ordinates) made those of the fit to the data: the IDER-th derivative
// times 2^(ky - IDER kx).
void scale_back(int N, double* VALUE, int kx, int ky, int IDER) {
  // Beyond 2^±4000 every nonzero value overflows or vanishes alike.
  const int back = static_cast<int>(std::clamp(ky - static_cast<long long>(IDER) * kx, -4000LL, 4000LL));
  for (int i = 0; i < N; ++i) VALUE[i] = std::ldexp(VALUE[i], back);
}

void run_DS2LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
                const double* XVEC, double* VALUE, double* RWK, int* IWK, later_calls* later);

// DSPLEZ; with later, the work space is kept there.
void run_DSPLEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
                const double* XVEC, double* VALUE, later_calls* later) {
  const error_context context("DSPLEZ");
  detail::post_argument_errors(NDATA, ITYPE, IDER, N);
  if (N1RTY(0) != 0) return;

  const long long ndata = NDATA;
  const long long n = N;
  const long long iwk_size = std::max(ndata, n) + n;
  const long long rwk_size = real_work(ITYPE, ndata, n);

  // Released before the context closes, unless later calls need it.
  std::optional<workspace> own;
  std::optional<workspace>& work = later != nullptr ? later->work : own;
  work.emplace(rwk_size, iwk_size);
  if (work->failed) {
    post_allocation_failure(NDATA, ITYPE, N);
    return;
  }
  run_DS2LEZ(NDATA, XDATA, FDATA, ITYPE, IDER, N, XVEC, VALUE, work->rwk.get(), work->iwk.get(), later);
}

// A call after the first of DSPLEZ_derivatives, whose fit reached its
// evaluation: the steps of DSPLEZ that depend on IDER (the checks), then,
// in the contexts of DS2LEZ and the method routine with the error state
// the first call had there, which the fit of this call would have left
// alike, the evaluation of the fit kept.
void evaluate_again(const later_calls& later, int NDATA, int ITYPE, int IDER, int N, double* VALUE) {
  const error_context context("DSPLEZ");
  detail::post_argument_errors(NDATA, ITYPE, IDER, N);
  if (N1RTY(0) != 0) return;
  const error_context sorting("DS2LEZ");
  {
    const error_context method(later.method);
    detail::restore_error_levels(later.errors);
    later.evaluate(IDER, VALUE);
  }
  if (later.kx == 0 && later.ky == 0) return;
  if (N1RTY(1) >= kFatal) return;
  scale_back(N, VALUE, later.kx, later.ky, IDER);
}

}  // namespace

void DSPLEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE) {
  run_DSPLEZ(NDATA, XDATA, FDATA, ITYPE, IDER, N, XVEC, VALUE, nullptr);
}

void detail::DSPLEZ_derivatives(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int NCALL,
                                const int* IDER, int N, const double* XVEC, double* const* VALUE) {
  if (NCALL < 1) return;
  later_calls later;
  run_DSPLEZ(NDATA, XDATA, FDATA, ITYPE, IDER[0], N, XVEC, VALUE[0], NCALL > 1 ? &later : nullptr);
  if (!later.reached) {
    // A method that keeps no evaluation, or a first call that ended
    // before it (with an error that did not stop): each call fits again.
    later.work.reset();
    later.copies.reset();
    for (int c = 1; c < NCALL; ++c) DSPLEZ(NDATA, XDATA, FDATA, ITYPE, IDER[c], N, XVEC, VALUE[c]);
    return;
  }
  for (int c = 1; c < NCALL; ++c) evaluate_again(later, NDATA, ITYPE, IDER[c], N, VALUE[c]);
}

void DS2LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* RWK, int* IWK) {
  run_DS2LEZ(NDATA, XDATA, FDATA, ITYPE, IDER, N, XVEC, VALUE, RWK, IWK, nullptr);
}

namespace {

void run_DS2LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
                const double* XVEC, double* VALUE, double* RWK, int* IWK, later_calls* later) {
  const error_context context("DS2LEZ");
  detail::post_argument_errors(NDATA, ITYPE, IDER, N);
  if (N1RTY(0) != 0) return;
  detail::post_non_finite_data(NDATA, XDATA, FDATA, N, XVEC);
  if (N1RTY(0) != 0) return;

  const vec1<double> rwk{RWK};
  const vec1<int> iwk{IWK};

  // Every type but 9 takes the abscissae sorted here into its fit and
  // evaluation: they are sorted into the places where those read them,
  // the data's positions in IWK(1..NDATA), and the sorts borrow work space
  // that the fit writes later. The not-a-knot types keep them as
  // bspline_work says. Types 1 to 3 read the data abscissae from W1 (the
  // break points), 10 to 15 from the start of W3; both read the sorted
  // evaluation points from the last N elements of RWK and their positions
  // from the last N of IWK, beyond all that the fit and the evaluation
  // write. Type 9 sorts to the start of RWK and IWK for the checks alone.
  const bool presorted = ITYPE != 9;
  double* xdata_sorted = RWK;
  double* xvec_sorted = RWK;
  int* xvec_positions = IWK;
  void* scratch = nullptr;
  std::size_t scratch_bytes = 0;
  const int k = bspline_order(ITYPE);
  const int m = is_least_squares(ITYPE) ? lsq_coefficient_count(NDATA, k) : 0;
  if (is_bspline_interpolation(ITYPE)) {
    const bspline_work at(NDATA, k, N);
    xdata_sorted = RWK + at.xdata_sorted;
    xvec_sorted = RWK + at.xvec_sorted;
    xvec_positions = IWK + at.xvec_positions;
    scratch = RWK;
    scratch_bytes = at.xdata_sorted * sizeof(double);
  } else if (presorted) {
    const std::size_t total = static_cast<std::size_t>(real_work(ITYPE, NDATA, N));
    const std::size_t data_at = is_least_squares(ITYPE) ? 2 * static_cast<std::size_t>(m) + k : 0;
    const std::size_t free_at = data_at + static_cast<std::size_t>(NDATA);
    xdata_sorted = RWK + data_at;
    xvec_sorted = RWK + (total - static_cast<std::size_t>(N));
    xvec_positions = IWK + std::max(NDATA, N);
    scratch = RWK + free_at;
    scratch_bytes = (total - static_cast<std::size_t>(N) - free_at) * sizeof(double);
  }

  // Data abscissae sorted with their positions: two equal values end up
  // next to each other.
  for (int i = 1; i <= NDATA; ++i) iwk(i) = i;
  detail::sort_with_scratch(NDATA, XDATA, xdata_sorted, IWK, scratch, scratch_bytes);
  if (N1RTY(1) >= kFatal) return;  // cancelled
  if (const int j = first_repeat(NDATA, vec1<double>{xdata_sorted})) {
    set_message_int(1, iwk(j - 1));
    set_message_int(2, iwk(j));
    set_message_double(1, xdata_sorted[j - 2]);
    E1MES(
        kFatal, 1,
        "Points in the data point abscissas array, XDATA, must be distinct, but XDATA(%(I1)) = XDATA(%(I2)) = %(D1).");
    return;
  }

  const vec1<int> positions{xvec_positions};
  for (int i = 1; i <= N; ++i) positions(i) = i;
  detail::sort_with_scratch(N, XVEC, xvec_sorted, xvec_positions, scratch, scratch_bytes);
  if (N1RTY(1) >= kFatal) return;  // cancelled
  if (const int j = first_repeat(N, vec1<double>{xvec_sorted})) {
    set_message_int(1, positions(j - 1));
    set_message_int(2, positions(j));
    set_message_double(1, xvec_sorted[j - 2]);
    E1MES(kFatal, 2, "Points to be evaluated must be distinct, but XVEC(%(I1)) =  XVEC(%(I2)) = %(D1).");
    return;
  }
  if (N1RTY(0) != 0) return;

  // The method routines take the sorted abscissae where they are (type 9
  // works on the caller's arrays); their results are those of the routines
  // that sort them themselves.
  auto fit = [&](const double* xdata, const double* fdata, const double* xvec) {
    if (is_bspline_interpolation(ITYPE)) {
      fit_and_evaluate_sorted(NDATA, xdata, fdata, ITYPE, IDER, N, VALUE, RWK, IWK, later);
    } else if (ITYPE == 9) {
      smoothing_fit_and_evaluate(NDATA, xdata, fdata, IDER, N, xvec, VALUE, rwk.at(1), rwk.at(NDATA + 1),
                                 rwk.at(5 * NDATA + 1), IWK, later);
    } else if (is_local_cubic(ITYPE)) {
      detail::local_cubic_sorted(NDATA, xdata, fdata, ITYPE, IDER, N, xvec_sorted, xvec_positions, VALUE,
                                 rwk.at(1), rwk.at(NDATA + 1), rwk.at(5 * NDATA + 1), IWK);
    } else {
      detail::lsq_fit_and_evaluate_sorted(NDATA, xdata, fdata, ITYPE, IDER, N, xvec_sorted, xvec_positions,
                                          VALUE, rwk.at(1), rwk.at(m + 1), rwk.at(2 * m + k + 1), IWK);
    }
  };

  // Data of extreme magnitude are fitted on copies divided by powers of
  // two, 2^kx for the abscissae and 2^ky for the ordinates, which is
  // exact: on the way the fits form derivatives of high order, which
  // overflow or underflow for extreme abscissae even where the values
  // and slopes asked for are representable, and the cross-validation
  // score sums squares of the ordinates. The IDER-th derivative of the
  // fit to the copies times 2^(ky - IDER kx) is that of the fit to the
  // data. Data of ordinary magnitudes are fitted as they stand.
  core::magnitudes data_x, all_x, data_f;
  data_x.include(NDATA, XDATA);
  all_x = data_x;
  all_x.include(N, XVEC);
  data_f.include(NDATA, FDATA);
  const int kx = core::balancing_exponent(data_x, all_x);
  const int ky = core::balancing_exponent(data_f, data_f);
  if (kx == 0 && ky == 0) {
    fit(XDATA, FDATA, XVEC);
    return;
  }
  // The copies, kept for later calls when there are any.
  std::optional<detail::work_buffer<double>> own;
  std::optional<detail::work_buffer<double>>& copies = later != nullptr ? later->copies : own;
  copies.emplace(2 * static_cast<std::size_t>(NDATA) + N);
  if (!*copies) {
    post_allocation_failure(NDATA, ITYPE, N);
    return;
  }
  if (later != nullptr) {
    later->kx = kx;
    later->ky = ky;
  }
  double* xs = copies->get();
  double* fs = xs + NDATA;
  double* vs = fs + NDATA;
  for (int i = 0; i < NDATA; ++i) {
    xs[i] = std::ldexp(XDATA[i], -kx);
    fs[i] = std::ldexp(FDATA[i], -ky);
  }
  for (int i = 0; i < N; ++i) vs[i] = std::ldexp(XVEC[i], -kx);
  if (presorted) {
    // The same division of the sorted abscissae gives the sorted copies.
    for (int i = 0; i < NDATA; ++i) xdata_sorted[i] = std::ldexp(xdata_sorted[i], -kx);
    for (int i = 0; i < N; ++i) xvec_sorted[i] = std::ldexp(xvec_sorted[i], -kx);
  }
  fit(xs, fs, vs);
  if (N1RTY(1) >= kFatal) return;
  scale_back(N, VALUE, kx, ky, IDER);
}

}  // namespace

void DS6LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  const error_context context("DS6LEZ");
  const int k = ITYPE - 2;
  const vec1<double> w3{W3};

  // Knots, then the interpolating coefficients. A fit that failed leaves
  // nothing to evaluate; warnings of the solve do not stop the way.
  DB2NAK(NDATA, XDATA, k, W2, W3, IWK);
  if (N1RTY(1) >= kFatal) return;
  const int f = (5 * k - 2) * NDATA;
  DB2INT(NDATA, XDATA, FDATA, k, W2, W1, w3.at(1), w3.at(f + 1), w3.at(f + NDATA + 1), IWK);
  if (N1RTY(1) >= kFatal) return;

  // Evaluation at the sorted points, each value then put back at the
  // position of its abscissa.
  detail::evaluate_bspline(IDER, N, XVEC, VALUE, k, W2, NDATA, W1, W3, IWK);
}

void DS7LEZ(int NDATA, const double* XDATA, const double* FDATA, int /*ITYPE*/, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  smoothing_fit_and_evaluate(NDATA, XDATA, FDATA, IDER, N, XVEC, VALUE, W1, W2, W3, IWK, nullptr);
}

}  // namespace splinelib
