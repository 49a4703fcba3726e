// Natural cubic smoothing spline by Reinsch's method (Numer. Math. 10, 1967):
// Newton's iteration on the multiplier p of the residual term from p = 0,
// each step one LDL' factorisation of the pentadiagonal matrix T + p Q'D^2Q
// by elimination of its assembled bands, exactly as Reinsch's routine runs.
// Where abscissae are so close that the elimination loses its pivots, the
// factor is built from the matrix's pieces by positive rank-one updates
// instead. When the iteration has stopped with a residual sum plainly away
// from the one it can reach (more than a factor 1.25 either way from the
// bound or the least-squares line's residual), a bracketed finish (Newton's
// step on log f2 against log p, regula falsi) meets the bound. Under heavy
// smoothing of many points the solution at the final multiplier is refined
// iteratively, which keeps the slopes between close abscissae. Every
// iteration is linear in N; nothing is allocated.
#include "programs/splinesmooth/smoo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/cancellation.hpp"
#include "core/rank_one_update.hpp"
#include "core/views.hpp"
#include "programs/splinesmooth/messages_detail.hpp"

namespace splinesmooth {

namespace detail {

// Reinsch indexes the seven work vectors from 0 to N+1: index k is element
// k+1 of the caller's array.
using vec0 = views::vec0<double>;

// LDL' factorization of M = T + p Q'D^2Q on the unknowns 2..N-1, built as
// the sum of its pieces: per interval k, (h_k / 3) [2 1; 1 2] on the columns
// k, k+1, and per point k, p times the outer product of row k of DQ
// (B(k), C(k), D(k) on the columns k-1, k, k+1), each piece added as a
// positive rank-one update in the order of its first column. The
// assembled bands of Q'D^2Q hold entries of the size of DY^2 / h^2; when
// abscissae are close the pivots are small differences of such entries and
// the classical elimination of the bands loses them, and with them the
// residual sum the iteration steers by. The interval piece is split as
// (2h/3) (1, 1/2)(1, 1/2)' + (h/2) (0, 1)(0, 1)', so that it costs one
// division and its second part is added straight to the next pivot.
// Columns outside 2..N-1 get no entries. On return r(i) = 1 / pivot i,
// r1(i) = L(i+1, i), r2(i) = L(i+2, i) for i = 2..N-1 (r, r1, r2 of 0 and 1
// are zero, as the solves expect). The forward solve L y = Q'y of the
// right-hand side A runs in the same loop (u(i) needs only the multipliers
// of the columns before i), so that its chain overlaps the
// factorization's; y is left in u(2..N-1).
void factor_and_forward_solve(int N, double p, const views::vec1<const double>& X,
                              const views::vec1<double>& A, const views::vec1<double>& B,
                              const views::vec1<double>& C, const views::vec1<double>& D, const vec0& r,
                              const vec0& r1, const vec0& r2, const vec0& u) {
  using core::add_row;
  using core::column_step;
  r1(0) = r1(1) = r2(0) = r2(1) = 0;
  core::carried<double> c;  // Schur complement carried on the next two columns
  double u1 = 0, u2 = 0;    // u(j-1), u(j-2)
  const auto solve_column = [&](int j) {
    const double uj = A(j) - r1(j - 1) * u1 - r2(j - 2) * u2;
    u(j) = uj;
    u2 = u1;
    u1 = uj;
  };
  for (int j = 2; j <= N - 1; ++j) {
    const double h = X(j + 1) - X(j);
    if (j > 2 && j + 2 <= N - 1) {
      // A column whose pieces reach the two columns after it, with nothing
      // of the first interval or point: the interval piece, then the row
      // of point j+1, in one step of three divisions.
      solve_column(j);
      column_step(c, 2 * h / 3, h / 2, p, B(j + 1), C(j + 1), D(j + 1), r(j), r1(j), r2(j));
      continue;
    }
    core::window w{c.p1, c.p2, 0, c.l, 0, 0};
    const double on2 = j + 1 <= N - 1 ? 1.0 : 0.0;  // column j+1 is an unknown
    const double on3 = j + 2 <= N - 1 ? 1.0 : 0.0;  // column j+2 is an unknown
    if (j == 2) {
      add_row(w, 2 * (X(2) - X(1)) / 3, 1, 0, 0);
      add_row(w, p, D(1), 0, 0);
      add_row(w, p, C(2), on2 * D(2), 0);
    }
    if (on2 != 0) {
      w.a2 += h / 2;
      add_row(w, 2 * h / 3, 1, 0.5, 0);
    } else {
      add_row(w, 2 * h / 3, 1, 0, 0);
    }
    add_row(w, p, B(j + 1), on2 * C(j + 1), on3 * D(j + 1));
    solve_column(j);
    r(j) = 1 / w.a1;
    r1(j) = w.l21;
    r2(j) = w.l31;
    c = {w.a2, w.l32, w.a3};
  }
}

// Solves (T + p Q'D^2Q) z = b with the factor left by
// factor_and_forward_solve: b in z(2..N-1) on entry, the solution there on
// return; z(0), z(1), z(N), z(N+1) must be zero.
void solve_with_factor(int N, const vec0& r, const vec0& r1, const vec0& r2, const vec0& z) {
  for (int j = 2; j <= N - 1; ++j) z(j) = z(j) - r1(j - 1) * z(j - 1) - r2(j - 2) * z(j - 2);
  for (int i = N - 1; i >= 2; --i) z(i) = r(i) * z(i) - r1(i) * z(i + 1) - r2(i) * z(i + 2);
}

// Iterative refinement of the solution u, v = D^2 Q u at p, with the
// factor of T + p' Q'D^2Q for a p' close to p (within a millionth) in r,
// r1, r2. The smoothed values s = y - p v and the half second derivatives u
// of the spline satisfy Q's = T u exactly; under heavy smoothing of many
// points the computed u and v miss it by enough that the slopes of s over
// short intervals are rounding noise, though the values are good. The
// defect of that relation is solved for with the factor and the
// corrections (du, and D^2 Q du) added to u and v, at most max_steps times:
// while the largest change of the smoothed values still shrinks, and until
// the next one, judged by how much the last shrank, would be at the
// rounding of the values. previous is the largest change made by the last
// step at the same p (infinity for none); the largest change made by the
// last step kept is returned. The defect takes the slopes of s from the
// differences of y and of v, not from rounded smoothed values, whose
// differences over close abscissae are what cancels.
double refine_solution(int N, double p, int max_steps, double previous, const views::vec1<const double>& X,
                       const views::vec1<const double>& Y, const views::vec1<const double>& DY, const vec0& r,
                       const vec0& r1, const vec0& r2, const vec0& u, const vec0& v, const vec0& du) {
  du(0) = du(1) = du(N) = du(N + 1) = 0;
  double enough = 0;
  for (int i = 1; i <= N; ++i) enough = std::max(enough, std::fabs(Y(i)));
  enough *= 16 * std::numeric_limits<double>::epsilon();
  // Adds sign times the correction in du to u and v; returns the largest
  // change of the smoothed values.
  const auto add_correction = [&](double sign) {
    double largest = 0, h = 0;
    for (int i = 1; i <= N - 1; ++i) {
      const double g = h;
      h = (du(i + 1) - du(i)) / (X(i + 1) - X(i));
      const double dv = sign * (h - g) * DY(i) * DY(i);
      v(i) += dv;
      u(i) += sign * du(i);
      largest = std::max(largest, std::fabs(p * dv));
    }
    const double dv = sign * -h * DY(N) * DY(N);
    v(N) += dv;
    return std::max(largest, std::fabs(p * dv));
  };
  for (int step = 1; step <= max_steps && !core::cancel_requested(); ++step) {
    double h = X(2) - X(1);
    double slope = ((Y(2) - Y(1)) - p * (v(2) - v(1))) / h;
    for (int i = 2; i <= N - 1; ++i) {
      const double g = h, slope_before = slope;
      h = X(i + 1) - X(i);
      slope = ((Y(i + 1) - Y(i)) - p * (v(i + 1) - v(i))) / h;
      const double tu = (g * u(i - 1) + 2 * (g + h) * u(i) + h * u(i + 1)) / 3;
      du(i) = (slope - slope_before) - tu;
    }
    solve_with_factor(N, r, r1, r2, du);
    const double correction = add_correction(1);
    if (!(correction < previous)) {
      add_correction(-1);  // no better than the last step: keep that one
      return previous;
    }
    if (std::isfinite(previous) && correction * (correction / previous) <= enough) return correction;
    previous = correction;
  }
  return previous;
}

// Whether the solution at p needs refining for its slopes. The rounding of
// u, amplified through v = D^2 Q u and s = y - p v, puts an error of about
// eps p DY^2 |u| / h^2 on the slopes of s over an interval h (measured: the
// error is within a factor of 100 either way of this, from a few tenths of
// a unit of slope on a million evenly jittered points to millions on
// random abscissae). Refining pays where this comes within ten decades of
// the slope of the data across its range; on small series it is many
// decades below, and their results stay as they are.
bool refinement_pays(int N, double p, const views::vec1<const double>& X, const views::vec1<const double>& Y,
                     const views::vec1<const double>& DY, const vec0& u) {
  double hmin = X(2) - X(1), dmax = 0, umax = 0, ymin = Y(1), ymax = Y(1);
  for (int i = 2; i <= N; ++i) hmin = std::fmin(hmin, X(i) - X(i - 1));
  for (int i = 1; i <= N; ++i) {
    dmax = std::fmax(dmax, std::fabs(DY(i)));
    umax = std::fmax(umax, std::fabs(u(i)));
    ymin = std::fmin(ymin, Y(i));
    ymax = std::fmax(ymax, Y(i));
  }
  const double slope_error = p * dmax * dmax * umax / (hmin * hmin) * std::numeric_limits<double>::epsilon();
  return slope_error > 1e-10 * (ymax - ymin) / (X(N) - X(1));
}

// Refinement steps at most for the results, and Newton steps at most on
// the refined residual sum.
constexpr int kRefinementSteps = 4;
constexpr int kPolishSteps = 3;

// The residual sum is accepted within this fraction of S on either side.
constexpr double kTolerance = 1e-9;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Reinsch's factorization of T + p Q'D^2Q by elimination of its assembled
// bands, with the forward solve L y = Q'y of the right-hand side A in the
// same loop: B, C, D hold the three upper bands of Q'D^2Q and t, t1 the
// diagonal and off-diagonal of T on the unknowns 2..N-1. On return r(i) =
// 1 / pivot i, r1(i) = L(i+1, i), r2(i) = L(i+2, i) as the solves expect,
// and y in u(2..N-1). The arithmetic is the routine's own, step for step,
// so that the results of a series are those it always gave; its pivots are
// differences of band entries of the size DY^2 / h^2, which is what close
// abscissae cost it.
void eliminate_and_forward_solve(int N, double p, const views::vec1<double>& A, const views::vec1<double>& B,
                                 const views::vec1<double>& C, const views::vec1<double>& D, const vec0& t,
                                 const vec0& t1, const vec0& r, const vec0& r1, const vec0& r2,
                                 const vec0& u) {
  // At i = 2 the terms with r(1) and r(0), both zero, vanish, so the
  // starting f, g, h do not matter.
  double f = 0, g = 0, h = 0;
  for (int i = 2; i <= N - 1; ++i) {
    r1(i - 1) = f * r(i - 1);
    r2(i - 2) = g * r(i - 2);
    r(i) = 1 / (p * B(i) + t(i) - f * r1(i - 1) - g * r2(i - 2));
    u(i) = A(i) - r1(i - 1) * u(i - 1) - r2(i - 2) * u(i - 2);
    f = p * C(i) + t1(i) - h * r1(i - 1);
    g = h;
    h = D(i) * p;
  }
}

// Scaled spacings (intervals over the mean spacing) below this leave the
// elimination no digit of its pivots: the pivot of a column next to an
// interval h is a difference of entries some (mean / h)^2 larger, and below
// the square root of the rounding unit that factor exceeds its reciprocal.
// There the factor is built by rank-one updates. Ordinary series, even of
// a few thousand random abscissae, stay far above it.
constexpr double kCloseSpacing = 0x1p-26;

// Whether some interval is so much shorter than the mean spacing that the
// elimination loses its pivots.
bool elimination_loses_pivots(int N, const views::vec1<const double>& X) {
  const double close = kCloseSpacing * ((X(N) - X(1)) / (N - 1));
  for (int i = 2; i <= N; ++i)
    if (X(i) - X(i - 1) < close) return true;
  return false;
}

// The rows of the weighted difference matrix DQ for the rank-one
// factorization: row k has B(k), C(k), D(k) on the columns k-1, k, k+1.
void difference_rows(int N, const views::vec1<const double>& X, const views::vec1<const double>& DY,
                     const views::vec1<double>& B, const views::vec1<double>& C,
                     const views::vec1<double>& D) {
  double h = X(2) - X(1);
  B(1) = 0;
  D(1) = DY(1) / h;
  C(1) = -D(1);
  for (int i = 2; i <= N - 1; ++i) {
    const double g = h;
    h = X(i + 1) - X(i);
    B(i) = DY(i) / g;
    D(i) = DY(i) / h;
    C(i) = -DY(i) / g - DY(i) / h;
  }
  B(N) = DY(N) / h;
  C(N) = -B(N);
  D(N) = 0;
}

// The weighted residual sum of squares of the weighted least-squares
// straight line, the limit of the residual sum as p grows without bound:
// sum of ((Y(i) - a - b X(i)) / DY(i))^2. The weights are scaled by the
// largest DY so that tiny deviations do not overflow them. NaN when some
// DY is zero or not finite (a point of zero deviation must be met exactly,
// and the line is then not the limit); infinity where the sum overflows.
double line_residual(int N, const views::vec1<const double>& X, const views::vec1<const double>& Y,
                     const views::vec1<const double>& DY) {
  double dmax = 0;
  for (int i = 1; i <= N; ++i) {
    if (!(DY(i) != 0 && std::isfinite(DY(i)))) return std::numeric_limits<double>::quiet_NaN();
    dmax = std::fmax(dmax, std::fabs(DY(i)));
  }
  const auto weight = [&](int i) { return (dmax / DY(i)) * (dmax / DY(i)); };
  double sw = 0, swx = 0, swy = 0;
  for (int i = 1; i <= N; ++i) {
    sw += weight(i);
    swx += weight(i) * X(i);
    swy += weight(i) * Y(i);
  }
  const double xbar = swx / sw, ybar = swy / sw;
  double sxx = 0, sxy = 0;
  for (int i = 1; i <= N; ++i) {
    sxx += weight(i) * (X(i) - xbar) * (X(i) - xbar);
    sxy += weight(i) * (X(i) - xbar) * (Y(i) - ybar);
  }
  const double slope = sxy / sxx;
  double sum = 0;
  for (int i = 1; i <= N; ++i) {
    const double d = Y(i) - ybar - slope * (X(i) - xbar);
    sum += weight(i) * d * d;
  }
  return sum / dmax / dmax;
}

// A result of the iteration stands when its residual sum f2 is within a
// factor 1.25 either way of the residual it can reach, min(S, the line's
// residual): a smoothing equivalent to a deviation within about 12% of the
// one given. A sum within the tolerance of S of the reachable one stands
// too, for data that a line fits to rounding. Without a line residual (a
// zero deviation) the result stands.
bool result_stands(double f2, double S, double line) {
  if (std::isnan(line)) return true;
  const double reachable = std::fmin(S, line);
  constexpr double factor = 1.25;
  const double slack = kTolerance * S;
  return f2 <= factor * reachable + slack && factor * f2 >= reachable - slack;
}

}  // namespace detail

void SMOO(int N, const double* X, const double* Y, const double* DY, double S, double* A, double* B,
          double* C, double* D, double* R, double* R1, double* R2, double* T, double* T1, double* U,
          double* V, int& IER) {
  smoo_outcome outcome;
  SMOO(N, X, Y, DY, S, A, B, C, D, R, R1, R2, T, T1, U, V, IER, smoo_options{}, outcome);
}

void SMOO(int N, const double* X_, const double* Y_, const double* DY_, double S, double* A_, double* B_,
          double* C_, double* D_, double* R_, double* R1_, double* R2_, double* T_, double* T1_, double* U_,
          double* V_, int& IER, const smoo_options& options, smoo_outcome& outcome) {
  IER = 1;
  outcome = smoo_outcome{};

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
    detail::write_message_line("IN SMOO, EITHER N IS LESS THAN 3, S IS NEGATIVE,");
    detail::write_message_line("OR THE X-AXIS VALUES ARE MISORDERED");
    IER = 2;
    return;
  }

