// Natural cubic smoothing spline with the smoothing parameter chosen by
// generalized cross-validation: Reinsch's smoothing spline (1967) on
// abscissae scaled by their mean spacing, and the score of each trial
// parameter in linear time from a band factorization and the central band
// of its inverse (Hutchinson and de Hoog, 1985). The factorization is built
// from the rows of the difference operator by positive rank-one updates
// (Gill, Golub, Murray and Saunders, 1974) and the band of the inverse from
// Schur complements taken from both ends, which keeps the score accurate
// for close abscissae and heavy smoothing. A bracket by halving or doubling
// and a golden-section search need a few tens of scores; those the search
// may want next are scored ahead, four to a pass in the lanes of a vector
// register, and passes on helper threads. For abscissae
// far closer together than their mean spacing the solution kept is refined
// iteratively, which keeps its slopes there. Equal weights only; the
// abscissae must be distinct.
#include "splinelib/smoothing_spline.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/cancellation.hpp"
#include "core/rank_one_update.hpp"
#include "core/views.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"
#include "splinelib/kernel_bodies.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/score_hand_off.hpp"
#include "splinelib/score_lanes_detail.hpp"
#include "splinelib/search_threads.hpp"
#include "splinelib/smoothing_spline_detail.hpp"
#include "splinelib/sort.hpp"
#include "splinelib/work_memory.hpp"

namespace splinelib {

using views::mat1;
using views::vec1;

namespace {

// One literal, longer than a line, so that the message can be found whole.
// clang-format off
constexpr const char* kDistinctMessage =
    "Points in the data point abscissas array, XDATA, must be distinct, but XDATA(%(I1)) = XDATA(%(I2)) = %(D1).";
// clang-format on

// The golden ratio as the search has always used it, to ten digits.
constexpr double kGolden = 1.618033989;

// The weights d = rho/(1+rho) and e = 1/(1+rho) of the two matrix terms;
// the limits are exact when 1 + rho rounds to 1 (interpolation) or to rho
// (the straight line).
inline void matrix_weights(double rho, double& d, double& e) {
  const double c = rho + 1.0;
  d = (c == 1.0) ? 0.0 : rho / c;
  e = (c == rho) ? 0.0 : 1.0 / c;
}

// Work vectors indexed from 0 in the formulas: element k is p[k].
using views::vec0;

// The seven work vectors of WK, each of N + 2 elements indexed 0..N+1.
template <class T>
struct work_vectors {
  vec0<T> r, r1, r2, t, t1, u, v;
  work_vectors(T* wk, int N)
      : r{wk, N + 2},
        r1{wk + (N + 2), N + 2},
        r2{wk + 2 * (N + 2), N + 2},
        t{wk + 3 * (N + 2), N + 2},
        t1{wk + 4 * (N + 2), N + 2},
        u{wk + 5 * (N + 2), N + 2},
        v{wk + 6 * (N + 2), N + 2} {}
};

// The calling thread's test hook (the search runs on that thread).
thread_local detail::gcv_observer observer = nullptr;
// Whether the search scores several parameters per pass (the calling
// thread's setting).
thread_local bool score_lanes = true;

}  // namespace

namespace detail {
gcv_observer set_gcv_observer(gcv_observer next) {
  gcv_observer previous = observer;
  observer = next;
  return previous;
}
bool set_score_lanes(bool enabled) {
  const bool previous = score_lanes;
  score_lanes = enabled;
  return previous;
}
}  // namespace detail

// --------------------------------------------------------------- DC3SCV

void DC3SCV(int N, const double* BRKPT, double* PPCOEF, double* WK, double* SWK, double& havg,
            double& wscale) {
  error_context context("DC3SCV ");
  if (N < 3) {
    set_message_int(1, N);
    E1MES(5, 1, "The number of data points must be at least 3 while NDATA = %(I1) is given.");
    return;
  }
  const vec1<const double> x{BRKPT, N};
  const mat1<double> pp{PPCOEF, 4, N};
  const vec1<double> a{SWK, N};
  const vec1<double> w{SWK + N, N};
  const work_vectors<double> wv(WK, N);
  const auto& [r, r1, r2, t, t1, u, v] = wv;

  double sum = 0.0;
  for (int i = 1; i <= N - 1; ++i) sum += x(i + 1) - x(i);
  havg = sum / (N - 1);

  wscale = std::sqrt(dot_product(N, w.at(1), 1, w.at(1), 1) / N);
  vector_scale(N, 1.0 / wscale, w.at(1), 1);

  // Slope differences of the data over the scaled abscissae; the matrix T
  // of the second-derivative continuity conditions by its off-diagonal
  // t1_i = (scaled spacing)/3, from t1_1 of the first interval (its
  // diagonal is 2 (t1_{i-1} + t1_i)); the reciprocal scaled spacings, kept
  // in T for the slopes of the score evaluations; and the weighted second
  // difference operator Q (column i: r2_i, r1_i, r_i at rows i-1, i, i+1).
  double F = (x(2) - x(1)) / havg;
  double G = (pp(1, 2) - pp(1, 1)) / F;
  t1(1) = F / 3.0;
  t(1) = 1.0 / F;
  for (int i = 2; i <= N - 1; ++i) {
    const double M = (x(i + 1) - x(i)) / havg;
    const double H = (pp(1, i + 1) - pp(1, i)) / M;
    a(i) = H - G;
    t(i) = 1.0 / M;
    t1(i) = M / 3.0;
    r2(i) = w(i - 1) / F;
    r(i) = w(i + 1) / M;
    r1(i) = -w(i) / F - w(i) / M;
    G = H;
    F = M;
  }
  r1(N) = 0.0;
  r2(N) = 0.0;
  r2(N + 1) = 0.0;

  // The operator itself is kept in rows 2 to 4 of PPCOEF for the score
  // evaluations, which build their factorization from its rows rather than
  // from the assembled bands of Q'W^2Q.
  for (int i = 2; i <= N - 1; ++i) {
    pp(2, i) = r(i);
    pp(3, i) = r1(i);
    pp(4, i) = r2(i);
  }
  pp(2, N) = 0.0;
  pp(3, N) = r1(N);
  pp(4, N) = r2(N);
}

namespace {

// The factorized window of three columns and its positive rank-one update
// (core/rank_one_update.hpp), and the same update for a 2 x 2 block.
using core::add_row;
using core::carried;
using core::column_step;
using core::window;

// A 2 x 2 block (pivots a1, a2, multiplier l21).
inline void add_row(double& a1, double& l21, double& a2, double alpha, double z1, double z2) {
  if (alpha == 0.0) return;
  if (z1 != 0.0) {
    const double a = a1 + alpha * z1 * z1;
    const double inv = 1.0 / a;
    const double beta = alpha * z1 * inv;
    alpha = a1 * alpha * inv;
    a1 = a;
    z2 -= z1 * l21;
    l21 += beta * z2;
  }
  a2 += alpha * z2 * z2;
}

}  // namespace

// ------------------------------------------------------------ gcv_score
//
// M = d Q'W^2Q + e T is the sum of the outer products of the N rows of
// sqrt(d) WQ (row k: r_{k-1}, r1_k, r2_{k+1} on columns k-1, k, k+1) and of
// one piece e t1_k [2 1; 1 2] of T per interval k (on columns k, k+1), the
// columns being the unknowns 2..N-1. The factorization adds these pieces,
// in the order of their first column, into a window of three columns as
// rank-one updates, so the Schur complement carried from column to column
// stays in factorized form. The classical route, LDL' of the assembled bands
// of Q'W^2Q, loses for close abscissae or heavy smoothing everything that
// the small eigenvalues of M carry, and with it the score. A second sweep
// from the other end gives the Schur complements from the right; with the
// one from the left they yield each 2 x 2 diagonal block of the inverse of
// M as the inverse of a sum of positive semidefinite pieces, where the
// classical backward recurrence for the band of the inverse amplifies its
// rounding errors without bound under heavy smoothing. The two sweeps are
// independent recurrences and run side by side in one loop.

namespace {

// Two lanes of doubles: the sweeps from the left and from the right take
// the same steps on their own data, so they run side by side in the two
// lanes of one register, every lane rounding exactly as the scalar code.
typedef double lanes __attribute__((vector_size(16)));

// The two sweeps' complements as the lanes (left, right) of one, and back.
inline carried<lanes> side_by_side(const carried<double>& left, const carried<double>& right) {
  const lanes p1 = {left.p1, right.p1}, l = {left.l, right.l}, p2 = {left.p2, right.p2};
  return {p1, l, p2};
}
inline carried<double> lane(const carried<lanes>& c, int k) { return {c.p1[k], c.l[k], c.p2[k]}; }

// The contribution to the trace of M^-1 T of the 2 x 2 block of the inverse
// on two columns, from the left complement f entering the first, the right
// complement g entering the second (pivot of the second, multiplier to the
// first, pivot of the first) and the interval piece et [2 1; 1 2] between
// them; t0, t1 are the off-diagonals of T before and at the first column,
// tail the diagonal of T at the second when that one counts too. The block
// is the inverse of S = sum of w_k y_k y_k'; its determinant is the sum
// over pairs of w_k w_l (y_k x y_l)^2, so no term cancels another:
//   y1 = (1, f.l) w1 = f.p1;  y2 = (0, 1) w2 = f.p2 + 1.5 et;
//   y3 = (1, 1/2) w3 = 2 et;  y4 = (g.l, 1) w4 = g.p1;  y5 = (1, 0) w5 = g.p2.
template <class V>
inline V block_term(const carried<V>& f, const carried<V>& g, V et, V t0, V t1, V tail) {
  const V w1 = f.p1, w2 = f.p2 + 1.5 * et, w3 = 2.0 * et, w4 = g.p1, w5 = g.p2;
  const V bl = f.l, mu = g.l;
  const V c13 = 0.5 - bl, c14 = 1.0 - bl * mu, c34 = 1.0 - 0.5 * mu;
  const V det = w1 * (w2 + w3 * c13 * c13 + w4 * c14 * c14 + w5 * bl * bl) + w2 * (w3 + w4 * mu * mu + w5) +
                w3 * (w4 * c34 * c34 + 0.25 * w5) + w4 * w5;
  const V s11 = w1 + w3 + w4 * mu * mu + w5;
  const V s12 = w1 * bl + 0.5 * w3 + w4 * mu;
  const V s22 = w1 * bl * bl + w2 + 0.25 * w3 + w4;
  return (s22 * 2.0 * (t0 + t1) - 2.0 * s12 * t1 + s11 * tail) / det;
}

// One score evaluation: what it reads (the operator rows in PPCOEF, the
// slope differences A and the weights W in SWK, the reciprocal scaled
// spacings and the off-diagonal of T in WK), the weights d and e of its
// rho, and the vectors it fills: the factor in R, R1, R2 (later the band of
// the inverse), the solution in U and the residual terms in V. Vec is the
// view of those five vectors: vec0 for vectors of their own, or a strided
// view for one lane of the lane-interleaved vectors of several parameters
// scored together (see the section on several parameters per pass).
template <class Vec>
struct basic_evaluation {
  int N;
  int last;  // the last unknown, N - 1
  double d, e;
  mat1<const double> pp;
  vec1<const double> a, w;
  vec0<const double> rs, t1;
  Vec r, r1, r2, u, v;

