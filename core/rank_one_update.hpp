// Positive rank-one updates of a banded LDL' factorization, three columns
// at a time (Gill, Golub, Murray and Saunders, Math. Comp. 28, 1974,
// method C1). A smoothing spline's matrix T + p Q'W^2Q is the sum of small
// positive semidefinite pieces (one per interval and one per data point);
// adding them one by one into the factors, rather than factoring the
// assembled bands, keeps what the small eigenvalues carry when abscissae are
// close or the smoothing is heavy: every pivot grows by a sum of squares and
// nothing of the size of the entries cancels. Header only, so that code
// outside the library can use it without linking it.
#pragma once

namespace core {

// LDL' factorization of a window of three consecutive columns: pivots a1,
// a2, a3 and the multipliers l21, l31, l32 of the unit lower factor.
struct window {
  double a1, a2, a3, l21, l31, l32;
};

// Adds alpha z z' (alpha >= 0) to the factorized window without forming the
// sum.
inline void add_row(window& f, double alpha, double z1, double z2, double z3) {
  if (alpha == 0.0) return;
  if (z1 != 0.0) {
    const double a = f.a1 + alpha * z1 * z1;
    const double inv = 1.0 / a;
    const double beta = alpha * z1 * inv;
    alpha = f.a1 * alpha * inv;
    f.a1 = a;
    z2 -= z1 * f.l21;
    f.l21 += beta * z2;
    z3 -= z1 * f.l31;
    f.l31 += beta * z3;
    if (alpha == 0.0) return;
  }
  if (z3 == 0.0 && f.l32 == 0.0) {
    // Nothing reaches the third column: only the second pivot grows.
    f.a2 += alpha * z2 * z2;
    return;
  }
  if (z2 != 0.0) {
    const double a = f.a2 + alpha * z2 * z2;
    const double inv = 1.0 / a;
    const double beta = alpha * z2 * inv;
    alpha = f.a2 * alpha * inv;
    f.a2 = a;
    z3 -= z2 * f.l32;
    f.l32 += beta * z3;
  }
  f.a3 += alpha * z3 * z3;
}

}  // namespace core