  using detail::kEpsilon;
  using detail::kTolerance;
  using views::vec1;
  const vec1<const double> X{X_, N}, Y{Y_, N}, DY{DY_, N};
  // Data that are not finite numbers give no spline.
  bool finite_data = true;
  for (int i = 1; i <= N && finite_data; ++i)
    finite_data = std::isfinite(X(i)) && std::isfinite(Y(i)) && std::isfinite(DY(i));
  if (!finite_data) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double* out : {A_, B_, C_, D_, R_, R1_, R2_}) std::fill(out, out + N, nan);
    IER = 4;
    return;
  }
  const vec1<double> A{A_, N}, B{B_, N}, C{C_, N}, D{D_, N};
  const detail::vec0 r{R_, N + 2}, r1{R1_, N + 2}, r2{R2_, N + 2}, t{T_, N + 2}, t1{T1_, N + 2}, u{U_, N + 2},
      v{V_, N + 2};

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

  // Second divided differences of the data (in A). For the elimination:
  // the interval matrix T (diagonal t, off-diagonal t1), the three
  // diagonals of the weighted difference matrix DQ for the interior points
  // (r2, r1, r) and from them the three upper bands of Q'D^2Q in B, C, D.
  // For the rank-one updates, the rows of DQ in B, C, D instead; T is then
  // added from the spacings as the factorization goes.
  bool rank_one = detail::elimination_loses_pivots(N, X);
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
    if (!rank_one) {
      t(i) = 2 * (g + h) / 3;
      t1(i) = h / 3;
      r2(i) = DY(i - 1) / g;
      r(i) = DY(i + 1) / h;
      r1(i) = -DY(i) / g - DY(i) / h;
    }
  }
  if (rank_one) {
    detail::difference_rows(N, X, DY, B, C, D);
  } else {
    for (int i = 2; i <= N - 1; ++i) {
      B(i) = r(i) * r(i) + r1(i) * r1(i) + r2(i) * r2(i);
      C(i) = r(i) * r1(i + 1) + r1(i) * r2(i + 1);
      D(i) = r(i) * r2(i + 2);
    }
  }

  double f2 = 0;  // the weighted residual sum of the current iterate

  // f = |L^-1 Q'v|^2 weighted by the pivots: with it e - p f is half the
  // derivative of f2 / p in p. It leaves L^-1 Q'v in z(2..N-1), which may
  // be r itself (each pivot is read before it is replaced); z(0) and z(1)
  // must be zero.
  const auto derivative_term = [&](const detail::vec0& z) {
    double sum = 0;
    double hk = (v(2) - v(1)) / (X(2) - X(1));
    for (int i = 2; i <= N - 1; ++i) {
      double gk = hk;
      hk = (v(i + 1) - v(i)) / (X(i + 1) - X(i));
      gk = hk - gk - r1(i - 1) * z(i - 1) - r2(i - 2) * z(i - 2);
      sum = sum + gk * r(i) * gk;
      z(i) = gk;
    }
    return sum;
  };

  // Newton's step towards f2 = S on log f2 against log p, from the
  // derivative term of the current solution: f2' = 2 p h with
  // h = e - p term, so d log f2 / d log p = 2 h / e. Leaves h; the step is
  // meant only where h > 0.
  const auto newton_in_log = [&](double term) {
    h = e - p * term;
    return p * std::exp(std::log(S / f2) * (e / (2 * h)));
  };

  // Factor T + p Q'D^2Q = LDL' and solve L y = Q'y in place: r holds the
  // reciprocal pivots, r1 and r2 the multipliers of the two subdiagonals.
  // Then v = D^2 Q u and e = u'Q'D^2Q u; the weighted residual sum is e p^2.
  const auto solve_at = [&](double q) {
    if (rank_one) {
      detail::factor_and_forward_solve(N, q, X, A, B, C, D, r, r1, r2, u);
    } else {
      detail::eliminate_and_forward_solve(N, q, A, B, C, D, t, t1, r, r1, r2, u);
    }
    for (int i = N - 1; i >= 2; --i) u(i) = r(i) * u(i) - r1(i) * u(i + 1) - r2(i) * u(i + 2);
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
  };

  // A caller's cancel hook ends the call between the passes of the
  // iteration and of the refinement, with IER = 3.
  const auto cancelled = [&IER] {
    if (!core::cancel_requested()) return false;
    IER = 3;
    return true;
  };

  // Reinsch's iteration: Newton's step on p from p = 0 until the residual
  // sum f2 reaches S or no longer grows, or the Newton denominator is no
  // longer positive. Weights whose square or fourth power overflows, or an
  // S that is not a number, turn the iterates into NaN; every comparison
  // with a NaN is false, so the tests are written to stop then too (the
  // iteration would otherwise run for ever) and the breakdown is
  // remembered.
  f2 = -S;
  bool broke_down = false;
  bool factor_kept = true;    // r, r1, r2 hold the factor at the final p
  bool on_the_bound = true;   // the iteration ended at the p whose residual sum is S
  bool jumps_vanish = false;  // at p = 0 the weighted jumps v are all zero
  for (;;) {
    if (cancelled()) return;
    solve_at(p);
    if (cancelled()) return;
    if (++outcome.iterations == 1) jumps_vanish = e == 0;
    g = f2;
    f2 = e * p * p;
    if (!(f2 > g && f2 < S)) {
      broke_down = !(f2 <= g || f2 >= S);
      on_the_bound = f2 >= S;
      break;
    }
    f = derivative_term(r);
    h = e - p * f;
    if (!(h > 0)) {
      broke_down = !(h <= 0);
      factor_kept = on_the_bound = false;
      break;
    }
    p = p + (S - f2) / ((std::sqrt(S / e) + p) * h);
  }
  outcome.iteration_residual = f2;

  // The iteration's result stands unless its residual sum is plainly away
  // from the one it can reach (an overshoot far past S where the residual
  // sum has flat stretches in p, or a stop far short of it where the
  // elimination's rounding made it stop growing) or it broke down on finite
  // weights (a pivot lost to rounding); then, or when the caller asks for
  // the bound to be met every time, the finish below takes over. Where the
  // weighted jumps of the interpolating spline all vanish (data on a line,
  // or deviations so small beside the data that their squares underflow),
  // nothing but that spline can come out, and it stands.
  const bool finish = !std::isnan(S) && !jumps_vanish &&
                      (options.exact_bound || broke_down ||
                       !detail::result_stands(f2, S, detail::line_residual(N, X, Y, DY)));
  if (finish) {
    outcome.finished = true;
    broke_down = false;
    if (!rank_one) {
      detail::difference_rows(N, X, DY, B, C, D);
      rank_one = true;
    }
    // From p = 0 again, with the factorization that keeps its pivots.
    p = 0;
    double p_before = 0;  // the iterate before p, whose residual sum fell short of S
    f2 = -S;
    factor_kept = on_the_bound = true;

    bool bracketed = false;
    double lo = 0, hi = 0, lo_short = 0, hi_excess = 0;  // the bracket and S - f2, f2 - S at its ends
    int side = 0;                                        // the end the last regula falsi step replaced
    // The residual sums computed at the ends of the bracket (lo_short and
    // hi_excess are halved by the Illinois rule), the iterate whose
    // residual sum came nearest S, and what tells that the computed
    // residual sum is down to its rounding noise.
    double f_lo = 0, f_hi = 0, best_p = 0, best_miss = 0;
    bool noisy = false;      // a residual sum inside the bracket fell outside those at its ends
    int misses = 0;          // steps in a row inside the bracket that came no nearer S than best_miss
    bool finishing = false;  // p is best_p again, for the results
    double last_miss = 0;    // |f2 - S| of the iterate before p inside the bracket
    // After a Newton step inside the bracket: the residual sum it started
    // from, and the change of log p it made.
    bool after_newton = false;
    double newton_from = 0, newton_dlog = 0;

    for (;;) {
      if (cancelled()) return;
      solve_at(p);
      if (cancelled()) return;
      ++outcome.finish_iterations;
      g = f2;
      f2 = e * p * p;
      if (!bracketed) {
        // Stop when the residual sum reaches S or no longer grows. From
        // below, Newton's step lands short of S or just past it by
        // rounding; it lands well past it only where the residual sum, as
        // a function of p, has flat stretches (close abscissae give it
        // steps at very different p), and then the last two iterates
        // bracket the p that meets the bound.
        if (!(f2 > g && f2 < S)) {
          if (!(f2 > S + kTolerance * S && std::isfinite(f2))) {
            broke_down = !(f2 <= g || f2 >= S);
            on_the_bound = f2 >= S;
            break;
          }
          bracketed = true;
          lo = p_before;
          lo_short = S - g;
          f_lo = g;
          hi = p;
          hi_excess = f2 - S;
          f_hi = f2;
          best_p = lo_short <= hi_excess ? lo : hi;
          best_miss = std::fmin(lo_short, hi_excess);
          last_miss = 2 * hi_excess;  // Newton's first step from above is taken
        } else {
          // Newton step of p towards f2 = S on the square root of f2,
          // while its denominator is positive.
          f = derivative_term(r);
          h = e - p * f;
          if (!(h > 0)) {
            broke_down = !(h <= 0);
            factor_kept = on_the_bound = false;
            break;
          }
          p_before = p;
          // Near the root each step covers most of the way to S. Where the
          // last one covered less than half of it, f2 is climbing through
          // a flat stretch far below S (it may take ten decades of p), and
          // the step's factor on p is taken twice (while finite); an
          // overshoot is caught by the bracket.
          const double step = (S - f2) / ((std::sqrt(S / e) + p) * h);
          const double bold = (p + step) * ((p + step) / p);
          p = p > 0 && f2 - g < (S - g) / 2 && f2 - g > f2 / 1024 && std::isfinite(bold) ? bold : p + step;
          continue;
        }
      } else {
        // Inside the bracket [lo, hi] until the residual sum is within a
        // billionth of S, the bracket is down to the rounding of p, or the
        // residual sum is down to its own rounding. The last: the true
        // residual sum grows with p, so a computed one outside those at
        // the ends of the bracket is rounding noise at least the size of
        // the differences across it; and the steps below come nearer the
        // root at least every other step on a monotone function, so two
        // steps in a row that do not are steered by that noise. A
        // billionth of S is below the noise of a long series with close
        // abscissae (each pivot is a difference of much larger terms),
        // where without this the bracket would shrink to the rounding of p
        // on noise. The iterate nearest S is taken then, factored once
        // more if it is not the last (the computation is the same, so the
        // results are exactly those of that iterate).
        if (std::isnan(f2)) {
          broke_down = true;
          break;
        }
        if (finishing || std::fabs(f2 - S) <= kTolerance * S || hi - lo <= 4 * kEpsilon * hi) break;
        if (f2 < f_lo || f2 > f_hi) noisy = true;
        // Over a Newton step that changed p by less than a millionth, f2
        // is straight in log p to far better than half the miss it aimed
        // to close; a step that did not at least halve it was steered by
        // the rounding noise of f2.
        const bool newton_missed = after_newton && std::fabs(newton_dlog) < 1e-6 &&
                                   std::fabs(f2 - S) > 0.5 * std::fabs(S - newton_from);
        after_newton = false;
        if (std::fabs(f2 - S) < best_miss) {
          best_miss = std::fabs(f2 - S);
          best_p = p;
          misses = 0;
          if (newton_missed) break;
        } else if ((++misses >= 2 && noisy) || newton_missed) {
          p = best_p;
          finishing = true;
          continue;
        }
        if (f2 < S) {
          if (side < 0) hi_excess /= 2;
          lo = p;
          lo_short = S - f2;
          f_lo = f2;
          side = -1;
        } else {
          if (side > 0) lo_short /= 2;
          hi = p;
          hi_excess = f2 - S;
          f_hi = f2;
          side = 1;
        }
      }

      // The next iterate inside the bracket. Across the bracket the
      // residual sum grows by steps over decades of p, so Newton's step is
      // taken on log f2 against log p, where it is nearly straight near the
      // root and converges quadratically; it is kept while it lands inside
      // the bracket and the last step at least halved the miss. Otherwise
      // regula falsi with the Illinois rule, which always shrinks the
      // bracket.
      const double miss = std::fabs(f2 - S);
      double next = lo + (hi - lo) * (lo_short / (lo_short + hi_excess));
      if (miss <= last_miss / 2) {
        const double newton = newton_in_log(derivative_term(r));
        if (h > 0 && newton > lo && newton < hi) {
          next = newton;
          after_newton = true;
          newton_from = f2;
          newton_dlog = std::log(newton / p);
        }
      }
      last_miss = miss;
      p = next;
      if (!(p > lo && p < hi)) p = lo + (hi - lo) / 2;
    }
  }

  // Under heavy smoothing of many points the slopes need the solution
  // refined, where the factor is the rank-one one (the elimination's
  // results stay exactly as the routine always gave them). After the
  // finish, on the bound, the residual sum of the refined solution is then
  // brought back within the tolerance of S (the finish steered by the
  // unrefined one, whose rounding noise is larger than the tolerance there)
  // by Newton's step on log f2 against log p, while the miss shrinks. The
  // step changes p by far less than a millionth, so the solution at the new
  // p is reached by refining the last one with the same factor: the
  // matrices differ by that fraction of p Q'D^2Q. A result of the iteration
  // that stands keeps its p.
  if (!broke_down && rank_one && detail::refinement_pays(N, p, X, Y, DY, u)) {
    // du in T; the derivative term's L^-1 Q'v in D, whose rows of DQ are
    // not needed after the last factorization.
    const detail::vec0 du{T_, N + 2}, z{D_, N};
    if (!factor_kept) solve_at(p);
    const double p_factored = p;
    // One step of refinement leaves the values some 1e-13 of their scale
    // from the solution, enough for the residual sum to far better than its
    // tolerance.
    constexpr double none = std::numeric_limits<double>::infinity();
    double correction = none;  // the last step of refinement at p
    const auto refined_residual_sum = [&] {
      correction = detail::refine_solution(N, p, 1, none, X, Y, DY, r, r1, r2, u, v, du);
      e = 0;
      for (int i = 1; i <= N; ++i)
        if (DY(i) != 0) e += (v(i) / DY(i)) * (v(i) / DY(i));
      return e * p * p;
    };
    if (finish && on_the_bound) {
      f2 = refined_residual_sum();
      double best_p = p, best_miss = std::fabs(f2 - S);
      for (int step = 1; step <= detail::kPolishSteps && best_miss > kTolerance * S && !cancelled(); ++step) {
        z(0) = z(1) = 0;
        const double newton = newton_in_log(derivative_term(z));
        if (!(h > 0 && std::fabs(newton - p_factored) < 1e-6 * p_factored)) break;
        p = newton;
        f2 = refined_residual_sum();
        if (!(std::fabs(f2 - S) < best_miss)) {
          p = best_p;
          correction = none;
          break;
        }
        best_p = p;
        best_miss = std::fabs(f2 - S);
      }
    }
    detail::refine_solution(N, p, detail::kRefinementSteps, correction, X, Y, DY, r, r1, r2, u, v, du);
    if (cancelled()) return;
  }
  outcome.residual = f2;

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
    IER = 4;
  }
}

}  // namespace splinesmooth