  // The operator rows, from DC3SCV; zero outside the unknowns 2..N-1.
  double qr(int i) const { return pp(2, i); }
  double qr1(int i) const { return i <= N - 1 ? pp(3, i) : 0.0; }
  double qr2(int i) const { return i <= N - 1 ? pp(4, i) : 0.0; }
  // T: diagonal 2 (t1_{i-1} + t1_i), off-diagonal t1_i.
  double t(int i) const { return 2.0 * (t1(i - 1) + t1(i)); }

  // A complement kept by the sweep that reaches a block first: the left
  // one entering column j (2j < N) in V(j), V(N+1-j) and U(N+1-j), slots
  // the left sweep and the residuals fill only later; the right one
  // entering column j (2(j-1) >= N) in R(j), R1(j), R2(j), which the factor
  // of column j replaces only after its use.
  void keep_left(int j, const carried<double>& c) const {
    v(j) = c.p1;
    v(N + 1 - j) = c.l;
    u(N + 1 - j) = c.p2;
  }
  carried<double> kept_left(int j) const { return {v(j), v(N + 1 - j), u(N + 1 - j)}; }
  void keep_right(int j, const carried<double>& c) const {
    r(j) = c.p1;
    r1(j) = c.l;
    r2(j) = c.p2;
  }
  carried<double> kept_right(int j) const { return {r(j), r1(j), r2(j)}; }
};
using evaluation = basic_evaluation<vec0<double>>;

// One column of the sweep from the left, through the general window near
// the ends: the pieces whose first column is j.
template <class E>
void left_column(const E& ev, carried<double>& s, int j, double& rpivot, double& m1, double& m2) {
  const double d = ev.d, e = ev.e;
  const int last = ev.last;
  const bool has1 = j + 1 <= last, has2 = j + 2 <= last;
  if (j > 2 && has2) {
    column_step(s, 2.0 * e * ev.t1(j), 1.5 * e * ev.t1(j), d, ev.qr(j), ev.qr1(j + 1), ev.qr2(j + 2), rpivot,
                m1, m2);
    return;
  }
  window f{s.p1, s.p2, 0.0, s.l, 0.0, 0.0};
  if (j == 2) {
    // The first interval and the first row of WQ reach column 2 only.
    f.a1 += 2.0 * e * ev.t1(1);
    f.a1 += d * ev.qr2(2) * ev.qr2(2);
  }
  if (has1) f.a2 += 1.5 * e * ev.t1(j);
  if (j == 2) add_row(f, d, ev.qr1(2), has1 ? ev.qr2(3) : 0.0, 0.0);
  add_row(f, 2.0 * e * ev.t1(j), 1.0, has1 ? 0.5 : 0.0, 0.0);
  add_row(f, d, ev.qr(j), has1 ? ev.qr1(j + 1) : 0.0, has2 ? ev.qr2(j + 2) : 0.0);
  s = {f.a2, f.l32, f.a3};
  rpivot = 1.0 / f.a1;
  m1 = f.l21;
  m2 = f.l31;
}

// The same from the right: the pieces whose last column is j, mirrored.
template <class E>
void right_column(const E& ev, carried<double>& s, int j) {
  const double d = ev.d, e = ev.e;
  const int last = ev.last;
  const bool has1 = j - 1 >= 2, has2 = j - 2 >= 2;
  if (j < last && has2) {
    double unused_pivot, unused_m1, unused_m2;
    column_step(s, 2.0 * e * ev.t1(j - 1), 1.5 * e * ev.t1(j - 1), d, ev.qr2(j), ev.qr1(j - 1), ev.qr(j - 2),
                unused_pivot, unused_m1, unused_m2);
    return;
  }
  window f{s.p1, s.p2, 0.0, s.l, 0.0, 0.0};
  if (j == last) {
    // The last interval and the last row of WQ reach column N-1 only.
    f.a1 += 2.0 * e * ev.t1(last);
    f.a1 += d * ev.qr(last) * ev.qr(last);
  }
  if (has1) f.a2 += 1.5 * e * ev.t1(j - 1);
  if (j == last) add_row(f, d, ev.qr1(last), has1 ? ev.qr(last - 1) : 0.0, 0.0);
  add_row(f, 2.0 * e * ev.t1(j - 1), 1.0, has1 ? 0.5 : 0.0, 0.0);
  add_row(f, d, ev.qr2(j), has1 ? ev.qr1(j - 1) : 0.0, has2 ? ev.qr(j - 2) : 0.0);
  s = {f.a2, f.l32, f.a3};
}

// The contribution of block (j, j+1) of the inverse of M to the trace of
// M^-1 T, from the left complement fl entering column j and the right one
// gr entering column j+1 (pivot of j+1, multiplier to j, pivot of j) and
// the pieces lying in the two columns.
template <class E>
double block(const E& ev, int j, const carried<double>& fl, const carried<double>& gr) {
  const double d = ev.d, e = ev.e;
  const int N = ev.N, last = ev.last;
  if (j != 2 && j != N - 2) return block_term(fl, gr, e * ev.t1(j), ev.t1(j - 1), ev.t1(j), 0.0);
  carried<double> b = fl;
  if (j == 2) {
    // First interval and first row of WQ (column 2 alone), second row.
    add_row(b.p1, b.l, b.p2, 2.0 * e * ev.t1(1) + d * ev.qr2(2) * ev.qr2(2), 1.0, 0.0);
    add_row(b.p1, b.l, b.p2, d, ev.qr1(2), ev.qr2(3));
  }
  double tail = 0.0;
  if (j == N - 2) {
    b.p2 += 2.0 * e * ev.t1(last) + d * ev.qr(last) * ev.qr(last);
    add_row(b.p1, b.l, b.p2, d, ev.qr(last - 1), ev.qr1(last));
    tail = ev.t(last);
  }
  return block_term(b, gr, e * ev.t1(j), ev.t1(j - 1), ev.t1(j), tail);
}

// The forward substitution L u = A, run along the sweep from the left: it
// stores the factor of column j in R, R1, R2 and u_j in U, keeping the last
// two multipliers and values of u in registers.
struct forward_substitution {
  double l1prev = 0.0, l2prev = 0.0, l2prev2 = 0.0;
  double uprev = 0.0, uprev2 = 0.0;  // u(j-1), u(j-2)

