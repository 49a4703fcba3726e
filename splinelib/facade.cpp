// The fitting facade: argument checks, one work-space allocation per call,
// sorting of data and evaluation points with their positions, the check for
// distinct abscissae, and dispatch to the method routine, whose values are
// put back in the caller's order.
// Cost: the sorts (linear for distinct abscissae, O(n log n) otherwise)
// plus the method's own, linear for the B-spline interpolation and the
// cross-validated smoothing spline. The work space is one mapping of huge
// pages for large problems.
#include "splinelib/facade.hpp"

#include <algorithm>
#include <climits>

#include "console/views.hpp"
#include "splinelib/bspline_eval.hpp"
#include "splinelib/bspline_interp.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/ppoly_eval.hpp"
#include "splinelib/smoothing_spline.hpp"
#include "splinelib/sort.hpp"
#include "splinelib/work_memory.hpp"

namespace splinelib {

using views::vec1;

namespace {

constexpr const char* kNotAvailable =
    "The method type ITYPE = %(I1) is not available in this library.  The available types are 4 to 9.";

bool is_bspline_interpolation(int ITYPE) { return ITYPE >= 4 && ITYPE <= 8; }

// The argument checks shared by DSPLEZ and DS2LEZ; every failing check
// posts its own terminal error.
void post_argument_errors(int NDATA, int ITYPE, int IDER, int N) {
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

void post_not_available(int ITYPE) {
  set_message_int(1, ITYPE);
  E1MES(kTerminal, 10, kNotAvailable);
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

// The real work DS2LEZ needs for type itype (4..9).
long long real_work_size(int itype, long long n, long long N) {
  if (itype == 9) return 14 * n + 4 * N + 14;
  const long long k = itype - 2;
  return (5 * n + 3) * k + 2 * n + 4 * N + 2;
}

// The position of the first of two equal neighbours in sorted values, or 0.
int first_repeat(int n, const vec1<double>& sorted) {
  for (int j = 2; j <= n; ++j) {
    if (sorted(j - 1) >= sorted(j)) return j;
  }
  return 0;
}

}  // namespace

void DSPLEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE) {
  const error_context context("DSPLEZ");
  post_argument_errors(NDATA, ITYPE, IDER, N);
  if (N1RTY(0) != 0) return;
  if (!is_bspline_interpolation(ITYPE) && ITYPE != 9) {
    post_not_available(ITYPE);
    return;
  }

  const long long ndata = NDATA;
  const long long n = N;
  const long long iwk_size = std::max(ndata, n) + n;
  const long long rwk_size = real_work_size(ITYPE, ndata, n);

  const workspace work(rwk_size, iwk_size);
  if (work.failed) {
    set_message_int(1, NDATA);
    set_message_int(2, N);
    if (ITYPE == 9) {
      E1MES(
          kTerminal, 9,
          "The required storage cannot be allocated.  Workspace allocation is based on NDATA =%(i1) and N =%(i2).");
    } else {
      set_message_int(3, ITYPE - 2);
      E1MES(
          kTerminal, 9,
          "The required storage cannot be allocated.  Workspace allocation is based on NDATA = %(I1), N = %(I2), and K = %(I3).");
    }
    return;
  }
  DS2LEZ(NDATA, XDATA, FDATA, ITYPE, IDER, N, XVEC, VALUE, work.rwk.get(), work.iwk.get());
}

namespace {

// Where DS2LEZ keeps the work of the not-a-knot fit of order k to n points
// and its evaluation at N points, as offsets from the start of RWK and IWK:
// the coefficients W1 = RWK(1..n), the knots W2 = RWK(n+1..2n+k), W3 the
// rest, with the sorted abscissae and ordinates of DB2INT at W3 + (5k-2)n
// and the sorted evaluation points in the last N elements of RWK, their
// positions in the last N of IWK. DS2LEZ sorts the abscissae straight into
// these places, once per call, and the fit and the evaluation read them
// there; the evaluation's own work comes first in W3, the fit's work
// before it is no longer needed.
struct bspline_work {
  std::size_t w2, w3, xdata_sorted, fdata_sorted, xvec_sorted, xvec_positions;

