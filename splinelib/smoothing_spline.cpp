// Natural cubic smoothing spline with the smoothing parameter chosen by
// generalized cross-validation: Reinsch's smoothing spline (1967) on
// abscissae scaled by their mean spacing, and the score of each trial
// parameter in linear time from a band factorization and the central band
// of its inverse (Hutchinson and de Hoog, 1985). The factorization is built
// from the rows of the difference operator by positive rank-one updates
// (Gill, Golub, Murray and Saunders, 1974) and the band of the inverse from
// Schur complements taken from both ends, which keeps the score accurate
// for close abscissae and heavy smoothing. A bracket by halving or doubling
// and a golden-section search need a few tens of scores. Equal weights
// only; the abscissae must be distinct.
#include "splinelib/smoothing_spline.hpp"

#include <cmath>
#include <type_traits>

#include "core/views.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/sort.hpp"

namespace splinelib {

using views::mat1;
using views::vec1;

namespace {

constexpr const char* kDistinctMessage =
    "Points in the data point abscissas array, XDATA, must be distinct, but XDATA(%(I1)) = XDATA(%(I2)) = "
    "%(D1).";

// The golden ratio as the search has always used it, to ten digits.
constexpr double kGolden = 1.618033989;

// A work vector indexed from 0 in the formulas: element k is p[k].
template <class T>
struct vec0 {
  T* p;
  int n;
  T& operator()(int k) const {
#ifdef SUITE_CHECK_BOUNDS
    if (k < 0 || k >= n) views::index_out_of_range(k, 0, n - 1);
#endif
    return p[k];
  }
};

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

detail::gcv_observer observer = nullptr;

}  // namespace

namespace detail {
gcv_observer set_gcv_observer(gcv_observer next) {
  gcv_observer previous = observer;
  observer = next;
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

// LDL' factorization of a window of three consecutive columns of M: pivots
// a1, a2, a3 and the multipliers l21, l31, l32 of the unit lower factor.
struct window {
  double a1, a2, a3, l21, l31, l32;
};

// Adds alpha z z' (alpha >= 0) to the factorized window without forming the
// sum: Gill, Golub, Murray and Saunders' method C1 for a positive rank-one
// update. Every pivot grows by a sum of squares and the row is reduced by
// the existing multipliers, so nothing of the size of the entries cancels.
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

// The same for a 2 x 2 block (pivots a1, a2, multiplier l21).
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

// Schur complement carried from one column to the next, factorized: pivots
// p1, p2 of the next two columns and their multiplier l.
struct carried {
  double p1 = 0.0, l = 0.0, p2 = 0.0;
};

// Two lanes of doubles: the sweeps from the left and from the right take
// the same steps on their own data, so they run side by side in the two
// lanes of one register, every lane rounding exactly as the scalar code.
typedef double lanes __attribute__((vector_size(16)));

// One column of a sweep away from the ends, where both following columns
// are unknowns: the interval piece with weight at on the columns (1, 1/2)
// plus delta on the second column, then the operator row (q, q1, q2) with
// weight d, added to the carried complement exactly as add_row does it.
// Returns the reciprocal pivot and the two multipliers of the column.
// V is double, or lanes for both sweeps at once.
template <class V>
struct carried_t {
  V p1, l, p2;
};

template <class V>
inline void column_step(carried_t<V>& c, V at, V delta, V d, V q, V q1, V q2, V& rpivot, V& m1, V& m2) {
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

inline void column_step(carried& c, double at, double delta, double d, double q, double q1, double q2,
                        double& rpivot, double& m1, double& m2) {
  carried_t<double> cv{c.p1, c.l, c.p2};
  column_step<double>(cv, at, delta, d, q, q1, q2, rpivot, m1, m2);
  c = {cv.p1, cv.l, cv.p2};
}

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
inline V block_term(const carried_t<V>& f, const carried_t<V>& g, V et, V t0, V t1, V tail) {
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

inline double block_term(const carried& f, const carried& g, double et, double t0, double t1, double tail) {
  return block_term<double>({f.p1, f.l, f.p2}, {g.p1, g.l, g.p2}, et, t0, t1, tail);
}

}  // namespace

double gcv_score(int N, double rho, const double* PPCOEF, double* WK, const double* SWK, double& d,
                 double& e) {
  const mat1<const double> pp{PPCOEF, 4, N};
  const vec1<const double> a{SWK, N};
  const vec1<const double> w{SWK + N, N};
  const work_vectors<double> wv(WK, N);
  const auto& [r, r1, r2, rs, t1, u, v] = wv;  // rs: reciprocal scaled spacings
  // The operator rows, from DC3SCV; zero outside the unknowns 2..N-1.
  auto qr = [&](int i) { return pp(2, i); };
  auto qr1 = [&](int i) { return i <= N - 1 ? pp(3, i) : 0.0; };
  auto qr2 = [&](int i) { return i <= N - 1 ? pp(4, i) : 0.0; };
  // T: diagonal 2 (t1_{i-1} + t1_i), off-diagonal t1_i.
  auto t = [&](int i) { return 2.0 * (t1(i - 1) + t1(i)); };
  const int last = N - 1;  // the last unknown

  // Weights of the two matrix terms; the limits are exact when 1 + rho
  // rounds to 1 (interpolation) or to rho (the straight line).
  const double c = rho + 1.0;
  d = (c == 1.0) ? 0.0 : rho / c;
  e = (c == rho) ? 0.0 : 1.0 / c;

  // One column of the sweep from the left, through the general window near
  // the ends: the pieces whose first column is j.
  auto left_column = [&](carried& s, int j, double& rpivot, double& m1, double& m2) {
    const bool has1 = j + 1 <= last, has2 = j + 2 <= last;
    if (j > 2 && has2) {
      column_step(s, 2.0 * e * t1(j), 1.5 * e * t1(j), d, qr(j), qr1(j + 1), qr2(j + 2), rpivot, m1, m2);
      return;
    }
    window f{s.p1, s.p2, 0.0, s.l, 0.0, 0.0};
    if (j == 2) {
      // The first interval and the first row of WQ reach column 2 only.
      f.a1 += 2.0 * e * t1(1);
      f.a1 += d * qr2(2) * qr2(2);
    }
    if (has1) f.a2 += 1.5 * e * t1(j);
    if (j == 2) add_row(f, d, qr1(2), has1 ? qr2(3) : 0.0, 0.0);
    add_row(f, 2.0 * e * t1(j), 1.0, has1 ? 0.5 : 0.0, 0.0);
    add_row(f, d, qr(j), has1 ? qr1(j + 1) : 0.0, has2 ? qr2(j + 2) : 0.0);
    s = {f.a2, f.l32, f.a3};
    rpivot = 1.0 / f.a1;
    m1 = f.l21;
    m2 = f.l31;
  };
  // The same from the right: the pieces whose last column is j, mirrored.
  auto right_column = [&](carried& s, int j) {
    const bool has1 = j - 1 >= 2, has2 = j - 2 >= 2;
    double unused0, unused1, unused2;
    if (j < last && has2) {
      column_step(s, 2.0 * e * t1(j - 1), 1.5 * e * t1(j - 1), d, qr2(j), qr1(j - 1), qr(j - 2), unused0,
                  unused1, unused2);
      return;
    }
    window f{s.p1, s.p2, 0.0, s.l, 0.0, 0.0};
    if (j == last) {
      // The last interval and the last row of WQ reach column N-1 only.
      f.a1 += 2.0 * e * t1(last);
      f.a1 += d * qr(last) * qr(last);
    }
    if (has1) f.a2 += 1.5 * e * t1(j - 1);
    if (j == last) add_row(f, d, qr1(last), has1 ? qr(last - 1) : 0.0, 0.0);
    add_row(f, 2.0 * e * t1(j - 1), 1.0, has1 ? 0.5 : 0.0, 0.0);
    add_row(f, d, qr2(j), has1 ? qr1(j - 1) : 0.0, has2 ? qr(j - 2) : 0.0);
    s = {f.a2, f.l32, f.a3};
  };
  // The contribution of block (j, j+1) of the inverse of M to the trace of
  // M^-1 T, from the left complement fl entering column j and the right
  // one gr entering column j+1 (pivot of j+1, multiplier to j, pivot of j)
  // and the pieces lying in the two columns.
  auto block = [&](int j, const carried& fl, const carried& gr) {
    if (j != 2 && j != N - 2) return block_term(fl, gr, e * t1(j), t1(j - 1), t1(j), 0.0);
    double b1 = fl.p1, bl = fl.l, b2 = fl.p2;
    if (j == 2) {
      // First interval and first row of WQ (column 2 alone), second row.
      add_row(b1, bl, b2, 2.0 * e * t1(1) + d * qr2(2) * qr2(2), 1.0, 0.0);
      add_row(b1, bl, b2, d, qr1(2), qr2(3));
    }
    double tail = 0.0;
    if (j == N - 2) {
      b2 += 2.0 * e * t1(last) + d * qr(last) * qr(last);
      add_row(b1, bl, b2, d, qr(last - 1), qr1(last));
      tail = t(last);
    }
    return block_term(carried{b1, bl, b2}, gr, e * t1(j), t1(j - 1), t1(j), tail);
  };

  // Both sweeps in one loop: step k takes column N-1-k from the right and
  // column 2+k from the left. A block (j, j+1) is summed by whichever sweep
  // reaches it second: the right sweep for 2j < N, with the left complement
  // kept on the way in V(j), V(N+1-j) and U(N+1-j) (slots the left sweep
  // and the residuals fill only later); the left sweep for 2j >= N, with the
  // right complement kept in R(j+1), R1(j+1), R2(j+1), which the factor of
  // column j+1 replaces only after its use.
  //
  // Away from the ends (1 <= k <= N-5) both sweeps take the interior column
  // step, and they take it together in the two lanes (left, right). There,
  // in the first half both sweeps keep their complements and in the second
  // half both sum an interior block, so those two stretches run without the
  // general window; the steps near the ends and the one or two in the middle
  // where one sweep keeps and the other sums go the general way. The
  // forward substitution runs along the left sweep with its last two values
  // in registers.
  u(0) = u(1) = 0.0;
  double trace_left = 0.0, trace_right = 0.0;
  carried fl, gr;
  double l1prev = 0.0, l2prev = 0.0, l2prev2 = 0.0;
  double uprev = 0.0, uprev2 = 0.0;  // u(jl-1), u(jl-2)
  const double e2 = 2.0 * e, e15 = 1.5 * e;
  const lanes dd = {d, d};
  // Both sweeps' interior column step at step k, jl = 2 + k, jr = N-1-k,
  // on the complements c (left, right); the left's factor goes to R, R1,
  // R2 and the forward substitution.
  auto paired_columns = [&](carried_t<lanes>& c, int jl, int jr) {
    const lanes tt = {t1(jl), t1(jr - 1)};
    const lanes at = e2 * tt, delta = e15 * tt;
    // All six columns are unknowns here: the rows straight from PPCOEF.
    const lanes q = {pp(2, jl), pp(4, jr)}, q1 = {pp(3, jl + 1), pp(3, jr - 1)},
                q2 = {pp(4, jl + 2), pp(2, jr - 2)};
    lanes rp, m1, m2;
    column_step<lanes>(c, at, delta, dd, q, q1, q2, rp, m1, m2);
    r(jl) = rp[0];
    r1(jl) = m1[0];
    r2(jl) = m2[0];
    const double uj = a(jl) - l1prev * uprev - l2prev2 * uprev2;
    u(jl) = uj;
    uprev2 = uprev;
    uprev = uj;
    l2prev2 = l2prev;
    l1prev = m1[0];
    l2prev = m2[0];
  };
  auto interior = [&](int k) { return k >= 1 && k <= N - 5; };
  // Both sweeps keep their complements: the right's for the left sweep's
  // blocks, the left's for the right sweep's.
  auto both_keep = [&](int k) { return interior(k) && 2 * (N - 2 - k) >= N && 2 * (2 + k) < N; };
  // Both sweeps sum an interior block: the right (N-2-k, N-1-k), the left
  // (2+k, 3+k).
  auto both_sum = [&](int k) {
    const int jb = N - 2 - k, jl = 2 + k;
    return interior(k) && 2 * jb < N && 2 * jl >= N && jb != 2 && jl != N - 2;
  };
  for (int k = 0; k <= N - 3;) {
    if (both_keep(k) || both_sum(k)) {
      carried_t<lanes> c{{fl.p1, gr.p1}, {fl.l, gr.l}, {fl.p2, gr.p2}};
      for (; k <= N - 3 && both_keep(k); ++k) {
        const int jr = last - k, jl = 2 + k;
        r(jr) = c.p1[1];
        r1(jr) = c.l[1];
        r2(jr) = c.p2[1];
        v(jl) = c.p1[0];
        v(N + 1 - jl) = c.l[0];
        u(N + 1 - jl) = c.p2[0];
        paired_columns(c, jl, jr);
      }
      lanes trace = {trace_left, trace_right};
      for (; k <= N - 3 && both_sum(k); ++k) {
        const int jr = last - k, jl = 2 + k, jb = jr - 1;
        const carried_t<lanes> f{{c.p1[0], v(jb)}, {c.l[0], v(N + 1 - jb)}, {c.p2[0], u(N + 1 - jb)}};
        const carried_t<lanes> g{{r(jl + 1), c.p1[1]}, {r1(jl + 1), c.l[1]}, {r2(jl + 1), c.p2[1]}};
        const lanes et = {e * t1(jl), e * t1(jb)}, t0 = {t1(jl - 1), t1(jb - 1)}, t1v = {t1(jl), t1(jb)};
        const lanes zero = {0.0, 0.0};
        trace += block_term<lanes>(f, g, et, t0, t1v, zero);
        paired_columns(c, jl, jr);
      }
      trace_left = trace[0];
      trace_right = trace[1];
      fl = {c.p1[0], c.l[0], c.p2[0]};
      gr = {c.p1[1], c.l[1], c.p2[1]};
      continue;
    }
    const int jr = last - k;
    const int jl = 2 + k;
    const int jb = jr - 1;  // the block the right sweep sums
    const bool right_keeps = 2 * (jr - 1) >= N, left_keeps = 2 * jl < N;
    if (right_keeps) {
      r(jr) = gr.p1;
      r1(jr) = gr.l;
      r2(jr) = gr.p2;
    } else if (jb >= 2) {
      trace_right += block(jb, carried{v(jb), v(N + 1 - jb), u(N + 1 - jb)}, gr);
    }
    right_column(gr, jr);

    if (!left_keeps) {
      if (jl <= N - 2) trace_left += block(jl, fl, carried{r(jl + 1), r1(jl + 1), r2(jl + 1)});
    } else {
      v(jl) = fl.p1;
      v(N + 1 - jl) = fl.l;
      u(N + 1 - jl) = fl.p2;
    }
    double rp, m1, m2;
    left_column(fl, jl, rp, m1, m2);
    r(jl) = rp;
    r1(jl) = m1;
    r2(jl) = m2;
    const double uj = a(jl) - l1prev * uprev - l2prev2 * uprev2;
    u(jl) = uj;
    uprev2 = uprev;
    uprev = uj;
    l2prev2 = l2prev;
    l1prev = m1;
    l2prev = m2;
    ++k;
  }
  double trace_t = trace_left + trace_right;
  if (N == 3) trace_t = r(2) * t(2);

  // Back substitution (u: half the scaled second derivatives, zero at both
  // ends) and the weighted residual terms v = W Q u from the slopes of u.
  // Where smoothing is light the trace is taken instead from the bands of
  // Q'W^2Q and the band of the inverse, which the classical recurrence gives
  // accurately there; it runs along.
  // (At the line limit e = 0 the trace is exactly N - 2; at the
  // interpolation limit d = 0 only the band sums can give it.)
  const double interior_count = N - 2;
  const bool light = d == 0.0 || (e != 0.0 && !(e * trace_t < 0.5 * interior_count));
  u(N) = u(N + 1) = 0.0;
  r(N) = r(N + 1) = 0.0;
  r1(N) = 0.0;
  double S = 0.0;
  double slope_next = 0.0;
  // u(i+1), u(i+2) and, along the band of the inverse, r(i+1), r1(i+1),
  // r(i+2) as last stored, carried in registers.
  double u1 = 0.0, u2 = 0.0;
  double b0 = 0.0, b1 = 0.0, b02 = 0.0;
  // One loop for each case, so that the test is not taken at every column.
  auto back_substitution = [&](auto with_band) {
    for (int i = last; i >= 2; --i) {
      const double ui = r(i) * u(i) - r1(i) * u1 - r2(i) * u2;
      u(i) = ui;
      const double slope = (u1 - ui) * rs(i);
      const double vi = (slope_next - slope) * w(i + 1);
      v(i + 1) = vi;
      S += vi * vi;
      slope_next = slope;
      u2 = u1;
      u1 = ui;
      if constexpr (decltype(with_band)::value) {
        const double o1 = r1(i);
        const double o2 = r2(i);
        const double n1 = -o1 * b0 - o2 * b1;
        const double n2 = -o1 * b1 - o2 * b02;
        const double n0 = r(i) - o1 * n1 - o2 * n2;
        r1(i) = n1;
        r2(i) = n2;
        r(i) = n0;
        b02 = b0;
        b0 = n0;
        b1 = n1;
      }
    }
  };
  if (light)
    back_substitution(std::true_type{});
  else
    back_substitution(std::false_type{});
  const double slope = (u(2) - u(1)) * rs(1);
  v(2) = (slope_next - slope) * w(2);
  v(1) = slope * w(1);
  S += v(2) * v(2) + v(1) * v(1);

  // Trace of M^-1 Q'W^2Q, that is of I - A over d. With heavy smoothing it
  // follows from d tr(M^-1 Q'W^2Q) + e tr(M^-1 T) = N - 2 without
  // cancellation; with light smoothing it is summed from the bands.
  double T = 0.0;
  if (!light) {
    T = (interior_count - e * trace_t) / d;
  } else {
    double s1 = 0.0, s2 = 0.0, s0 = 0.0;
    for (int i = 2; i <= last; ++i) {
      const double B = qr(i) * qr(i) + qr1(i) * qr1(i) + qr2(i) * qr2(i);
      const double C = qr(i) * qr1(i + 1) + qr1(i) * qr2(i + 1);
      const double D = i + 2 <= last ? qr(i) * qr2(i + 2) : 0.0;
      s1 += r1(i) * C;
      s2 += r2(i) * D;
      s0 += r(i) * B;
    }
    T = 2.0 * (s1 + s2) + s0;
  }
  return N * S / (T * T);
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

  const double tol = DMACH(4);
  double havg = 0.0, wscale = 0.0;
  DC3SCV(N, BRKPT, PPCOEF, WK, SWK, havg, wscale);
  if (N1RTY(0) != 0) return;

  // The spline is made from the last evaluation: that one is the choice.
  double d = 0.0, e = 0.0;
  cv_choice last;
  auto score = [&](double rho, detail::gcv_step step) {
    const double value = gcv_score(N, rho, PPCOEF, WK, SWK, d, e);
    if (observer != nullptr) observer(step, rho, value);
    last = {rho, value};
    return value;
  };

  // Bracket the minimum: halve rho while the score falls, then double it
  // while it falls. Reaching 1 + rho = 1 leaves the interpolating spline,
  // 1 + rho = rho the least-squares line. A score that is not a number
  // ends either loop.
  double ra = 1.0, rb = 2.0;
  double Sb = score(rb, detail::gcv_step::bracket);
  double Sa = score(ra, detail::gcv_step::bracket);
  bool limit = false;
  while (Sa < Sb) {
    if (d <= 0.0) {
      limit = true;
      break;
    }
    rb = ra;
    Sb = Sa;
    ra = ra * 0.5;
    Sa = score(ra, detail::gcv_step::halve);
  }
  if (!limit) {
    double rc = 2.0 * rb;
    double Sc = score(rc, detail::gcv_step::double_up);
    while (Sc < Sb) {
      if (e <= 0.0) {
        limit = true;
        break;
      }
      Sb = Sc;
      rc = 2.0 * rc;
      Sc = score(rc, detail::gcv_step::double_up);
    }
    if (!limit) {
      // Golden-section search on [ra, rhi] until the relative width of the
      // bracket no longer registers in 1 + w^2; then the midpoint.
      double rhi = rc;
      double q = (rhi - ra) / kGolden;
      double x2 = ra + q;
      double x1 = rhi - q;
      double S1 = score(x1, detail::gcv_step::golden_open);
      double S2 = score(x2, detail::gcv_step::golden_open);
      double width = 0.0;
      do {
        if (S1 < S2) {
          rhi = x2;
          x2 = x1;
          S2 = S1;
          q = q / kGolden;
          x1 = rhi - q;
          S1 = score(x1, detail::gcv_step::golden_lower);
        } else {
          ra = x1;
          x1 = x2;
          S1 = S2;
          q = q / kGolden;
          x2 = ra + q;
          S2 = score(x2, detail::gcv_step::golden_upper);
        }
        width = (rhi - ra) / (ra + rhi);
      } while (width > tol && 1.0 + width * width > 1.0);
      ra = (ra + rhi) * 0.5;
      score(ra, detail::gcv_step::final_midpoint);
    }
  }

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
