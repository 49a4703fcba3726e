// Natural cubic smoothing spline by Reinsch's method (Numer. Math. 10, 1967):
// Newton's iteration on the multiplier p of the residual term, each step one
// LDL' factorisation of the pentadiagonal matrix Q'D^2Q p + T, built in place
// in the work vectors. Every iteration is linear in N; nothing is allocated.
#include "programs/splinesmooth/smoo.hpp"

#include <cmath>
#include <limits>

#include "console/console.hpp"
#include "console/views.hpp"

namespace splinesmooth {

void SMOO(int N, const double* X_, const double* Y_, const double* DY_, double S, double* A_, double* B_,
          double* C_, double* D_, double* R_, double* R1_, double* R2_, double* T_, double* T1_, double* U_,
          double* V_, int& IER) {
  IER = 1;

  // Checks, in order; any failure gives the same two lines.
  bool rejected = N < 3 || S < 0;
  if (!rejected) {
    for (int i = 2; i <= N; ++i) {
      if (X_[i - 1] - X_[i - 2] <= 0) {
        rejected = true;
        break;
      }
    }
  }
  if (rejected) {
    console::write_line("IN SMOO, EITHER N IS LESS THAN 3, S IS NEGATIVE,");
    console::write_line("OR THE X-AXIS VALUES ARE MISORDERED");
    IER = 2;
    return;
  }

  using views::vec1;
  const vec1<const double> X{X_, N}, Y{Y_, N}, DY{DY_, N};
  const vec1<double> A{A_, N}, B{B_, N}, C{C_, N}, D{D_, N};
  // Reinsch indexes the seven work vectors from 0 to N+1: index k is
  // element k+1 of the caller's array.
  const views::vec0<double> r{R_, N + 2}, r1{R1_, N + 2}, r2{R2_, N + 2}, t{T_, N + 2}, t1{T1_, N + 2},
      u{U_, N + 2}, v{V_, N + 2};

  r(0) = 0;
  r(1) = 0;
  r1(N) = 0;
  r2(N) = 0;
  r2(N + 1) = 0;
  u(0) = 0;
  u(1) = 0;
  u(N) = 0;
  u(N + 1) = 0;
  double p = 0;

  // Second divided differences of the data (in A), the interval matrix T
  // (diagonal t, off-diagonal t1) and the three diagonals of the weighted
  // difference matrix DQ (r2, r1, r) for the interior points.
  double h = X(2) - X(1);
  double f = (Y(2) - Y(1)) / h;
  double g = 0;
  double e = 0;
  for (int i = 2; i <= N - 1; ++i) {
    g = h;
    h = X(i + 1) - X(i);
    e = f;
    f = (Y(i + 1) - Y(i)) / h;
    A(i) = f - e;
    t(i) = 2 * (g + h) / 3;
    t1(i) = h / 3;
    r2(i) = DY(i - 1) / g;
    r(i) = DY(i + 1) / h;
    r1(i) = -DY(i) / g - DY(i) / h;
  }

  // The three upper bands of Q'D^2Q.
  for (int i = 2; i <= N - 1; ++i) {
    B(i) = r(i) * r(i) + r1(i) * r1(i) + r2(i) * r2(i);
    C(i) = r(i) * r1(i + 1) + r1(i) * r2(i + 1);
    D(i) = r(i) * r2(i + 2);
  }

  // Newton's iteration on p. It stops when the residual sum f2 reaches S or
  // no longer grows, or when the Newton denominator is no longer positive.
  // Weights whose square or fourth power overflows, or an S that is not a
  // number, turn the iterates into NaN; every comparison with a NaN is
  // false, so the tests are written to stop then too (the iteration would
  // otherwise run for ever) and the breakdown is remembered.
  double f2 = -S;
  bool broke_down = false;
  for (;;) {
    // Factor Q'D^2Q p + T = LDL' and solve L y = Q'y in place: r holds the
    // reciprocal pivots, r1 and r2 the multipliers of the two subdiagonals.
    for (int i = 2; i <= N - 1; ++i) {
      r1(i - 1) = f * r(i - 1);
      r2(i - 2) = g * r(i - 2);
      r(i) = 1 / (p * B(i) + t(i) - f * r1(i - 1) - g * r2(i - 2));
      u(i) = A(i) - r1(i - 1) * u(i - 1) - r2(i - 2) * u(i - 2);
      f = p * C(i) + t1(i) - h * r1(i - 1);
      g = h;
      h = D(i) * p;
    }
    for (int i = N - 1; i >= 2; --i) u(i) = r(i) * u(i) - r1(i) * u(i + 1) - r2(i) * u(i + 2);

    // v = D^2 Q u and e = u'Q'D^2Q u; the weighted residual sum is e p^2.
    e = 0;
    h = 0;
    for (int i = 1; i <= N - 1; ++i) {
      g = h;
      h = (u(i + 1) - u(i)) / (X(i + 1) - X(i));
      v(i) = (h - g) * DY(i) * DY(i);
      e = e + v(i) * (h - g);
    }
    v(N) = -h * DY(N) * DY(N);
    e = e - v(N) * h;

    // Stop when the residual sum reaches S or no longer grows.
    g = f2;
    f2 = e * p * p;
    if (!(f2 > g && f2 < S)) {
      broke_down = !(f2 <= g || f2 >= S);
      break;
    }

    // f = |L^-1 Q'v|^2 weighted by the pivots, for the Newton derivative.
    f = 0;
    h = (v(2) - v(1)) / (X(2) - X(1));
    for (int i = 2; i <= N - 1; ++i) {
      g = h;
      h = (v(i + 1) - v(i)) / (X(i + 1) - X(i));
      g = h - g - r1(i - 1) * r(i - 1) - r2(i - 2) * r(i - 2);
      f = f + g * r(i) * g;
      r(i) = g;
    }

    // Newton step of p towards f2 = S, while its denominator is positive.
    h = e - p * f;
    if (!(h > 0)) {
      broke_down = !(h <= 0);
      break;
    }
    p = p + (S - f2) / ((std::sqrt(S / e) + p) * h);
  }

  // Smoothed values and the half second derivatives.
  for (int i = 1; i <= N; ++i) {
    A(i) = Y(i) - p * v(i);
    C(i) = u(i);
  }
  for (int i = 1; i <= N - 1; ++i) {
    h = X(i + 1) - X(i);
    D(i) = (C(i + 1) - C(i)) / (3 * h);
    B(i) = (A(i + 1) - A(i)) / h - (h * D(i) + C(i)) * h;
  }
  B(N) = 0;
  D(N) = 0;

  // Value, slope and curvature at each point; at X(N) the slope is that of
  // the last piece.
  const vec1<double> R{R_, N + 2}, R1{R1_, N + 2}, R2{R2_, N + 2};
  for (int i = 1; i <= N - 1; ++i) {
    R(i) = A(i);
    R1(i) = B(i);
    R2(i) = 2 * C(i);
  }
  R(N) = A(N);
  h = X(N) - X(N - 1);
  R1(N) = (2 * C(N - 1) + 3 * D(N - 1) * h) * h + B(N - 1);
  R2(N) = 0;

  // After a breakdown the iterate is not the smoothing spline (it may look
  // like the interpolating one): every result is made NaN so that the caller
  // cannot take it for one.
  if (broke_down) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 1; i <= N; ++i) A(i) = B(i) = C(i) = D(i) = R(i) = R1(i) = R2(i) = nan;
  }
}

}  // namespace splinesmooth