  bspline_work(int n, int k, int N) {
    const std::size_t nn = n, kk = k, NN = N;
    w2 = nn;
    w3 = 2 * nn + kk;
    xdata_sorted = w3 + (5 * kk - 2) * nn;
    fdata_sorted = xdata_sorted + nn;
    xvec_sorted = static_cast<std::size_t>(real_work_size(k + 2, n, N) - N);
    xvec_positions = std::max(nn, NN);
  }
};

// DB21GD at the N sorted points XS, each value then put back at the
// position POS(j) of its abscissa. E is DB21GD's real work, in turn values
// (N), pieces k (NDATA - k + 1), break points NDATA - k + 2, H (N), CWORK
// (N) and k (k + 3); LEFT takes N integers.
void evaluate_at_sorted(int k, int IDER, int N, const double* XS, const int* POS, int NDATA, const double* W1,
                        const double* W2, double* E, int* LEFT, double* VALUE) {
  const vec1<double> e{E};
  const vec1<const int> pos{POS, N};
  const vec1<double> value{VALUE, N};
  const int p = k * (NDATA - k + 1);
  const int b = NDATA - k + 2;
  const int h0 = N + p + b;
  DB21GD(IDER, N, XS, k, W2, NDATA, W1, e.at(1), e.at(N + 1), e.at(N + p + 1), LEFT, e.at(h0 + 1),
         e.at(h0 + N + 1), e.at(h0 + 2 * N + 1));
  if (N1RTY(1) >= kFatal) return;
  for (int j = 1; j <= N; ++j) value(pos(j)) = e(j);
}

// DS6LEZ on abscissae DS2LEZ has sorted into the places of bspline_work.
void fit_and_evaluate_sorted(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
                             double* VALUE, double* RWK, int* IWK) {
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
  evaluate_at_sorted(k, IDER, N, RWK + at.xvec_sorted, IWK + at.xvec_positions, NDATA, w1, w2, w3, IWK,
                     VALUE);
}

}  // namespace

void DS2LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* RWK, int* IWK) {
  const error_context context("DS2LEZ");
  post_argument_errors(NDATA, ITYPE, IDER, N);
  if (N1RTY(0) != 0) return;

  // The B-spline types sort into the places where their fit and evaluation
  // read the sorted abscissae (bspline_work), lending the sorts the start of
  // RWK, which the fit writes later; the others sort to the start of RWK
  // and IWK for the checks alone.
  const bool bspline = is_bspline_interpolation(ITYPE);
  const bspline_work at(NDATA, bspline ? ITYPE - 2 : 2, N);
  double* const xdata_sorted = bspline ? RWK + at.xdata_sorted : RWK;
  double* const xvec_sorted = bspline ? RWK + at.xvec_sorted : RWK;
  int* const xvec_positions = bspline ? IWK + at.xvec_positions : IWK;
  void* const scratch = bspline ? RWK : nullptr;
  const std::size_t scratch_bytes = bspline ? at.xdata_sorted * sizeof(double) : 0;

  // Data abscissae sorted with their positions: two equal values end up
  // next to each other.
  const vec1<int> iwk{IWK};
  for (int i = 1; i <= NDATA; ++i) iwk(i) = i;
  detail::sort_with_scratch(NDATA, XDATA, xdata_sorted, IWK, scratch, scratch_bytes);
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
  if (const int j = first_repeat(N, vec1<double>{xvec_sorted})) {
    set_message_int(1, positions(j - 1));
    set_message_int(2, positions(j));
    set_message_double(1, xvec_sorted[j - 2]);
    E1MES(kFatal, 2, "Points to be evaluated must be distinct, but XVEC(%(I1)) =  XVEC(%(I2)) = %(D1).");
    return;
  }
  if (N1RTY(0) != 0) return;

  if (bspline) {
    fit_and_evaluate_sorted(NDATA, XDATA, FDATA, ITYPE, IDER, N, VALUE, RWK, IWK);
  } else if (ITYPE == 9) {
    // The method routine works on the caller's arrays; the sorted copies
    // above only served the checks.
    const vec1<double> rwk{RWK};
    DS7LEZ(NDATA, XDATA, FDATA, ITYPE, IDER, N, XVEC, VALUE, rwk.at(1), rwk.at(NDATA + 1),
           rwk.at(5 * NDATA + 1), IWK);
  } else {
    post_not_available(ITYPE);
  }
}

void DS6LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  const error_context context("DS6LEZ");
  const int k = ITYPE - 2;
  const vec1<double> w3{W3};
  const vec1<int> iwk{IWK};

  // Knots, then the interpolating coefficients. A fit that failed leaves
  // nothing to evaluate; warnings of the solve do not stop the way.
  DB2NAK(NDATA, XDATA, k, W2, W3, IWK);
  if (N1RTY(1) >= kFatal) return;
  const int f = (5 * k - 2) * NDATA;
  DB2INT(NDATA, XDATA, FDATA, k, W2, W1, w3.at(1), w3.at(f + 1), w3.at(f + NDATA + 1), IWK);
  if (N1RTY(1) >= kFatal) return;

  // Evaluation at the sorted points.
  for (int i = 1; i <= N; ++i) iwk(i) = i;
  DSVRGP(N, XVEC, W3, IWK);
  evaluate_at_sorted(k, IDER, N, w3.at(1), IWK, NDATA, W1, W2, w3.at(N + 1), iwk.at(N + 1), VALUE);
}

void DS7LEZ(int NDATA, const double* XDATA, const double* FDATA, int /*ITYPE*/, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  const error_context context("DS7LEZ");
  const vec1<double> w3{W3};
  const vec1<int> iwk{IWK};
  const vec1<double> value{VALUE, N};

  // Break points to W1, Taylor coefficients to W2; W3 is the work space
  // of the fit, then of the evaluation.
  DC2SCV(NDATA, XDATA, FDATA, 0, W1, W2, w3.at(1), w3.at(7 * NDATA + 15), IWK);
  if (N1RTY(1) >= kFatal) return;
  const int nintv = NDATA - 1;

  // Evaluation at the sorted points, each value then put back at the
  // position of its abscissa.
  for (int i = 1; i <= N; ++i) iwk(i) = i;
  DSVRGP(N, XVEC, W3, IWK);
  DC21GD(IDER, N, w3.at(1), nintv, W1, W2, w3.at(N + 1), iwk.at(N + 1), w3.at(2 * N + 1), w3.at(3 * N + 1));
  if (N1RTY(1) >= kFatal) return;
  for (int j = 1; j <= N; ++j) value(iwk(j)) = w3(N + j);
}

}  // namespace splinelib
