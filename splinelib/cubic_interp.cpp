// Piecewise cubic interpolation in Hermite form: the slopes at the sorted
// abscissae are chosen by the method, then each piece is the cubic with the
// data values and those slopes at its ends, written in Taylor form.
//   cubic spline: slopes from the tridiagonal system of second-derivative
//     continuity with end conditions (de Boor, A Practical Guide to Splines,
//     ch. IV), solved by the band solver;
//   Akima (1970): weighted means of neighbouring chord slopes;
//   monotone: Fritsch and Carlson (1980), slopes of Fritsch and Butland.
// Cost O(NDATA) after the sort of the abscissae. Abscissae must be distinct.
#include "splinelib/cubic_interp.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/views.hpp"
#include "splinelib/band_solver.hpp"
#include "splinelib/cubic_interp_detail.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/method_support.hpp"
#include "splinelib/ppoly_eval.hpp"

namespace splinelib {

using views::mat1;
using views::vec1;

namespace {

// The cubic Hermite interpolant of values F and slopes S at the sorted
// abscissae X, as Taylor coefficients at the left end of every piece; the
// last column holds the last cubic's value and derivatives at X(N).
void hermite_to_taylor(int n, const vec1<const double>& x, const vec1<const double>& f,
                       const vec1<const double>& s, double* CSCOEF) {
  const mat1<double> c{CSCOEF, 4, n};
  for (int i = 1; i <= n - 1; ++i) {
    const double h = x(i + 1) - x(i);
    const double delta = (f(i + 1) - f(i)) / h;
    c(1, i) = f(i);
    c(2, i) = s(i);
    c(3, i) = (6.0 * delta - 4.0 * s(i) - 2.0 * s(i + 1)) / h;
    c(4, i) = 6.0 * (s(i) + s(i + 1) - 2.0 * delta) / (h * h);
  }
  const double h = x(n) - x(n - 1);
  c(1, n) = f(n);
  c(2, n) = s(n);
  c(3, n) = c(3, n - 1) + c(4, n - 1) * h;
  c(4, n) = c(4, n - 1);
}

void post_too_few_points(int NDATA, int minimum) {
  set_message_int(1, NDATA);
  set_message_int(2, minimum);
  E1MES(kTerminal, 1, "The number of data points must be %(I2) or more while NDATA = %(I1) is given.");
}

double sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

// The data sorted with their ordinates into XS and FS (XS, FS and IWK as
// sort_points leaves them, CODE its error code for equal abscissae);
// presorted: XS and IWK hold them already, from a caller that has checked
// the abscissae distinct, and only the ordinates are put in order.
bool sorted_data(int n, const double* XDATA, const double* FDATA, double* XS, double* FS, int* IWK, int CODE,
                 bool presorted) {
  if (!presorted) return detail::sort_points(n, XDATA, FDATA, XS, FS, IWK, CODE);
  const vec1<const double> f{FDATA, n};
  const vec1<double> fs{FS, n};
  const vec1<const int> iwk{IWK, n};
  for (int i = 1; i <= n; ++i) fs(i) = f(iwk(i));
  return true;
}

// The local methods: the data sorted with their ordinates into BREAK and
// WK(1..NDATA), the slopes chosen by slopes(x, f, s) into WK(NDATA + 1..),
// then the Taylor form.
template <class Slopes>
void local_cubic(std::string_view name, int NDATA, const double* XDATA, const double* FDATA, double* BREAK,
                 double* CSCOEF, double* WK, int* IWK, Slopes slopes, bool presorted) {
  const error_context context(name);
  if (NDATA < 4) {
    post_too_few_points(NDATA, 4);
    return;
  }
  const int n = NDATA;
  const vec1<double> wk{WK, 2 * n};
  if (!sorted_data(n, XDATA, FDATA, BREAK, wk.at(1), IWK, 2, presorted)) return;
  const vec1<const double> x{BREAK, n};
  const vec1<const double> f{wk.at(1), n};
  const vec1<double> s{wk.at(n + 1), n};
  slopes(n, x, f, s);
  hermite_to_taylor(n, x, f, vec1<const double>{s.p, n}, CSCOEF);
}

// Fit, then evaluation at the caller's points: the body of DS3LEZ, DS4LEZ
// and DS5LEZ.
template <class Fit>
void fit_and_evaluate(std::string_view name, int NDATA, int IDER, int N, const double* XVEC, double* VALUE,
                      double* W1, double* W2, double* W3, int* IWK, Fit fit) {
  const error_context context(name);
  fit();
  if (N1RTY(1) >= kFatal) return;
  detail::evaluate_cubic_pieces(IDER, N, XVEC, VALUE, NDATA - 1, W1, W2, W3, IWK);
}

// DC2DEC; presorted as for sorted_data.
void end_condition_spline(int NDATA, const double* XDATA, const double* FDATA, int ILEFT, double DLEFT,
                          int IRIGHT, double DRIGHT, double* BREAK, double* CSCOEF, double* WK, int* IWK,
                          bool presorted) {
  const error_context context("DC2DEC");
  if (NDATA < 2) post_too_few_points(NDATA, 2);
  if (ILEFT < 0 || ILEFT > 2) {
    set_message_int(1, ILEFT);
    E1MES(kTerminal, 2, "The type of the left end condition must be 0, 1 or 2 while ILEFT = %(I1) is given.");
  }
  if (IRIGHT < 0 || IRIGHT > 2) {
    set_message_int(1, IRIGHT);
    E1MES(kTerminal, 3,
          "The type of the right end condition must be 0, 1 or 2 while IRIGHT = %(I1) is given.");
  }
  if (N1RTY(0) != 0) return;

  // WK: the ordinates in sorted order, the tridiagonal matrix in band
  // storage (3 rows), the right-hand side, the slopes, the solver's
  // factor (4 rows) and its work vector.
  const int n = NDATA;
  const vec1<double> wk{WK, 11 * n};
  if (!sorted_data(n, XDATA, FDATA, BREAK, wk.at(1), IWK, 4, presorted)) return;
  const vec1<const double> x{BREAK, n};
  const vec1<const double> f{wk.at(1), n};
  const mat1<double> a{wk.at(n + 1), 3, n};
  const vec1<double> rhs{wk.at(4 * n + 1), n};
  const vec1<double> s{wk.at(5 * n + 1), n};
  auto dx = [&](int i) { return x(i + 1) - x(i); };
  auto delta = [&](int i) { return (f(i + 1) - f(i)) / dx(i); };

  int ileft = ILEFT, iright = IRIGHT;
  double dleft = DLEFT, dright = DRIGHT;
  if (n == 2) {
    // One piece: a not-a-knot end has nothing to join; it takes the
    // chord's slope.
    if (ileft == 0) ileft = 1, dleft = delta(1);
    if (iright == 0) iright = 1, dright = delta(1);
  }
  if (n == 3 && ileft == 0 && iright == 0) {
    // Both ends not-a-knot with three points: the two pieces are one
    // cubic through three points with a free third derivative, fixed by
    // taking the parabola.
    const double second = (delta(2) - delta(1)) / (x(3) - x(1));
    for (int i = 1; i <= 3; ++i) s(i) = delta(1) + second * ((x(i) - x(1)) + (x(i) - x(2)));
  } else {
    // Row i (1 < i < n): continuity of the second derivative at x(i),
    //   dx(i) s(i-1) + 2 (dx(i-1) + dx(i)) s(i) + dx(i-1) s(i+1)
    //     = 3 (dx(i) delta(i-1) + dx(i-1) delta(i));
    // rows 1 and n carry the end conditions. a(i, j) sits at
    // A(2 + i - j, j).
    vector_fill(3 * n, 0.0, a.at(1, 1), 1);
    if (ileft == 0) {
      const double d = x(3) - x(1);
      a(2, 1) = dx(2);
      a(1, 2) = d;
      rhs(1) = ((dx(1) + 2.0 * d) * dx(2) * delta(1) + dx(1) * dx(1) * delta(2)) / d;
    } else if (ileft == 1) {
      a(2, 1) = 1.0;
      rhs(1) = dleft;
    } else {
      a(2, 1) = 2.0;
      a(1, 2) = 1.0;
      rhs(1) = 3.0 * delta(1) - 0.5 * dleft * dx(1);
    }
    for (int i = 2; i <= n - 1; ++i) {
      a(3, i - 1) = dx(i);
      a(2, i) = 2.0 * (dx(i - 1) + dx(i));
      a(1, i + 1) = dx(i - 1);
      rhs(i) = 3.0 * (dx(i) * delta(i - 1) + dx(i - 1) * delta(i));
    }
    if (iright == 0) {
      const double d = x(n) - x(n - 2);
      a(3, n - 1) = d;
      a(2, n) = dx(n - 2);
      rhs(n) = (dx(n - 1) * dx(n - 1) * delta(n - 2) + (2.0 * d + dx(n - 1)) * dx(n - 2) * delta(n - 1)) / d;
    } else if (iright == 1) {
      a(2, n) = 1.0;
      rhs(n) = dright;
    } else {
      a(3, n - 1) = 1.0;
      a(2, n) = 2.0;
      rhs(n) = 3.0 * delta(n - 1) + 0.5 * dright * dx(n - 1);
    }
    DL2ARB(n, a.at(1, 1), 3, 1, 1, rhs.at(1), 1, s.at(1), wk.at(6 * n + 1), IWK, wk.at(10 * n + 1));
    if (N1RTY(1) >= kFatal) return;
  }
  hermite_to_taylor(n, x, f, vec1<const double>{s.p, n}, CSCOEF);
}

// DC2INT; presorted as for sorted_data.
void not_a_knot_spline(int NDATA, const double* XDATA, const double* FDATA, double* BREAK, double* CSCOEF,
                       double* WK, int* IWK, bool presorted) {
  const error_context context("DC2INT");
  if (NDATA < 2) {
    post_too_few_points(NDATA, 2);
    return;
  }
  end_condition_spline(NDATA, XDATA, FDATA, 0, 0.0, 0, 0.0, BREAK, CSCOEF, WK, IWK, presorted);
}

// Akima's slopes at the sorted abscissae.
void akima_slopes(int n, const vec1<const double>& x, const vec1<const double>& f, const vec1<double>& s) {
  // Chord slopes m(1..n-1), extended by two on each side.
  auto chord = [&](int i) { return (f(i + 1) - f(i)) / (x(i + 1) - x(i)); };
  auto m = [&](int i) {
    if (i < 1) {
      const double m0 = 2.0 * chord(1) - chord(2);
      return i == 0 ? m0 : 2.0 * m0 - chord(1);
    }
    if (i > n - 1) {
      const double mn = 2.0 * chord(n - 1) - chord(n - 2);
      return i == n ? mn : 2.0 * mn - chord(n - 1);
    }
    return chord(i);
  };
  // The weights of m(i-1) and m(i) at x(i).
  auto weights = [&](int i, double& w1, double& w2) {
    w1 = std::fabs(m(i + 1) - m(i));
    w2 = std::fabs(m(i - 1) - m(i - 2));
  };
  double largest = 0.0;
  for (int i = 1; i <= n; ++i) {
    double w1, w2;
    weights(i, w1, w2);
    largest = std::max(largest, w1 + w2);
  }
  for (int i = 1; i <= n; ++i) {
    double w1, w2;
    weights(i, w1, w2);
    if (w1 + w2 > 1e-9 * largest) {
      s(i) = (w1 * m(i - 1) + w2 * m(i)) / (w1 + w2);
    } else {
      s(i) = 0.5 * (m(i - 1) + m(i));
    }
  }
}

// The monotone slopes of Fritsch and Butland at the sorted abscissae.
void monotone_slopes(int n, const vec1<const double>& x, const vec1<const double>& f, const vec1<double>& s) {
  auto h = [&](int i) { return x(i + 1) - x(i); };
  auto m = [&](int i) { return (f(i + 1) - f(i)) / h(i); };
  for (int i = 2; i <= n - 1; ++i) {
    const double m1 = m(i - 1), m2 = m(i);
    if (sign(m1) != sign(m2) || m1 == 0.0 || m2 == 0.0) {
      s(i) = 0.0;
    } else {
      const double w1 = 2.0 * h(i) + h(i - 1);
      const double w2 = h(i) + 2.0 * h(i - 1);
      s(i) = 1.0 / ((w1 / m1 + w2 / m2) / (w1 + w2));
    }
  }
  // One-sided three-point slope at an end, kept from
  // overshooting: zero against the end chord's sign, at most
  // three times the end chord where the data turn at once.
  auto end_slope = [](double h0, double h1, double m0, double m1) {
    const double d = ((2.0 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (sign(d) != sign(m0)) return 0.0;
    if (sign(m0) != sign(m1) && std::fabs(d) > 3.0 * std::fabs(m0)) return 3.0 * m0;
    return d;
  };
  s(1) = end_slope(h(1), h(2), m(1), m(2));
  s(n) = end_slope(h(n - 1), h(n - 2), m(n - 1), m(n - 2));
}

}  // namespace

void DC2DEC(int NDATA, const double* XDATA, const double* FDATA, int ILEFT, double DLEFT, int IRIGHT,
            double DRIGHT, double* BREAK, double* CSCOEF, double* WK, int* IWK) {
  end_condition_spline(NDATA, XDATA, FDATA, ILEFT, DLEFT, IRIGHT, DRIGHT, BREAK, CSCOEF, WK, IWK, false);
}

void DC2INT(int NDATA, const double* XDATA, const double* FDATA, double* BREAK, double* CSCOEF, double* WK,
            int* IWK) {
  not_a_knot_spline(NDATA, XDATA, FDATA, BREAK, CSCOEF, WK, IWK, false);
}

void DC2AKM(int NDATA, const double* XDATA, const double* FDATA, double* BREAK, double* CSCOEF, double* WK,
            int* IWK) {
  local_cubic("DC2AKM", NDATA, XDATA, FDATA, BREAK, CSCOEF, WK, IWK, akima_slopes, false);
}

void DC2CON(int NDATA, const double* XDATA, const double* FDATA, double* BREAK, double* CSCOEF, double* WK,
            int* IWK) {
  local_cubic("DC2CON", NDATA, XDATA, FDATA, BREAK, CSCOEF, WK, IWK, monotone_slopes, false);
}

void DS3LEZ(int NDATA, const double* XDATA, const double* FDATA, int /*ITYPE*/, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  fit_and_evaluate("DS3LEZ", NDATA, IDER, N, XVEC, VALUE, W1, W2, W3, IWK,
                   [&] { DC2INT(NDATA, XDATA, FDATA, W1, W2, W3, IWK); });
}

void DS4LEZ(int NDATA, const double* XDATA, const double* FDATA, int /*ITYPE*/, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  fit_and_evaluate("DS4LEZ", NDATA, IDER, N, XVEC, VALUE, W1, W2, W3, IWK,
                   [&] { DC2AKM(NDATA, XDATA, FDATA, W1, W2, W3, IWK); });
}

void DS5LEZ(int NDATA, const double* XDATA, const double* FDATA, int /*ITYPE*/, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  fit_and_evaluate("DS5LEZ", NDATA, IDER, N, XVEC, VALUE, W1, W2, W3, IWK,
                   [&] { DC2CON(NDATA, XDATA, FDATA, W1, W2, W3, IWK); });
}

void detail::local_cubic_sorted(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER,
                                int N, const double* XS, const int* POS, double* VALUE, double* W1,
                                double* W2, double* W3, int* IWK) {
  const error_context context(ITYPE == 1 ? "DS3LEZ" : (ITYPE == 2 ? "DS4LEZ" : "DS5LEZ"));
  if (ITYPE == 1) {
    not_a_knot_spline(NDATA, XDATA, FDATA, W1, W2, W3, IWK, true);
  } else if (ITYPE == 2) {
    local_cubic("DC2AKM", NDATA, XDATA, FDATA, W1, W2, W3, IWK, akima_slopes, true);
  } else {
    local_cubic("DC2CON", NDATA, XDATA, FDATA, W1, W2, W3, IWK, monotone_slopes, true);
  }
  if (N1RTY(1) >= kFatal) return;
  // DC21GD at the sorted points, each value then put back at the position
  // of its abscissa.
  const vec1<double> w3{W3, 3 * N};
  const vec1<const int> pos{POS, N};
  const vec1<double> value{VALUE, N};
  DC21GD(IDER, N, XS, NDATA - 1, W1, W2, w3.at(1), IWK, w3.at(N + 1), w3.at(2 * N + 1));
  if (N1RTY(1) >= kFatal) return;
  for (int j = 1; j <= N; ++j) value(pos(j)) = w3(j);
}

}  // namespace splinelib
