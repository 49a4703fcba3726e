// Steps shared by the facade's method routines: sorting the data with
// their ordinates (DSVRGP, linear for distinct abscissae), and evaluating
// a fit at points in any order through DC21GD or DB21GD at the sorted
// points. Cost linear in the number of points after the sorts.
#include "splinelib/method_support.hpp"

#include <cmath>
#include <string>

#include "core/views.hpp"
#include "splinelib/bspline_eval.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/ppoly_eval.hpp"
#include "splinelib/sort.hpp"

namespace splinelib::detail {

using views::vec1;

bool post_non_finite(int code, std::span<const double> v, const char* what) {
  // The scan stops at the first NaN or infinity, so one call posts at most one error. An empty v
  // ends it at once with i equal to the size, which counts as finite.
  std::size_t i = 0;
  while (i < v.size() && std::isfinite(v[i])) ++i;
  if (i == v.size()) return false;
  set_message_text(1, what);
  // The position is reported from 1, as the callers' arrays are documented: v[0] is named as
  // element 1.
  set_message_text(2, std::to_string(i + 1));
  set_message_double(1, v[i]);
  E1MES(kTerminal, code, "The values must be finite, but %(L1)(%(L2)) = %(D1).");
  return true;
}

void post_non_finite_data(int NDATA, const double* XDATA, const double* FDATA, int N, const double* XVEC) {
  // The three checks run whatever the earlier ones found, so a single call can post codes 11, 12
  // and 13 together.
  const std::size_t ndata = static_cast<std::size_t>(NDATA), n = static_cast<std::size_t>(N);
  post_non_finite(11, {XDATA, ndata}, "XDATA");
  post_non_finite(12, {FDATA, ndata}, "FDATA");
  post_non_finite(13, {XVEC, n}, "XVEC");
}

bool sort_points(int NDATA, const double* XDATA, const double* FDATA, double* XS, double* FS, int* IWK,
                 int CODE) {
  const vec1<const double> f{FDATA, NDATA};
  const vec1<double> xs{XS, NDATA};
  const vec1<double> fs{FS, NDATA};
  const vec1<int> iwk{IWK, NDATA};
  for (int i = 1; i <= NDATA; ++i) iwk(i) = i;
  DSVRGP(NDATA, XDATA, XS, IWK);
  if (N1RTY(1) >= kFatal) return false;  // cancelled
  // The ordinates follow through the permutation: XDATA = (3, 1, 2) sorts to IWK = (2, 3, 1), so
  // FS takes FDATA(2), FDATA(3), FDATA(1).
  for (int i = 1; i <= NDATA; ++i) fs(i) = f(iwk(i));
  // Sorting puts equal abscissae side by side, so comparing neighbours finds any tie in one pass.
  // By then XS, FS and IWK are already filled, even when the result is false.
  for (int i = 2; i <= NDATA; ++i) {
    if (xs(i - 1) == xs(i)) {
      set_message_int(1, iwk(i - 1));
      set_message_int(2, iwk(i));
      set_message_double(1, xs(i));
      E1MES(
          kFatal, CODE,
          "Points in the data point abscissas array, XDATA, must be distinct, but XDATA(%(I1)) = XDATA(%(I2)) = %(D1).");
      return false;
    }
  }
  return true;
}

void evaluate_cubic_pieces(int IDER, int N, const double* XVEC, double* VALUE, int NINTV, const double* BRKPT,
                           const double* PPCOEF, double* W, int* IWK) {
  // W holds four blocks of N: the sorted points, their values, then two work arrays for DC21GD.
  // IWK holds the permutation, then N integers of work.
  const vec1<double> w{W, 4 * N};
  const vec1<int> iwk{IWK, 2 * N};
  const vec1<double> value{VALUE, N};
  for (int i = 1; i <= N; ++i) iwk(i) = i;
  DSVRGP(N, XVEC, W, IWK);
  if (N1RTY(1) >= kFatal) return;  // cancelled
  DC21GD(IDER, N, w.at(1), NINTV, BRKPT, PPCOEF, w.at(N + 1), iwk.at(N + 1), w.at(2 * N + 1),
         w.at(3 * N + 1));
  if (N1RTY(1) >= kFatal) return;
  // This undoes the sort: the j-th sorted point came from position iwk(j), so its value goes back
  // there.
  for (int j = 1; j <= N; ++j) value(iwk(j)) = w(N + j);
}

long long bspline_evaluation_work(long long N, long long KORDER, long long NCOEF) {
  // For N = 10, KORDER = 4 and NCOEF = 6 this is 40 + 12 + 4 + 28 = 84.
  return 4 * N + KORDER * (NCOEF - KORDER + 1) + NCOEF - KORDER + 2 + KORDER * (KORDER + 3);
}

void evaluate_bspline(int IDER, int N, const double* XVEC, double* VALUE, int KORDER, const double* XKNOT,
                      int NCOEF, const double* BSCOEF, double* W, int* IWK) {
  const vec1<double> w{W};
  const vec1<int> iwk{IWK, 2 * N};
  for (int i = 1; i <= N; ++i) iwk(i) = i;
  DSVRGP(N, XVEC, W, IWK);
  if (N1RTY(1) >= kFatal) return;  // cancelled
  // The first N elements of W and IWK are now the sorted points and their positions, which the
  // call reads, so its work must start at N + 1.
  evaluate_bspline_sorted(IDER, N, W, IWK, VALUE, KORDER, XKNOT, NCOEF, BSCOEF, w.at(N + 1), iwk.at(N + 1));
}

void evaluate_bspline_sorted(int IDER, int N, const double* XS, const int* POS, double* VALUE, int KORDER,
                             const double* XKNOT, int NCOEF, const double* BSCOEF, double* W, int* LEFT) {
  const int k = KORDER;
  const vec1<double> w{W};
  const vec1<const int> pos{POS, N};
  const vec1<double> value{VALUE, N};
  // W: values, then DB21GD's piecewise-polynomial form (P coefficients, B
  // break points) and its work.
  const int p = k * (NCOEF - k + 1);
  const int b = NCOEF - k + 2;
  // With N = 10, k = 4 and NCOEF = 6, p = 12 and b = 4 give h0 = 26: values in 1..10, coefficients
  // in 11..22, break points in 23..26, and DB21GD's work from 27, 37 and 47.
  const int h0 = N + p + b;
  DB21GD(IDER, N, XS, k, XKNOT, NCOEF, BSCOEF, w.at(1), w.at(N + 1), w.at(N + p + 1), LEFT, w.at(h0 + 1),
         w.at(h0 + N + 1), w.at(h0 + 2 * N + 1));
  if (N1RTY(1) >= kFatal) return;
  for (int j = 1; j <= N; ++j) value(pos(j)) = w(j);
}

}  // namespace splinelib::detail