  template <class E>
  void column(const E& ev, int j, double rpivot, double m1, double m2) {
    ev.r(j) = rpivot;
    ev.r1(j) = m1;
    ev.r2(j) = m2;
    const double uj = ev.a(j) - l1prev * uprev - l2prev2 * uprev2;
    ev.u(j) = uj;
    uprev2 = uprev;
    uprev = uj;
    l2prev2 = l2prev;
    l1prev = m1;
    l2prev = m2;
  }
};

// Step k of both sweeps, column jl = 2 + k from the left and jr = N-1-k from
// the right, when both take the interior column step: together in the two
// lanes (left, right) of c. All six columns are unknowns there, so the
// rows come straight from PPCOEF.
inline void paired_columns(const evaluation& ev, carried<lanes>& c, int jl, int jr,
                           forward_substitution& fs) {
  const mat1<const double>& pp = ev.pp;
  const lanes spacing_third = {ev.t1(jl), ev.t1(jr - 1)};
  const lanes at = (2.0 * ev.e) * spacing_third, delta = (1.5 * ev.e) * spacing_third;
  const lanes q = {pp(2, jl), pp(4, jr)}, q1 = {pp(3, jl + 1), pp(3, jr - 1)},
              q2 = {pp(4, jl + 2), pp(2, jr - 2)};
  const lanes dd = {ev.d, ev.d};
  lanes rpivot, m1, m2;
  column_step<lanes>(c, at, delta, dd, q, q1, q2, rpivot, m1, m2);
  fs.column(ev, jl, rpivot[0], m1[0], m2[0]);
}

// Step k of both sweeps, column jl = 2 + k from the left and jr = N-1-k
// from the right, each through the general window: the right sweep keeps
// its complement or sums a block, then takes its column; the left one
// likewise, and the forward substitution follows it.
template <class E>
void general_step(const E& ev, int k, carried<double>& fl, carried<double>& gr, forward_substitution& fs,
                  double& trace_left, double& trace_right) {
  const int N = ev.N;
  const int jr = ev.last - k;
  const int jl = 2 + k;
  const int jb = jr - 1;  // the block the right sweep sums
  if (2 * (jr - 1) >= N) {
    ev.keep_right(jr, gr);
  } else if (jb >= 2) {
    trace_right += block(ev, jb, ev.kept_left(jb), gr);
  }
  right_column(ev, gr, jr);

  if (2 * jl < N) {
    ev.keep_left(jl, fl);
  } else if (jl <= N - 2) {
    trace_left += block(ev, jl, fl, ev.kept_right(jl + 1));
  }
  double rpivot, m1, m2;
  left_column(ev, fl, jl, rpivot, m1, m2);
  fs.column(ev, jl, rpivot, m1, m2);
}

// The factorization of M by the sweep from the left, with the forward
// substitution, and the trace of M^-1 T from the blocks of the inverse,
// the sweep from the right running alongside. Both sweeps run in one loop:
// step k takes column 2+k from the left and column N-1-k from the right. A
// block (j, j+1) is summed by whichever sweep reaches it second: the right
// sweep for 2j < N, the left one for 2j >= N; the first keeps its
// complement for it.
//
// Away from the ends (1 <= k <= N-5) both sweeps take the interior column
// step, together in two lanes. There, in the first half both sweeps keep
// their complements and in the second half both sum an interior block, so
// those two stretches run without the general window; the steps near the
// ends and the one or two in the middle where one sweep keeps and the
// other sums go the general way.
double factor_and_trace(const evaluation& ev) {
  const int N = ev.N, last = ev.last;
  const double e = ev.e;
  auto interior = [N](int k) { return k >= 1 && k <= N - 5; };
  // Both sweeps keep their complements: the right's for the left sweep's
  // blocks, the left's for the right sweep's.
  auto both_keep = [&](int k) { return interior(k) && 2 * (N - 2 - k) >= N && 2 * (2 + k) < N; };
  // Both sweeps sum an interior block: the right (N-2-k, N-1-k), the left
  // (2+k, 3+k).
  auto both_sum = [&](int k) {
    const int jb = N - 2 - k, jl = 2 + k;
    return interior(k) && 2 * jb < N && 2 * jl >= N && jb != 2 && jl != N - 2;
  };

  ev.u(0) = ev.u(1) = 0.0;
  double trace_left = 0.0, trace_right = 0.0;
  carried<double> fl, gr;
  forward_substitution fs;
  for (int k = 0; k <= N - 3;) {
    if (both_keep(k) || both_sum(k)) {
      carried<lanes> c = side_by_side(fl, gr);
      for (; k <= N - 3 && both_keep(k); ++k) {
        const int jr = last - k, jl = 2 + k;
        ev.keep_right(jr, lane(c, 1));
        ev.keep_left(jl, lane(c, 0));
        paired_columns(ev, c, jl, jr, fs);
      }
      lanes trace = {trace_left, trace_right};
      for (; k <= N - 3 && both_sum(k); ++k) {
        const int jr = last - k, jl = 2 + k, jb = jr - 1;
        const carried<lanes> f = side_by_side(lane(c, 0), ev.kept_left(jb));
        const carried<lanes> g = side_by_side(ev.kept_right(jl + 1), lane(c, 1));
        const lanes et = {e * ev.t1(jl), e * ev.t1(jb)}, t0 = {ev.t1(jl - 1), ev.t1(jb - 1)},
                    t1 = {ev.t1(jl), ev.t1(jb)};
        const lanes zero = {0.0, 0.0};
        trace += block_term<lanes>(f, g, et, t0, t1, zero);
        paired_columns(ev, c, jl, jr, fs);
      }
      trace_left = trace[0];
      trace_right = trace[1];
      fl = lane(c, 0);
      gr = lane(c, 1);
      continue;
    }
    general_step(ev, k, fl, gr, fs, trace_left, trace_right);
    ++k;
  }
  if (N == 3) return ev.r(2) * ev.t(2);
  return trace_left + trace_right;
}

// Back substitution (u: half the scaled second derivatives, zero at both
// ends) and the weighted residual terms v = W Q u from the slopes of u;
// returns their sum of squares. With the band, the classical backward
// recurrence for the central band of the inverse of M runs along and
// leaves it in R, R1, R2.
template <bool with_band>
double back_substitution(const evaluation& ev) {
  const int N = ev.N;
  const vec0<double>&r = ev.r, &r1 = ev.r1, &r2 = ev.r2, &u = ev.u, &v = ev.v;
  u(N) = u(N + 1) = 0.0;
  r(N) = r(N + 1) = 0.0;
  r1(N) = 0.0;
  double S = 0.0;
  double slope_next = 0.0;
  double u1 = 0.0, u2 = 0.0;  // u(i+1), u(i+2)
  // The band of the inverse at i+1 and i+2 as last stored: r(i+1), r1(i+1)
  // and r(i+2).
  double diag1 = 0.0, off1 = 0.0, diag2 = 0.0;
  for (int i = ev.last; i >= 2; --i) {
    const double ui = r(i) * u(i) - r1(i) * u1 - r2(i) * u2;
    u(i) = ui;
    const double slope = (u1 - ui) * ev.rs(i);
    const double vi = (slope_next - slope) * ev.w(i + 1);
    v(i + 1) = vi;
    S += vi * vi;
    slope_next = slope;
    u2 = u1;
    u1 = ui;
    if constexpr (with_band) {
      const double o1 = r1(i);
      const double o2 = r2(i);
      const double band_off1 = -o1 * diag1 - o2 * off1;
      const double band_off2 = -o1 * off1 - o2 * diag2;
      const double band_diag = r(i) - o1 * band_off1 - o2 * band_off2;
      r1(i) = band_off1;
      r2(i) = band_off2;
      r(i) = band_diag;
      diag2 = diag1;
      diag1 = band_diag;
      off1 = band_off1;
    }
  }
  const double slope = (u(2) - u(1)) * ev.rs(1);
  v(2) = (slope_next - slope) * ev.w(2);
  v(1) = slope * ev.w(1);
  S += v(2) * v(2) + v(1) * v(1);
  return S;
}

// The trace of M^-1 Q'W^2Q from the bands of Q'W^2Q and the central band of
// the inverse left in R, R1, R2.
double band_trace(const evaluation& ev) {
  const int last = ev.last;
  double s1 = 0.0, s2 = 0.0, s0 = 0.0;
  for (int i = 2; i <= last; ++i) {
    const double B = ev.qr(i) * ev.qr(i) + ev.qr1(i) * ev.qr1(i) + ev.qr2(i) * ev.qr2(i);
    const double C = ev.qr(i) * ev.qr1(i + 1) + ev.qr1(i) * ev.qr2(i + 1);
    const double D = i + 2 <= last ? ev.qr(i) * ev.qr2(i + 2) : 0.0;
    s1 += ev.r1(i) * C;
    s2 += ev.r2(i) * D;
    s0 += ev.r(i) * B;
  }
  return 2.0 * (s1 + s2) + s0;
}

// The score N S / T^2 of one evaluation. T, the trace of M^-1 Q'W^2Q (that
// is of I - A over d), follows with heavy smoothing from d tr(M^-1 Q'W^2Q)
// + e tr(M^-1 T) = N - 2 without cancellation; where smoothing is light it
// is summed instead from the bands of Q'W^2Q and the band of the inverse,
// which the classical recurrence gives accurately there. (At the line
// limit e = 0 the trace is exactly N - 2; at the interpolation limit d = 0
// only the band sums can give it.) factored, when given, tells whether R,
// R1, R2 still hold the factor of M afterwards (not where the band of the
// inverse took their place), so that solves with the same M can reuse it.
double score(const evaluation& ev, bool* factored = nullptr) {
  if (factored != nullptr) *factored = false;
  const double trace_t = factor_and_trace(ev);
  // A cancelled call ends its score here, on the calling thread (helper
  // threads have no poll); the search takes no score after it.
  if (core::cancel_requested()) return std::numeric_limits<double>::quiet_NaN();
  const double interior_count = ev.N - 2;
  const bool light = ev.d == 0.0 || (ev.e != 0.0 && !(ev.e * trace_t < 0.5 * interior_count));
  double S = 0.0, T = 0.0;
  if (light) {
    S = back_substitution<true>(ev);
    T = band_trace(ev);
  } else {
    S = back_substitution<false>(ev);
    T = (interior_count - ev.e * trace_t) / ev.d;
    if (factored != nullptr) *factored = true;
  }
  return ev.N * S / (T * T);
}

// U and V of M u = A without the score: the sweep from the left alone
// (its columns are those factor_and_trace takes, so the factor in R, R1,
// R2 and U, V are bit for bit those of a score evaluation) and the back
// substitution. A third of a score's work: no sweep from the right, no
// blocks of the inverse.
void factor_and_solve(const evaluation& ev) {
  ev.u(0) = ev.u(1) = 0.0;
  carried<double> fl;
  forward_substitution fs;
  for (int j = 2; j <= ev.last; ++j) {
    double rpivot, m1, m2;
    left_column(ev, fl, j, rpivot, m1, m2);
    fs.column(ev, j, rpivot, m1, m2);
  }
  back_substitution<false>(ev);
}

// The five vectors an evaluation fills, R, R1, R2, U and V of N + 2
// elements each: those of WK, or five consecutive ones of a scratch area.
struct score_vectors {
  vec0<double> r, r1, r2, u, v;
};
score_vectors vectors_of(const work_vectors<double>& wv) { return {wv.r, wv.r1, wv.r2, wv.u, wv.v}; }
score_vectors vectors_in(double* area, int N) {
  const int n = N + 2;
  return {{area, n}, {area + n, n}, {area + 2 * n, n}, {area + 3 * n, n}, {area + 4 * n, n}};
}

// The evaluation of rho on the set-up of DC3SCV in PPCOEF, WK (the
// spacings T, T1) and SWK, with the vectors out.
evaluation evaluation_of(int N, double rho, const double* PPCOEF, const double* WK, const double* SWK,
                         const score_vectors& out) {
  double d, e;
  matrix_weights(rho, d, e);
  const work_vectors<const double> wv(WK, N);
  return {N,
          N - 1,
          d,
          e,
          {PPCOEF, 4, N},
          {SWK, N},
          {SWK + N, N},
          {wv.t.p, wv.t.n},
          {wv.t1.p, wv.t1.n},
          out.r,
          out.r1,
          out.r2,
          out.u,
          out.v};
}

// The score of rho, filling the vectors out (factored as for score).
double score_of(int N, double rho, const double* PPCOEF, const double* WK, const double* SWK,
                const score_vectors& out, bool* factored = nullptr) {
  return score(evaluation_of(N, rho, PPCOEF, WK, SWK, out), factored);
}

// ------------------------------------- several trial parameters per pass
//
// A score is a chain of dependent divisions, so one evaluation leaves most
// of the processor's arithmetic idle. Scores of several parameters take
// the same steps on the same set-up with their own d and e, so they run
// side by side in the lanes of one register: the sweeps from the left of
// all of them in one register, those from the right in another. Every
// lane rounds exactly as the scalar code (the library is compiled without
// contraction, and each lane takes the scalar code's operations in its
// order), so each lane gives the bits of gcv_score for its parameter. The
// vectors R, R1, R2, U and V of the parameters are interleaved: element k
// of lane q at k K + q. The columns near the ends and in the middle, where
// the general window branches on its data, go lane by lane through the
// scalar steps on a strided view of the lane's vectors.

// Four doubles side by side: one register with AVX, two without.
typedef double four_lanes __attribute__((vector_size(32)));

// The most parameters one pass scores.
constexpr int kMaxLanes = 4;

template <class V>
constexpr int lane_count = static_cast<int>(sizeof(V) / sizeof(double));

template <class V>
[[gnu::always_inline]] inline V broadcast(double x) {
  V v;
  for (int q = 0; q < lane_count<V>; ++q) v[q] = x;
  return v;
}

// One lane of K lane-interleaved vectors, indexed from 0: element k at
// p[k K]; n is the element count.
template <int K>
struct lane_of {
  double* p = nullptr;
  int n = 0;
  double& operator()(int k) const {
#ifdef SUITE_CHECK_BOUNDS
    if (k < 0 || k >= n) views::index_out_of_range(k, 0, n - 1);
#endif
    return p[static_cast<long>(k) * K];
  }
};

// The evaluations of K parameters at once: their weights d and e by
// lanes, the set-up they share, and their interleaved vectors.
template <class V>
struct lane_evaluation {
  static constexpr int K = lane_count<V>;
  int N;
  int last;
  V d, e;
  mat1<const double> pp;
  vec1<const double> a, w;
  vec0<const double> rs, t1;
  V *r, *r1, *r2, *u, *v;  // N + 2 elements of K lanes each

