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

// The Schur complement carried from one column to the next, factorized:
// pivots p1, p2 of the next two columns and their multiplier l. V is
// double, or a vector of doubles for independent sweeps run side by side
// in the lanes of one register (each lane rounds exactly as double).
template <class V>
struct carried {
  V p1{}, l{}, p2{};
};

// One column of a spline matrix away from its ends, where both following
// columns are unknowns: the interval piece with weight at on the columns
// (1, 1/2) plus delta on the second column, then the row (q, q1, q2) with
// weight d, added to the carried complement exactly as add_row adds them.
// Gives the reciprocal pivot and the two multipliers of the column. Three
// divisions, where add_row on the window would take five.
template <class V>
inline void column_step(carried<V>& c, V at, V delta, V d, V q, V q1, V q2, V& rpivot, V& m1, V& m2) {
  const V a1 = c.p1 + at;
  const V it = 1.0 / a1;
  const V bt = at * it;
  const V alt = c.p1 * at * it;
  const V zt = 0.5 - c.l;
  const V lt = c.l + bt * zt;
  const V a2 = c.p2 + delta + alt * zt * zt;

  const V aq = a1 + d * q * q;
  const V iq = 1.0 / aq;
  const V bq = d * q * iq;
  const V alq = a1 * d * iq;
  const V z2 = q1 - q * lt;
  m1 = lt + bq * z2;
  m2 = bq * q2;
  const V b2 = a2 + alq * z2 * z2;
  const V i2 = 1.0 / b2;
  const V beta2 = alq * z2 * i2;
  const V al2 = a2 * alq * i2;
  rpivot = iq;
  c.p1 = b2;
  c.l = beta2 * q2;
  c.p2 = al2 * q2 * q2;
}

}  // namespace core
