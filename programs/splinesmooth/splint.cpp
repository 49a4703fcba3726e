// Cubic spline evaluation from knot values and second derivatives (the
// moment form of the interpolating cubic on each interval). The interval
// search is tuned for increasing abscissae: a forward scan costs one step per
// knot passed in total, and only a decrease triggers a new bisection.
#include "programs/splinesmooth/splint.hpp"

#include "core/views.hpp"
#include "programs/splinesmooth/messages_detail.hpp"

namespace splinesmooth {

namespace detail {

// Interval of t by bisection between knot indices lo and hi: the largest k
// with X(k) < t, or k itself when t = X(k).
static int bisect(const views::vec1<const double>& X, double t, int lo, int hi) {
  for (;;) {
    const int k = (lo + hi) / 2;
    if (k == lo) return k;
    if (t - X(k) > 0) {
      lo = k;
    } else if (t == X(k)) {
      return k;
    } else {
      hi = k;
    }
  }
}

}  // namespace detail

void SPLINT(const double* X_, const double* Y_, const double* D2_, int N, const double* XI_, double* YI_,
            double* YPI_, double* YPPI_, int M, int& IER) {
  if (M < 1) {
    detail::write_message_line("IN SPLINT,THE REQUESTED NUMBER OF INTERPOLATIONS");
    detail::write_message_line(" WAS NOT POSITIVE");
    IER = 3;
    return;
  }

  using views::vec1;
  const vec1<const double> X{X_, N}, Y{Y_, N}, D2{D2_, N}, XI{XI_, M};
  const vec1<double> YI{YI_, M}, YPI{YPI_, M}, YPPI{YPPI_, M};

  IER = 1;
  int k = 1;
  for (int j = 1; j <= M; ++j) {
    const double t = XI(j);
    if (t < X(1)) {
      IER = 2;
      k = 1;
    } else if (t > X(N)) {
      IER = 2;
      k = N - 1;
    } else if (j == 1) {
      k = detail::bisect(X, t, 1, N);
    } else if (t > XI(j - 1)) {
      while (t - X(k + 1) > 0) {
        if (k == N - 1) {
          IER = 2;
          break;
        }
        ++k;
      }
    } else if (t == XI(j - 1)) {
      // same interval as before
    } else {
      k = detail::bisect(X, t, 1, k + 1);
    }

    const double h = X(k + 1) - X(k);
    const double a = (X(k + 1) - t) / h;
    const double b = (t - X(k)) / h;
    YI(j) = b * Y(k + 1) + a * Y(k) - ((b - b * b * b) * D2(k + 1) + (a - a * a * a) * D2(k)) * h * h / 6;
    YPI(j) = ((1 - 3 * a * a) * D2(k) - (1 - 3 * b * b) * D2(k + 1)) * h / 6 + (Y(k + 1) - Y(k)) / h;
    YPPI(j) = b * D2(k + 1) + a * D2(k);
  }
}

}  // namespace splinesmooth