  double qr(int i) const { return pp(2, i); }
  double qr1(int i) const { return i <= N - 1 ? pp(3, i) : 0.0; }
  double qr2(int i) const { return i <= N - 1 ? pp(4, i) : 0.0; }

  // Lane q as a scalar evaluation of its own.
  basic_evaluation<lane_of<K>> lane(int q) const {
    const int n = N + 2;
    auto of = [&](V* p) { return lane_of<K>{reinterpret_cast<double*>(p) + q, n}; };
    return {N, last, d[q], e[q], pp, a, w, rs, t1, of(r), of(r1), of(r2), of(u), of(v)};
  }
};

template <class V>
carried<V> gather(const carried<double>* c) {
  carried<V> out;
  for (int q = 0; q < lane_count<V>; ++q) {
    out.p1[q] = c[q].p1;
    out.l[q] = c[q].l;
    out.p2[q] = c[q].p2;
  }
  return out;
}
template <class V>
void scatter(const carried<V>& c, carried<double>* out) {
  for (int q = 0; q < lane_count<V>; ++q) out[q] = {c.p1[q], c.l[q], c.p2[q]};
}

// The interior stretch of both sweeps from step k on, on all lanes at
// once: the steps where both keep their complements, then those where both
// sum an interior block (paired_columns, and the blocks of
// factor_and_trace, with the lanes' complements fl, gr, substitutions fs
// and traces taken into registers and given back). Returns the step after
// the stretch.
template <class V, class Keep, class Sum>
[[gnu::always_inline]] inline int lane_interior(const lane_evaluation<V>& ev, int k, Keep both_keep,
                                                Sum both_sum, carried<double>* fl, carried<double>* gr,
                                                forward_substitution* fs, double* trace_left,
                                                double* trace_right) {
  constexpr int K = lane_count<V>;
  const int N = ev.N, last = ev.last;
  const V d = ev.d, e = ev.e, two_e = 2.0 * ev.e, three_halves_e = 1.5 * ev.e;
  const mat1<const double> pp = ev.pp;
  const vec1<const double> a = ev.a;
  const vec0<const double> t1 = ev.t1;
  V* const r = ev.r;
  V* const r1 = ev.r1;
  V* const r2 = ev.r2;
  V* const u = ev.u;
  V* const v = ev.v;
  carried<V> cl = gather<V>(fl), cr = gather<V>(gr);
  V l1prev, l2prev, l2prev2, uprev, uprev2;
  for (int q = 0; q < K; ++q) {
    l1prev[q] = fs[q].l1prev;
    l2prev[q] = fs[q].l2prev;
    l2prev2[q] = fs[q].l2prev2;
    uprev[q] = fs[q].uprev;
    uprev2[q] = fs[q].uprev2;
  }
  // Column jl from the left with the forward substitution, column jr from
  // the right.
  auto columns = [&](int jl, int jr) {
    const double left_third = t1(jl), right_third = t1(jr - 1);
    V rpivot, m1, m2, unused_pivot, unused_m1, unused_m2;
    column_step<V>(cl, two_e * left_third, three_halves_e * left_third, d, broadcast<V>(pp(2, jl)),
                   broadcast<V>(pp(3, jl + 1)), broadcast<V>(pp(4, jl + 2)), rpivot, m1, m2);
    column_step<V>(cr, two_e * right_third, three_halves_e * right_third, d, broadcast<V>(pp(4, jr)),
                   broadcast<V>(pp(3, jr - 1)), broadcast<V>(pp(2, jr - 2)), unused_pivot, unused_m1,
                   unused_m2);
    r[jl] = rpivot;
    r1[jl] = m1;
    r2[jl] = m2;
    const V uj = a(jl) - l1prev * uprev - l2prev2 * uprev2;
    u[jl] = uj;
    uprev2 = uprev;
    uprev = uj;
    l2prev2 = l2prev;
    l1prev = m1;
    l2prev = m2;
  };
  for (; k <= N - 3 && both_keep(k); ++k) {
    const int jr = last - k, jl = 2 + k;
    r[jr] = cr.p1;
    r1[jr] = cr.l;
    r2[jr] = cr.p2;
    v[jl] = cl.p1;
    v[N + 1 - jl] = cl.l;
    u[N + 1 - jl] = cl.p2;
    columns(jl, jr);
  }
  V tl, tr;
  for (int q = 0; q < K; ++q) {
    tl[q] = trace_left[q];
    tr[q] = trace_right[q];
  }
  const V zero{};
  // The blocks of a stretch of steps are summed after the stretch's
  // columns, from the four complements of each block kept in a small
  // buffer, so that the sweeps' chains of divisions run without the blocks'
  // arithmetic between them; the sums take the blocks in the same order.
  constexpr int kStretch = 32;
  carried<V> left_in[kStretch], right_in[kStretch], kept_left[kStretch], kept_right[kStretch];
  while (k <= N - 3 && both_sum(k)) {
    const int first = k;
    int m = 0;
    for (; m < kStretch && k <= N - 3 && both_sum(k); ++m, ++k) {
      const int jr = last - k, jl = 2 + k, jb = jr - 1;
      left_in[m] = cl;
      right_in[m] = cr;
      kept_right[m] = {r[jl + 1], r1[jl + 1], r2[jl + 1]};
      kept_left[m] = {v[jb], v[N + 1 - jb], u[N + 1 - jb]};
      columns(jl, jr);
    }
    for (int i = 0; i < m; ++i) {
      const int jl = 2 + first + i, jb = last - (first + i) - 1;
      tl += block_term<V>(left_in[i], kept_right[i], e * t1(jl), broadcast<V>(t1(jl - 1)),
                          broadcast<V>(t1(jl)), zero);
      tr += block_term<V>(kept_left[i], right_in[i], e * t1(jb), broadcast<V>(t1(jb - 1)),
                          broadcast<V>(t1(jb)), zero);
    }
  }
  for (int q = 0; q < K; ++q) {
    trace_left[q] = tl[q];
    trace_right[q] = tr[q];
    fs[q] = {l1prev[q], l2prev[q], l2prev2[q], uprev[q], uprev2[q]};
  }
  scatter(cl, fl);
  scatter(cr, gr);
  return k;
}

// factor_and_trace for all lanes: the same steps, the interior stretches
// on all lanes at once, the others lane by lane.
template <class V>
[[gnu::always_inline]] inline V lane_factor_and_trace(const lane_evaluation<V>& ev) {
  constexpr int K = lane_count<V>;
  const int N = ev.N;
  auto interior = [N](int k) { return k >= 1 && k <= N - 5; };
  auto both_keep = [&](int k) { return interior(k) && 2 * (N - 2 - k) >= N && 2 * (2 + k) < N; };
  auto both_sum = [&](int k) {
    const int jb = N - 2 - k, jl = 2 + k;
    return interior(k) && 2 * jb < N && 2 * jl >= N && jb != 2 && jl != N - 2;
  };

  ev.u[0] = ev.u[1] = V{};
  basic_evaluation<lane_of<K>> lanes[K];
  for (int q = 0; q < K; ++q) lanes[q] = ev.lane(q);
  double trace_left[K] = {}, trace_right[K] = {};
  carried<double> fl[K], gr[K];
  forward_substitution fs[K];
  for (int k = 0; k <= N - 3;) {
    if (both_keep(k) || both_sum(k)) {
      k = lane_interior(ev, k, both_keep, both_sum, fl, gr, fs, trace_left, trace_right);
      continue;
    }
    for (int q = 0; q < K; ++q) general_step(lanes[q], k, fl[q], gr[q], fs[q], trace_left[q], trace_right[q]);
    ++k;
  }
  V trace;
  for (int q = 0; q < K; ++q)
    trace[q] = N == 3 ? lanes[q].r(2) * lanes[q].t(2) : trace_left[q] + trace_right[q];
  return trace;
}

// back_substitution for all lanes, giving only the sum of squares (and the
// band): U and V are not kept, since only the evaluation the search ends
// with needs them, and it is scored again on its own.
template <bool with_band, class V>
[[gnu::always_inline]] inline V lane_back_substitution(const lane_evaluation<V>& ev) {
  const int N = ev.N;
  V* const r = ev.r;
  V* const r1 = ev.r1;
  V* const r2 = ev.r2;
  const V* const u = ev.u;
  const vec0<const double> rs = ev.rs;
  const vec1<const double> w = ev.w;
  r[N] = r[N + 1] = V{};
  r1[N] = V{};
  V S{}, slope_next{}, u1{}, u2{};
  V diag1{}, off1{}, diag2{};
  for (int i = ev.last; i >= 2; --i) {
    const V ri = r[i], o1 = r1[i], o2 = r2[i];
    const V ui = ri * u[i] - o1 * u1 - o2 * u2;
    const V slope = (u1 - ui) * rs(i);
    const V vi = (slope_next - slope) * w(i + 1);
    S += vi * vi;
    slope_next = slope;
    u2 = u1;
    u1 = ui;
    if constexpr (with_band) {
      const V band_off1 = -o1 * diag1 - o2 * off1;
      const V band_off2 = -o1 * off1 - o2 * diag2;
      const V band_diag = ri - o1 * band_off1 - o2 * band_off2;
      r1[i] = band_off1;
      r2[i] = band_off2;
      r[i] = band_diag;
      diag2 = diag1;
      diag1 = band_diag;
      off1 = band_off1;
    }
  }
  const V slope = (u1 - u[1]) * rs(1);
  const V v2 = (slope_next - slope) * w(2);
  const V v1 = slope * w(1);
  S += v2 * v2 + v1 * v1;
  return S;
}

// band_trace for all lanes.
template <class V>
[[gnu::always_inline]] inline V lane_band_trace(const lane_evaluation<V>& ev) {
  const int last = ev.last;
  const V* const r = ev.r;
  const V* const r1 = ev.r1;
  const V* const r2 = ev.r2;
  V s1{}, s2{}, s0{};
  for (int i = 2; i <= last; ++i) {
    const double B = ev.qr(i) * ev.qr(i) + ev.qr1(i) * ev.qr1(i) + ev.qr2(i) * ev.qr2(i);
    const double C = ev.qr(i) * ev.qr1(i + 1) + ev.qr1(i) * ev.qr2(i + 1);
    const double D = i + 2 <= last ? ev.qr(i) * ev.qr2(i + 2) : 0.0;
    s1 += r1[i] * C;
    s2 += r2[i] * D;
    s0 += r[i] * B;
  }
  return 2.0 * (s1 + s2) + s0;
}

// score for all lanes: each lane's score into value[q]. The band of the
// inverse is formed for all lanes when one of them smooths lightly; the
// others do not read it. factored tells whether R, R1, R2 still hold the
// lanes' factors afterwards, and U their forward substitutions (no lane
// smoothed lightly).
template <class V>
[[gnu::always_inline]] inline void lane_score(const lane_evaluation<V>& ev, double* value, bool& factored) {
  constexpr int K = lane_count<V>;
  factored = false;
  const V trace_t = lane_factor_and_trace(ev);
  if (core::cancel_requested()) {
    for (int q = 0; q < K; ++q) value[q] = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const double interior_count = ev.N - 2;
  bool light[K];
  bool any_light = false;
  for (int q = 0; q < K; ++q) {
    light[q] = ev.d[q] == 0.0 || (ev.e[q] != 0.0 && !(ev.e[q] * trace_t[q] < 0.5 * interior_count));
    any_light = any_light || light[q];
  }
  V S, band{};
  if (any_light) {
    S = lane_back_substitution<true>(ev);
    band = lane_band_trace(ev);
  } else {
    S = lane_back_substitution<false>(ev);
    factored = true;
  }
  for (int q = 0; q < K; ++q) {
    const double T = light[q] ? band[q] : (interior_count - ev.e[q] * trace_t[q]) / ev.d[q];
    value[q] = ev.N * S[q] / (T * T);
  }
}

// The pass compiled for any processor, and for processors with AVX2 and
// fused multiply-add (one register to the four lanes, and broadcasts from
// registers), chosen at run time. No product is fused either way (the
// library is compiled without contraction).
void lane_score_plain(const lane_evaluation<four_lanes>& ev, double* value, bool& factored) {
  lane_score(ev, value, factored);
}
#if SPLINELIB_FMA_DISPATCH
[[gnu::flatten]] [[gnu::target("avx2,fma")]] void lane_score_avx(const lane_evaluation<four_lanes>& ev,
                                                                 double* value, bool& factored) {
  lane_score(ev, value, factored);
}
bool lanes_with_avx() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 && detail::has_fused_multiply_add();
}
#endif

// The elements of kMaxLanes doubles a pass fills: five interleaved vectors
// of N + 2 elements.
long lane_area_size(int N) { return 5L * (N + 2); }

// The scores of rho[0..count-1] (1 <= count <= kMaxLanes) in one pass, into
// value[0..count-1], with area (lane_area_size(N) elements) for their
// vectors; spare lanes repeat the last parameter. factored tells whether
// the area holds the lanes' factors and forward substitutions afterwards
// (lane_factor takes one out).
void lane_scores_of(int N, const double* rho, int count, const double* PPCOEF, const double* WK,
                    const double* SWK, four_lanes* area, double* value, bool& factored) {
  four_lanes d, e;
  for (int q = 0; q < kMaxLanes; ++q) {
    double dq, eq;
    matrix_weights(rho[std::min(q, count - 1)], dq, eq);
    d[q] = dq;
    e[q] = eq;
  }
  const work_vectors<const double> wv(WK, N);
  const long n = N + 2;
  const lane_evaluation<four_lanes> ev{N,
                                       N - 1,
                                       d,
                                       e,
                                       {PPCOEF, 4, N},
                                       {SWK, N},
                                       {SWK + N, N},
                                       {wv.t.p, wv.t.n},
                                       {wv.t1.p, wv.t1.n},
                                       area,
                                       area + n,
                                       area + 2 * n,
                                       area + 3 * n,
                                       area + 4 * n};
  double scores[kMaxLanes];
#if SPLINELIB_FMA_DISPATCH
  if (lanes_with_avx())
    lane_score_avx(ev, scores, factored);
  else
#endif
    lane_score_plain(ev, scores, factored);
  std::copy(scores, scores + count, value);
}

// The factor of lane q of a pass that kept it (in area) into R, R1, R2 of
// ev, and its forward substitution into U: what the sweep from the left
// of factor_and_solve leaves there, bit for bit, since the pass takes the
// same columns.
void lane_factor(const four_lanes* area, int N, int q, const evaluation& ev) {
  const long n = N + 2;
  const double* const lanes = reinterpret_cast<const double*>(area);
  auto at = [&](int vector, int k) { return lanes[(vector * n + k) * kMaxLanes + q]; };
  ev.u(0) = ev.u(1) = 0.0;
  for (int j = 2; j <= ev.last; ++j) {
    ev.r(j) = at(0, j);
    ev.r1(j) = at(1, j);
    ev.r2(j) = at(2, j);
    ev.u(j) = at(3, j);
  }
}

}  // namespace

double gcv_score(int N, double rho, const double* PPCOEF, double* WK, const double* SWK, double& d,
                 double& e) {
  matrix_weights(rho, d, e);
  return score_of(N, rho, PPCOEF, WK, SWK, vectors_of(work_vectors<double>(WK, N)));
}

// ----------------------------------------------- cv_spline_coefficients

void cv_spline_coefficients(int N, const double* BRKPT, double* PPCOEF, double* WK, double* SWK, double havg,
                            double d, double e) {
  const vec1<const double> x{BRKPT, N};
  const mat1<double> pp{PPCOEF, 4, N};
  const vec1<double> s{SWK, N};
  const vec1<const double> w{SWK + N, N};
  const work_vectors<double> wv(WK, N);
  const auto& [r, r1, r2, t, t1, u, v] = wv;

  // Smoothed values, and the half second derivatives in the caller's units.
  const double scale = e / (havg * havg);
  for (int i = 1; i <= N; ++i) {
    s(i) = pp(1, i) - d * w(i) * v(i);
    u(i) = scale * u(i);
  }
  for (int i = 1; i <= N - 1; ++i) {
    const double delta = x(i + 1) - x(i);
    const double k3 = (u(i + 1) - u(i)) / (delta * 3.0);
    pp(4, i) = k3;
    pp(2, i) = (s(i + 1) - s(i)) / delta - (delta * k3 + u(i)) * delta;
    pp(3, i) = u(i);
  }
}

// ------------------------------------------------------ parameter search

namespace {

// The search for the minimum of the score over rho, as a sequence of
// requests: rho() is the parameter whose score it wants next, take() gives
// it that score. It brackets the minimum by halving rho from 1 while the
// score falls, then doubling it while the score falls (reaching 1 + rho =
// 1 stops at the interpolating spline, 1 + rho = rho at the least-squares
// line), then narrows the bracket by golden sections until its relative
// width no longer registers in 1 + w^2, and ends with its midpoint. Scores
// are compared with < only, so a score that is not a number ends either
// bracket loop and sends the golden section to its upper part.
//
// What comes after a score depends on it only through one comparison
// (whether it is below the score it is compared with), so follow() can
// take the search down either outcome without the score: that is how the
// parameters that may be wanted next are known before their turn.
class parameter_search {
 public:
  bool done() const { return phase_ == phase::done; }
  double rho() const { return rho_; }
  detail::gcv_step step() const { return step_of[static_cast<int>(phase_)]; }

