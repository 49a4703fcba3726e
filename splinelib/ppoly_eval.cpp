// Piecewise-cubic evaluation on a list of increasing points: each point is
// placed with the remembered-start interval search (O(1) amortised for
// increasing points), then the local Taylor polynomial of the requested
// derivative is summed by nested multiplication, point by point (four
// points side by side in lanes). Cost O(N) plus the searches.
#include "splinelib/ppoly_eval.hpp"

#include <algorithm>

#include "core/cancellation.hpp"
#include "core/views.hpp"
#include "splinelib/bspline_eval.hpp"
#include "splinelib/bspline_eval_detail.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"

namespace splinelib {

void DC21GD(int IDERIV, int N, const double* XVEC, int NINTV, const double* BRKPT, const double* PPCOEF,
            double* VALS, int* IWK, double* WK1, double* WK2) {
  error_context context("DC21GD ");
  const views::vec1<const double> x{XVEC, N};
  const views::vec1<double> vals{VALS, N};
  for (int j = 1; j <= N; ++j) vals(j) = 0.0;

  if (NINTV < 1) {
    set_message_int(1, NINTV);
    E1MES(5, 1, "The number of intervals must be at least 1 while NINTV = %(I1) is given.");
  }
  if (IDERIV < 0) {
    set_message_int(1, IDERIV);
    E1MES(5, 2, "The order of the derivative must be positive while IDERIV = %(I1) is given.");
  }
  if (N <= 0) {
    set_message_int(1, N);
    E1MES(5, 3, "The length of XVEC must be at least 1 while N = %(I1) is given. ");
  }
  if (N1RTY(0) != 0) return;

  for (int i = 1; i <= N - 1; ++i) {
    if (x(i) >= x(i + 1)) {
      set_message_int(1, i);
      set_message_int(2, i + 1);
      set_message_double(1, x(i));
      set_message_double(2, x(i + 1));
      E1MES(
          4, 4,
          "The X data values must be strictly increasing, but XVEC(%(I1)) = %(D1) and XVEC(%(I2)) = %(D2).");
      return;
    }
  }

  const views::vec1<const double> brk{BRKPT, NINTV + 1};
  const views::vec1<int> left{IWK, N};
  const views::vec1<double> h{WK1, N};

  // The points in pieces, between which a cancelled call ends; each value
  // depends on its own point only.
  for (int first = 1; first <= N; first += core::kCancellationPiece) {
    if (detail::post_if_cancelled()) return;
    const int last = std::min(N, first + (core::kCancellationPiece - 1));
    // The search runs over the left ends of the intervals only, so that a
    // point at or beyond BRKPT(NINTV) falls into the last interval.
    detail::search_intervals(NINTV, BRKPT, last - first + 1, x.at(first), left.at(first));
    for (int j = first; j <= last; ++j) {
      h(j) = x(j) - brk(left(j));
      vals(j) = 0.0;
    }
    // Nested multiplication from the highest coefficient down.
    detail::taylor_sums(last - first + 1, 4, IDERIV, PPCOEF, left.at(first), h.at(first), vals.at(first),
                        WK2 + (first - 1));
  }
}

}  // namespace splinelib