  // Whether what comes next depends on the score of rho(), and whether a
  // score below the one it is compared with mostly continues a bracket
  // loop (halving or doubling on).
  bool compares() const {
    switch (phase_) {
      case phase::second:
      case phase::halving:
      case phase::doubling:
      case phase::golden_second:
        return true;
      case phase::golden_lower:
      case phase::golden_upper:
        return narrowing;
      default:
        return false;
    }
  }
  bool goes_on_below() const { return phase_ == phase::halving || phase_ == phase::doubling; }

  // The drivers call take() on the calling thread, between two scores:
  // that is where a cancelled call ends its search (DC2SCV then posts the
  // cancellation).
  void take(double score) {
    advance(score, below(score));
    if (core::cancel_requested()) phase_ = phase::done;
  }
  void follow(bool below) { advance(std::numeric_limits<double>::quiet_NaN(), below); }

 private:
  enum class phase {
    first,
    second,
    halving,
    doubling,
    golden_first,
    golden_second,
    golden_lower,
    golden_upper,
    midpoint,
    done
  };
  static constexpr detail::gcv_step step_of[] = {
      detail::gcv_step::bracket,       detail::gcv_step::bracket,      detail::gcv_step::halve,
      detail::gcv_step::double_up,     detail::gcv_step::golden_open,  detail::gcv_step::golden_open,
      detail::gcv_step::golden_lower,  detail::gcv_step::golden_upper, detail::gcv_step::final_midpoint,
      detail::gcv_step::final_midpoint};

  // Whether the score of rho() is below the one the search compares it
  // with next (the comparisons that no phase makes give false).
  bool below(double score) const {
    switch (phase_) {
      case phase::second:
      case phase::halving:
      case phase::doubling:
        return score < Sb;
      case phase::golden_second:
      case phase::golden_upper:
        return S1 < score;
      case phase::golden_lower:
        return score < S2;
      default:
        return false;
    }
  }

  void advance(double score, bool below) {
    double d, e;
    matrix_weights(rho_, d, e);
    switch (phase_) {
      case phase::first:
        Sb = score;
        request(phase::second, ra);
        break;
      case phase::second:
      case phase::halving:
        Sa = score;
        if (!below) {
          rc = 2.0 * rb;
          request(phase::doubling, rc);
        } else if (d <= 0.0) {
          phase_ = phase::done;
        } else {
          rb = ra;
          Sb = Sa;
          ra = ra * 0.5;
          request(phase::halving, ra);
        }
        break;
      case phase::doubling:
        if (!below) {
          rhi = rc;
          q = (rhi - ra) / kGolden;
          x2 = ra + q;
          x1 = rhi - q;
          request(phase::golden_first, x1);
        } else if (e <= 0.0) {
          phase_ = phase::done;
        } else {
          Sb = score;
          rc = 2.0 * rc;
          request(phase::doubling, rc);
        }
        break;
      case phase::golden_first:
        S1 = score;
        request(phase::golden_second, x2);
        break;
      case phase::golden_second:
      case phase::golden_lower:
      case phase::golden_upper:
        (phase_ == phase::golden_lower ? S1 : S2) = score;
        if (phase_ != phase::golden_second && !narrowing) {
          ra = (ra + rhi) * 0.5;
          request(phase::midpoint, ra);
        } else {
          golden_section(below);
        }
        break;
      case phase::midpoint:
      case phase::done:
        phase_ = phase::done;
        break;
    }
  }

  // One golden section of [ra, rhi]: keep the lower part when S1 < S2.
  void golden_section(bool lower) {
    if (lower) {
      rhi = x2;
      x2 = x1;
      S2 = S1;
      q = q / kGolden;
      x1 = rhi - q;
      request(phase::golden_lower, x1);
    } else {
      ra = x1;
      x1 = x2;
      S1 = S2;
      q = q / kGolden;
      x2 = ra + q;
      request(phase::golden_upper, x2);
    }
    const double width = (rhi - ra) / (ra + rhi);
    narrowing = width > tol && 1.0 + width * width > 1.0;
  }

  void request(phase next, double rho) {
    phase_ = next;
    rho_ = rho;
  }

  phase phase_ = phase::first;
  double rho_ = 2.0;
  double tol = DMACH(4);
  double ra = 1.0, rb = 2.0, rc = 0.0, rhi = 0.0, q = 0.0, x1 = 0.0, x2 = 0.0;
  double Sa = 0.0, Sb = 0.0, S1 = 0.0, S2 = 0.0;
  bool narrowing = false;
};

// Runs the search one score after the other; the last evaluation leaves
// d, e, U and V for the coefficients, and its rho and score in last;
// factored tells whether it left its factor in R, R1, R2 of WK.
void sequential_search(parameter_search& search, int N, const double* PPCOEF, double* WK, const double* SWK,
                       double& d, double& e, cv_choice& last, bool& factored) {
  const score_vectors in_wk = vectors_of(work_vectors<double>(WK, N));
  while (!search.done()) {
    const double rho = search.rho();
    matrix_weights(rho, d, e);
    const double value = score_of(N, rho, PPCOEF, WK, SWK, in_wk, &factored);
    if (observer != nullptr) observer(search.step(), rho, value);
    last = {rho, value};
    search.take(value);
  }
}

// Whether passes of several lanes may run on threads threads for N points:
// their areas take at most kLaneMemory bytes, or two areas at most. Beyond
// that each thread scores one parameter at a time, in 5 (N + 2) doubles of
// its own: the scores of a pass cost the same memory as scores of their
// own, and spread over more cores they end sooner (a million points on
// four threads: four scores at once of 40 MB each, rather than two passes
// of 160 MB).
constexpr double kLaneMemory = 256.0 * 1024 * 1024;
bool lanes_fit(int threads, int N) {
  const double area = static_cast<double>(lane_area_size(N)) * sizeof(four_lanes);
  return threads <= 2 || threads * area <= kLaneMemory;
}

// At most this many passes run at once, one to a thread, and at most
// this many parameters are scored at once.
constexpr int kMaxThreads = kMaxSearchThreads;
constexpr int kMaxAhead = kMaxThreads * kMaxLanes;

// The parameters the search may want next, the likeliest first: the one
// it wants now, then those after either outcome of its comparisons, each
// path as likely as the product of its outcomes' chances (a bracket goes
// on halving or doubling much more often than it turns), up to count
// distinct ones.
int parameters_ahead(const parameter_search& search, int count, double* rho) {
  struct path {
    parameter_search state;
    double chance;
  };
  path open[2 * kMaxAhead];
  int paths = 0, found = 0;
  open[paths++] = {search, 1.0};
  while (paths > 0 && found < count) {
    int best = 0;
    for (int k = 1; k < paths; ++k)
      if (open[k].chance > open[best].chance) best = k;
    const path p = open[best];
    open[best] = open[--paths];
    if (p.state.done()) continue;
    bool known = false;
    for (int k = 0; k < found; ++k) known = known || rho[k] == p.state.rho();
    if (!known) rho[found++] = p.state.rho();
    if (!p.state.compares()) {
      open[paths] = p;
      open[paths++].state.follow(false);
      continue;
    }
    const double keep_on = p.state.goes_on_below() ? 0.9 : 0.5;
    for (const bool below : {true, false}) {
      if (paths == 2 * kMaxAhead) break;
      open[paths] = {p.state, p.chance * (below ? keep_on : 1.0 - keep_on)};
      open[paths++].state.follow(below);
    }
  }
  return found;
}

// Runs the search with passes of up to lanes parameters (1, or kMaxLanes
// side by side in the lanes of a register) on threads slots: slot 0 on the
// calling thread, the others on threads - 1 helper threads. For each step
// it lists the parameters the search may want next, the likeliest first,
// up to threads x lanes; slot s takes the s-th group of lanes of them. It
// posts the groups to the helpers and scores the first itself, the one
// with the parameter the search wants now; then it takes, in the order the
// search asks for them, the scores it finds among those posted, waiting
// for a helper that is at work on one and scoring a group itself that no
// helper has taken up yet (so a busy machine, where the helpers start
// late, costs little), and withdraws the rest. Each slot has its own R,
// R1, R2, U, V (interleaved for a pass of several lanes; a group of one
// is scored alone, the calling thread's in WK; the last evaluation, when
// it was one lane of a pass, is solved again in WK), and a score only
// reads the set-up, so the scores are bit for bit those of the sequential
// search. The helpers compute scores only: the error state, the observer
// and the search itself stay with the calling thread. The last
// evaluation's U and V end up in WK, its d and e in d and e, its rho and
// score in last_choice; factored tells whether its factor is in R, R1, R2
// of WK (with keep_factor, also when a helper scored it: the refinement
// wants it). Returns false, having done nothing, when the threads or their
// vectors cannot be had.
bool speculative_search(parameter_search& search, int threads, int lanes, int N, const double* PPCOEF,
                        double* WK, const double* SWK, bool keep_factor, double& d, double& e,
                        cv_choice& last_choice, bool& factored) {
  const long n = N + 2;
  // A slot's area, in elements of kMaxLanes doubles: a pass of lanes, or
  // the five vectors of one score.
  const long slot_size = lanes > 1 ? lane_area_size(N) : (5 * n + kMaxLanes - 1) / kMaxLanes;
  const int areas = lanes > 1 ? threads : threads - 1;
  // Mapped for huge pages when large: a million points take 160 MB a pass,
  // whose first touch in pages of 4 KiB costs a tenth of the pass.
  const detail::work_buffer<four_lanes> area(static_cast<std::size_t>(slot_size) * areas);
  if (!area) return false;
  auto area_of = [&](int s) { return area.get() + slot_size * (lanes > 1 ? s : s - 1); };
  score_vectors out[kMaxThreads];
  out[0] = vectors_of(work_vectors<double>(WK, N));
  for (int s = 1; s < threads; ++s) out[s] = vectors_in(reinterpret_cast<double*>(area_of(s)), N);

  // Parameter i is in slot i / lanes; group[s] parameters are in slot s.
  double rho[kMaxAhead], value[kMaxAhead];
  int group[kMaxThreads] = {};
  bool factored_in[kMaxThreads] = {};
  auto score_slot = [&](int s) {
    const int first = s * lanes;
    if (group[s] == 1)
      value[first] = score_of(N, rho[first], PPCOEF, WK, SWK, out[s], &factored_in[s]);
    else
      lane_scores_of(N, rho + first, group[s], PPCOEF, WK, SWK, area_of(s), value + first, factored_in[s]);
  };
  // The hand-off's destructor stops and joins the helpers, so the search
  // may be left at any point.
  detail::score_hand_off hand_off;
  if (!hand_off.start(threads, score_slot)) return false;

  // The score of parameter i: the slot's own, or scored here when no
  // helper has taken the slot up.
  auto score_in = [&](int i) {
    const int s = i / lanes;
    if (s != 0 && hand_off.take_back(s)) score_slot(s);
    return value[i];
  };

  int last = 0;  // the parameter of the last score the search took
  while (!search.done()) {
    const int count = parameters_ahead(search, threads * lanes, rho);
    const int slots = (count + lanes - 1) / lanes;
    for (int s = 0; s < threads; ++s) group[s] = std::clamp(count - s * lanes, 0, lanes);
    for (int s = 1; s < slots; ++s) hand_off.post(s);
    score_slot(0);
    for (bool found = true; found && !search.done();) {
      found = false;
      for (int i = 0; i < count && !found; ++i) {
        if (rho[i] != search.rho()) continue;
        const double score = score_in(i);
        if (observer != nullptr) observer(search.step(), rho[i], score);
        search.take(score);
        last = i;
        last_choice = {rho[i], score};
        found = true;
      }
    }
    // Withdraw what no helper has taken up; wait for what they have.
    for (int s = 1; s < slots; ++s) hand_off.withdraw(s);
  }
  hand_off.stop();

  matrix_weights(rho[last], d, e);
  const int s = last / lanes;
  factored = false;
  if (group[s] > 1) {
    // The pass kept no U and V: only the solve is wanted, not the score,
    // and when the pass kept the factor only its back substitution.
    const evaluation ev = evaluation_of(N, rho[last], PPCOEF, WK, SWK, out[0]);
    if (factored_in[s]) {
      lane_factor(area_of(s), N, last - s * lanes, ev);
      back_substitution<false>(ev);
    } else {
      factor_and_solve(ev);
    }
    factored = true;
  } else if (s != 0) {
    std::copy(out[s].u.p, out[s].u.p + n, out[0].u.p);
    std::copy(out[s].v.p, out[s].v.p + n, out[0].v.p);
    if (keep_factor && factored_in[s] && d != 0.0 && e != 0.0) {
      // For the refinement, which would otherwise factor M again.
      for (int j = 2; j <= N - 1; ++j) {
        out[0].r(j) = out[s].r(j);
        out[0].r1(j) = out[s].r1(j);
        out[0].r2(j) = out[s].r2(j);
      }
      factored = true;
    }
  } else {
    factored = factored_in[0];
  }
  return true;
}

}  // namespace

// ------------------------------------------ refinement of the residuals

namespace {

// Scaled spacings below this, that is intervals this much shorter than the
// mean spacing, call for the refinement below.
constexpr double kCloseSpacing = 0x1p-10;
constexpr int kRefinementSteps = 4;

// Whether some interval of the set-up in WK is that short.
bool close_abscissae(int N, const double* WK) {
  const vec0<const double> rs = work_vectors<const double>(WK, N).t;  // reciprocal scaled spacings
  for (int i = 1; i <= N - 1; ++i)
    if (rs(i) * kCloseSpacing > 1.0) return true;
  return false;
}

// One step of iterative refinement of the solution left by the last
// gcv_score call, for abscissae that come close together. The smoothed
// values y - d W V take V from differences of U over the scaled spacings,
// which cancel the more the heavier the smoothing; over an interval far
// shorter than the mean spacing their absolute error, small beside the
// values, swamps the difference of the two smoothed values and with it the
// slope of the spline there. The smoothed values s and U satisfy
// Q's = e T U exactly; the defect of that equation is solved for with the
// same matrix and the corrections, far smaller than U and V, are added;
// the factor of that matrix is made once (or taken from R, R1, R2 when
// factored says the last evaluation left it there).
//
// Each step is two sweeps over the points. The solution so far is kept
// apart (2 N doubles of its own; without them the solution stays as it
// is) and U, V of WK hold the latest correction. The sweep up adds the
// correction the last step accepted to the solution, forms the defect
// from it and runs the forward substitution (factoring M on the first step
// when its factor is not at hand); the sweep down is the back substitution
// with the size of the correction. Every value is the one that saving the
// solution, forming the defect, solving, measuring and adding in sweeps of
// their own would give: the same operations on the same operands.
void refine_residuals(int N, double rho, const double* PPCOEF, double* WK, double* SWK, double d, double e,
                      bool factored) {
  if (d == 0.0 || e == 0.0) return;  // interpolation or the straight line: nothing cancels
  const mat1<const double> pp{PPCOEF, 4, N};
  const vec1<const double> w{SWK + N, N};
  const work_vectors<double> wv(WK, N);
  const vec0<double> rs = wv.t, t1 = wv.t1, u = wv.u, v = wv.v;  // rs: reciprocal scaled spacings
  const vec0<double> r = wv.r, r1 = wv.r1, r2 = wv.r2;
  if (!close_abscissae(N, WK)) return;
  const detail::work_buffer<double> saved(2 * static_cast<std::size_t>(N));
  if (!saved) return;
  const vec1<double> u0{saved.get(), N};
  const vec1<double> v0{saved.get() + N, N};
  const int last = N - 1;
  const evaluation ev = evaluation_of(N, rho, PPCOEF, WK, SWK, vectors_of(wv));
  auto smoothed = [&](int i) { return pp(1, i) - d * w(i) * v0(i); };
  // Element i of the solution: taken as it stands on the first step, with
  // the accepted correction added on the later ones.
  bool pending = false;  // whether U, V hold a correction accepted but not yet added
  auto take = [&](int i) {
    if (pending) {
      u0(i) = u0(i) + u(i);
      v0(i) = v0(i) + v(i);
    } else {
      u0(i) = u(i);
      v0(i) = v(i);
    }
  };
  // Refine while the correction still shrinks, a few steps at most.
  double previous = std::numeric_limits<double>::infinity();
  for (int step = 1; step <= kRefinementSteps && !core::cancel_requested(); ++step) {
    // Up: the defect Q's - e T U, in the place of the slope differences of
    // the data (the right-hand side of the score's system), and L c = defect.
    take(1);
    if (N >= 2) take(2);
    u(0) = u(1) = 0.0;
    carried<double> fl;
    double l1prev = 0.0, l2prev = 0.0, l2prev2 = 0.0, uprev = 0.0, uprev2 = 0.0;
    for (int j = 2; j <= last; ++j) {
      take(j + 1);
      const double qs = (smoothed(j + 1) - smoothed(j)) * rs(j) - (smoothed(j) - smoothed(j - 1)) * rs(j - 1);
      const double tu = t1(j - 1) * u0(j - 1) + 2.0 * (t1(j - 1) + t1(j)) * u0(j) + t1(j) * u0(j + 1);
      const double defect = qs - e * tu;
      double m1, m2;
      if (factored) {
        m1 = r1(j);
        m2 = r2(j);
      } else {
        double rpivot;
        left_column(ev, fl, j, rpivot, m1, m2);
        r(j) = rpivot;
        r1(j) = m1;
        r2(j) = m2;
      }
      const double uj = defect - l1prev * uprev - l2prev2 * uprev2;
      u(j) = uj;
      uprev2 = uprev;
      uprev = uj;
      l2prev2 = l2prev;
      l1prev = m1;
      l2prev = m2;
    }
    factored = true;
    pending = false;
    // Down: the back substitution, its residual terms, and the largest
    // change the correction makes to a smoothed value.
    u(N) = u(N + 1) = 0.0;
    r(N) = r(N + 1) = 0.0;
    r1(N) = 0.0;
    double correction = 0.0;
    double slope_next = 0.0, u1 = 0.0, u2 = 0.0;
    for (int i = last; i >= 2; --i) {
      const double ui = r(i) * u(i) - r1(i) * u1 - r2(i) * u2;
      u(i) = ui;
      const double slope = (u1 - ui) * rs(i);
      const double vi = (slope_next - slope) * w(i + 1);
      v(i + 1) = vi;
      correction = std::fmax(correction, std::fabs(d * w(i + 1) * vi));
      slope_next = slope;
      u2 = u1;
      u1 = ui;
    }
    const double slope = (u(2) - u(1)) * rs(1);
    v(2) = (slope_next - slope) * w(2);
    v(1) = slope * w(1);
    correction = std::fmax(correction, std::fabs(d * w(2) * v(2)));
    correction = std::fmax(correction, std::fabs(d * w(1) * v(1)));
    if (!(correction < previous)) {
      // No better than the last step: keep that one.
      for (int i = 1; i <= N; ++i) {
        u(i) = u0(i);
        v(i) = v0(i);
      }
      return;
    }
    previous = correction;
    pending = true;
  }
  if (pending) {
    for (int i = 1; i <= N; ++i) {
      u(i) = u0(i) + u(i);
      v(i) = v0(i) + v(i);
    }
  }
}

}  // namespace

// --------------------------------------------------------------- DC2SCV

void DC2SCV(int NDATA, const double* XDATA, const double* YDATA, int /*IFLAG*/, double* BRKPT, double* PPCOEF,
            double* WK, double* SWK, int* IWK, cv_choice* choice) {
  error_context context("DC2SCV");
  const int N = NDATA;
  const vec1<const double> xdata{XDATA, N};
  const vec1<const double> ydata{YDATA, N};
  const vec1<double> brk{BRKPT, N};
  const mat1<double> pp{PPCOEF, 4, N};
  const vec1<int> perm{IWK, N};

  // Break points in increasing order, with their ordinates in row 1 of
  // PPCOEF; data that are already increasing are copied as they stand.
  int first = 0;
  for (int i = 1; i <= N - 1; ++i) {
    if (xdata(i) >= xdata(i + 1)) {
      first = i;
      break;
    }
  }
  if (first == 0) {
    vector_copy(N, XDATA, 1, BRKPT, 1);
    vector_copy(N, YDATA, 1, PPCOEF, 4);
  } else if (xdata(first) == xdata(first + 1)) {
    set_message_int(1, first);
    set_message_int(2, first + 1);
    set_message_double(1, xdata(first + 1));
    E1MES(4, 2, kDistinctMessage);
    return;
  } else {
    for (int j = 1; j <= N; ++j) perm(j) = j;
    DSVRGP(N, XDATA, BRKPT, IWK);
    if (N1RTY(1) >= kFatal) return;  // cancelled
    for (int j = 1; j <= N; ++j) pp(1, j) = ydata(perm(j));
    for (int j = 1; j <= N - 1; ++j) {
      if (brk(j) == brk(j + 1)) {
        set_message_int(1, perm(j));
        set_message_int(2, perm(j + 1));
        set_message_double(1, brk(j + 1));
        E1MES(4, 2, kDistinctMessage);
        return;
      }
    }
  }
  if (N > 0) vector_fill(N, 1.0, SWK + N, 1);
  if (detail::post_if_cancelled()) return;

  double havg = 0.0, wscale = 0.0;
  DC3SCV(N, BRKPT, PPCOEF, WK, SWK, havg, wscale);
  if (N1RTY(0) != 0 || detail::post_if_cancelled()) return;

  // The spline is made from the last evaluation: that one is the choice.
  parameter_search search;
  double d = 0.0, e = 0.0;
  const int threads = search_thread_count(N);
  cv_choice last;
  bool factored = false;  // whether R, R1, R2 of WK hold the last evaluation's factor
  const int lanes = score_lanes && lanes_fit(threads, N) ? kMaxLanes : 1;
  // The refinement of close abscissae wants the factor of the last
  // evaluation; a helper's is worth keeping for it.
  const bool refining = close_abscissae(N, WK);
  bool searched = lanes > 1 && speculative_search(search, threads, lanes, N, PPCOEF, WK, SWK, refining, d, e,
                                                  last, factored);
  if (!searched && threads > 1)
    searched = speculative_search(search, threads, 1, N, PPCOEF, WK, SWK, refining, d, e, last, factored);
  if (!searched) sequential_search(search, N, PPCOEF, WK, SWK, d, e, last, factored);
  if (detail::post_if_cancelled()) return;

  refine_residuals(N, last.rho, PPCOEF, WK, SWK, d, e, factored);
  if (detail::post_if_cancelled()) return;
  cv_spline_coefficients(N, BRKPT, PPCOEF, WK, SWK, havg, d, e);
  if (choice != nullptr) *choice = last;

  // Taylor form: value, first, second and third derivative; the last
  // column holds only the smoothed value at the last break point.
  for (int k = 1; k <= 4; ++k) pp(k, N) = 0.0;
  vector_copy(N, SWK, 1, PPCOEF, 4);
  vector_scale(N, 2.0, pp.at(3, 1), 4);
  vector_scale(N, 6.0, pp.at(4, 1), 4);
  for (int k = 2; k <= 4; ++k) pp(k, N) = 0.0;
}

}  // namespace splinelib
