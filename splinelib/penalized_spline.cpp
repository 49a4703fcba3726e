// Weighted cubic smoothing spline for a given smoothing, its influence
// statistics and the posterior variance of the curve, and the choices of
// the smoothing built on them, all in Reinsch's form (1967: the values and
// second derivatives at the abscissae). Its pentadiagonal matrix is
// factorized by adding its positive semidefinite pieces as rank-one
// updates (Gill, Golub, Murray and Saunders 1974), the solution refined on
// a defect taken from differences of the smoothed values, and each
// leverage a ratio of positive numbers from the Schur complements taken
// from both ends (Sherman and Morrison's formula); the posterior covariance
// of the values and second derivatives of each interval follows from the
// same two-sided complements of the constrained posterior (the band of the
// inverse of Hutchinson and de Hoog 1985, for the interleaved unknowns).
// No term cancels another, which keeps every statistic accurate under heavy
// smoothing and for clustered abscissae. Linear in the number of points
// for each smoothing; the searches take a few tens of evaluations, most of
// them without what the trial does not need (the fitted values of a df
// search, the refinement of the grid's scores). For many points an
// evaluation runs on threads (the sweeps from both ends side by side, the
// leverages in pieces beside the refined solve) and a search takes two
// trials at once where neither depends on the other; the bits are those of
// one thread. On fewer knots than points, the B-spline form: the weighted
// observations reduced once to a banded triangle by Givens rotations
// (Lawson and Hanson's sequential accumulation), then per smoothing the
// rank-one factorization of the penalized normal matrix and the band of its
// inverse, in a multiple of the knots.
#include "splinelib/penalized_spline.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/cancellation.hpp"
#include "splinelib/bspline_eval.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"
#include "splinelib/penalized_spline_detail.hpp"
#include "splinelib/search_threads.hpp"
#include "splinelib/smoothing_spline.hpp"
#include "splinelib/sort.hpp"
#include "splinelib/spline_detail.hpp"

namespace splinelib {

namespace {

using vector = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The LDL' factorization of K consecutive columns (pivots a, unit lower
// multipliers l[r][c], r > c), to which alpha z z' (alpha >= 0) is added
// without forming the sum (Gill, Golub, Murray and Saunders, method C1).
template <int K>
struct window {
  double a[K] = {};
  double l[K][K] = {};

  [[gnu::always_inline]] void add(double alpha, const double* zin) {
    double z[K];
    for (int r = 0; r < K; ++r) z[r] = zin[r];
    for (int c = 0; c < K && alpha != 0.0; ++c) {
      if (z[c] == 0.0) continue;
      const double grown = a[c] + alpha * z[c] * z[c];
      const double beta = alpha * z[c] / grown;
      alpha = a[c] * alpha / grown;
      a[c] = grown;
      for (int r = c + 1; r < K; ++r) {
        z[r] -= z[c] * l[r][c];
        l[r][c] += beta * z[r];
      }
    }
  }

  // The complement of the last K - 1 columns moves to the first.
  void shift() {
    for (int c = 0; c < K - 1; ++c) {
      a[c] = a[c + 1];
      for (int r = c + 1; r < K - 1; ++r) l[r][c] = l[r + 1][c + 1];
      l[K - 1][c] = 0.0;
    }
    a[K - 1] = 0.0;
  }
};

// --------------------------------------------- the posterior covariance

// The posterior of the curve, in the values g and the second derivatives
// gamma at the abscissae (gamma zero at both ends): the density
// exp(-(g'Wg + lam gamma'R gamma) / 2) on the natural cubic splines, that is
// where Q'g = R gamma. The constraint enters as one more positive piece per
// interior abscissa, its weight some 1e40 times every other weight in its
// columns, so that the covariance is that of the constrained density to
// the working precision; the unknowns interleaved (g0, g1, gamma1, g2,
// gamma2, ..., g(n-1)) make the system a band of half-width 5. The
// covariance of the unknowns of interval k, J = (g_k, gamma_k, g_k+1,
// gamma_k+1), is the inverse of the Schur complement onto J: the complement
// entering J from the left, the pieces within J and the complement entering
// it from the right, a sum of positive semidefinite terms, each kept
// factorized. Per interval the factor of that complement is kept: its
// pivots a(0..3) and multipliers l10, l20, l30, l21, l31, l32.
constexpr int kBlock = 10;

class posterior_system {
 public:
  posterior_system(std::span<const double> t, std::span<const double> w, double lam)
      : n_(static_cast<int>(t.size())), N_(2 * n_ - 2), w_(w), lam_(lam) {
    h_.resize(at(n_ - 1));
    double hmax = 0.0, wmax = 0.0;
    for (int k = 0; k < n_ - 1; ++k) {
      h_[at(k)] = t[at(k + 1)] - t[at(k)];
      hmax = std::max(hmax, h_[at(k)]);
    }
    for (const double v : w) wmax = std::max(wmax, v);
    dominant_ = 1e40 * std::max({1.0, wmax, lam * hmax});
  }

  // The factors of the complements of the n - 1 intervals, kBlock each;
  // empty when the call was cancelled.
  vector blocks() const {
    vector left(at(kBlock * (n_ - 1))), right(at(kBlock * (n_ - 1)));
    {
      window<6> f;
      for (int c = 0; c < N_; ++c) {
        if (c % core::kCancellationPiece == 0 && core::cancel_requested()) return {};
        const int k = c == 0 ? 0 : ((c % 2 == 1) ? (c + 1) / 2 : -1);
        if (k >= 0 && k <= n_ - 2) keep(f, left.data() + kBlock * k);
        pieces_from(c, [&](const piece& p) { f.add(p.alpha, p.z); });
        f.shift();
      }
    }
    {
      window<6> f;
      for (int c = N_ - 1; c >= 0; --c) {
        if (c % core::kCancellationPiece == 0 && core::cancel_requested()) return {};
        const int k = c == N_ - 1 ? n_ - 2 : ((c % 2 == 0 && c >= 2) ? c / 2 - 1 : -1);
        if (k >= 0 && k <= n_ - 2) keep(f, right.data() + kBlock * k);
        pieces_to(c, [&](const piece& q) {
          double z[6] = {};
          for (int r = 0; r <= q.last - q.first; ++r) z[q.last - q.first - r] = q.z[r];
          f.add(q.alpha, z);
        });
        f.shift();
      }
    }
    vector out(at(kBlock * (n_ - 1)));
    for (int k = 0; k <= n_ - 2; ++k) {
      if (k % core::kCancellationPiece == 0 && core::cancel_requested()) return {};
      const int c0 = g(k), c1 = last_of(k), m = c1 - c0 + 1;
      window<4> f;
      // The complement from the left on J, from its factor.
      add_factor(f, left.data() + kBlock * k, m, false);
      for (int c = c0; c <= c1; ++c) {
        pieces_from(c, [&](const piece& p) {
          if (p.last > c1) return;
          double z[4] = {};
          for (int r = 0; r <= p.last - p.first; ++r) z[p.first - c0 + r] = p.z[r];
          f.add(p.alpha, z);
        });
      }
      add_factor(f, right.data() + kBlock * k, m, true);
      keep(f, out.data() + kBlock * k);
    }
    return out;
  }

  // The columns of g_i and gamma_i (interior i) among the unknowns.
  static int g(int i) { return i == 0 ? 0 : 2 * i - 1; }
  static int gamma(int i) { return 2 * i; }
  int last_of(int k) const { return interior(k + 1) ? gamma(k + 1) : g(k + 1); }
  bool interior(int i) const { return i >= 1 && i <= n_ - 2; }

 private:
  struct piece {
    int first, last;
    double alpha;
    double z[6];
  };

  // The pieces, made when wanted: the point's weight on g_i; the curvature
  // of interval k (lam h/6 [2 1; 1 2] on gamma_k, gamma_k+1, the interior
  // ones); the constraint (Q'g - R gamma)(j) with its dominant weight.
  piece point(int i) const { return {g(i), g(i), w_[at(i)], {1.0}}; }
  template <class F>
  void interval(int k, F&& f) const {
    if (lam_ == 0.0) return;
    const bool lo = interior(k), hi = interior(k + 1);
    const double hk = h_[at(k)];
    if (lo && hi) {
      f(piece{gamma(k), gamma(k + 1), lam_ * hk / 3.0, {1.0, 0.0, 0.5}});
      f(piece{gamma(k), gamma(k + 1), lam_ * hk / 4.0, {0.0, 0.0, 1.0}});
    } else if (lo || hi) {
      const int c = gamma(lo ? k : k + 1);
      f(piece{c, c, lam_ * hk / 3.0, {1.0}});
    }
  }
  piece constraint(int j) const {
    const double h0 = h_[at(j - 1)], h1 = h_[at(j)];
    piece p{g(j - 1), last_of(j), 0.0, {}};
    auto put = [&](int column, double v) { p.z[column - p.first] = v; };
    put(g(j - 1), 1.0 / h0);
    if (interior(j - 1)) put(gamma(j - 1), -h0 / 6.0);
    put(g(j), -(1.0 / h0 + 1.0 / h1));
    put(gamma(j), -(h0 + h1) / 3.0);
    put(g(j + 1), 1.0 / h1);
    if (interior(j + 1)) put(gamma(j + 1), -h1 / 6.0);
    double norm = 0.0;
    for (const double v : p.z) norm += v * v;
    p.alpha = dominant_ / norm;
    return p;
  }
  // The pieces whose first (last) column is c, each once, the constraint
  // after the others: a dominant piece added before the small ones of its
  // column leaves less of them in clustered abscissae.
  template <class F>
  void pieces_from(int c, F&& f) const {
    if (c == 0 || c % 2 == 1) {
      const int i = c == 0 ? 0 : (c + 1) / 2;
      f(point(i));
      if (interior(i + 1)) f(constraint(i + 1));
    } else {
      const int k = c / 2;
      if (k == 1) interval(0, f);
      interval(k, f);
    }
  }
  template <class F>
  void pieces_to(int c, F&& f) const {
    if (c == 0 || c % 2 == 1) {
      const int i = c == 0 ? 0 : (c + 1) / 2;
      f(point(i));
      if (i == n_ - 1 && interior(n_ - 2)) f(constraint(n_ - 2));
    } else {
      const int k = c / 2;
      if (k == n_ - 2) interval(n_ - 2, f);
      if (k == 1) interval(0, f);
      if (interior(k - 1)) interval(k - 1, f);
      if (interior(k - 1)) f(constraint(k - 1));
    }
  }

  // The first four columns of a window's factor.
  template <int K>
  static void keep(const window<K>& f, double* out) {
    out[0] = f.a[0], out[1] = f.a[1], out[2] = f.a[2], out[3] = f.a[3];
    out[4] = f.l[1][0], out[5] = f.l[2][0], out[6] = f.l[3][0], out[7] = f.l[2][1], out[8] = f.l[3][1];
    out[9] = f.l[3][2];
  }

  // Adds the matrix of a kept factor, d_r times the outer product of the
  // r-th column of its unit lower factor, to the first m columns of f (in
  // reverse order for a factor kept by the sweep from the right).
  static void add_factor(window<4>& f, const double* kept, int m, bool reversed) {
    const double L[4][4] = {{1.0, 0.0, 0.0, 0.0},
                            {kept[4], 1.0, 0.0, 0.0},
                            {kept[5], kept[7], 1.0, 0.0},
                            {kept[6], kept[8], kept[9], 1.0}};
    for (int r = 0; r < m; ++r) {
      double z[4] = {};
      for (int s = r; s < m; ++s) z[reversed ? m - 1 - s : s] = L[s][r];
      f.add(kept[r], z);
    }
  }

  int n_, N_;
  std::span<const double> w_;
  double lam_, dominant_ = 1.0;
  vector h_;
};

// The abscissae scaled to unit mean spacing from the first, and the
// weights' sum and mean, by which the smoothing of the scaled problem is
// lam / (wmean havg^3).
class scaling {
 public:
  scaling(std::span<const double> x, std::span<const double> w) : n_(static_cast<int>(x.size())) {
    havg_ = (x.back() - x.front()) / (n_ - 1);
    wsum_ = std::accumulate(w.begin(), w.end(), 0.0);
    wmean_ = wsum_ / n_;
    t_.resize(at(n_));
    for (int i = 0; i < n_; ++i) t_[at(i)] = (x[at(i)] - x.front()) / havg_;
    t_[at(n_ - 1)] = static_cast<double>(n_ - 1);
  }
  double havg() const { return havg_; }
  double wmean() const { return wmean_; }
  double wsum() const { return wsum_; }
  const vector& scaled() const { return t_; }
  // (One factor at a time, so that no intermediate power overflows.)
  double scaled_lam(double lam) const { return lam / wmean_ / havg_ / havg_ / havg_; }
  double caller_lam(double lam_scaled) const { return lam_scaled * wmean_ * havg_ * havg_ * havg_; }

 private:
  int n_;
  double havg_, wsum_, wmean_;
  vector t_;
};

// ------------------------------------------------------ Reinsch's form

// The fit and its leverages in Reinsch's form: the second derivatives
// gamma at the interior abscissae solve
//   (R + lam Q'W^-1 Q) gamma = Q'y,  g = y - lam W^-1 Q gamma,
// R the Gram matrix of the second derivatives and Q the second difference
// operator. The matrix is the sum of one piece per interval and one per
// point (lam / w_i q_i q_i', q_i row i of Q), factorized as rank-one
// updates; the solution is refined on the defect Q'g - R gamma computed
// from differences of the smoothed values, as DC2SCV refines its own, so
// that abscissae far closer together than their mean spacing keep the
// slopes and curvature of the curve. The leverage of point i is
// 1 / (1 + lam / w_i c_i), c_i = q_i' S_i^-1 q_i and S_i the Schur complement
// of the matrix without the piece of point i onto the (at most three)
// unknowns q_i reaches: the complements entering them from the left and
// from the right and the pieces between, a sum of positive semidefinite
// terms (Sherman and Morrison's formula keeps the leverage a ratio of
// positive numbers, however small it is).
//
// A search needs less than the fit at most of its trials: the degrees of
// freedom need only the leverages, and a first look at the scores the
// fitted values as one solve gives them, without the refinement.
enum class evaluation_need {
  trace,   // the leverages and df (rss and the scores NaN)
  scores,  // also the fitted values and the scores, unrefined
  fit      // everything, the fitted values refined
};

struct reinsch_evaluation {
  double lam_scaled = kNaN;
  vector gamma, V, fitted, leverage;
  // 1 - leverage, from the same ratio without the cancellation near 1.
  vector spared;
  // The factor, and the complements entering each unknown from the left
  // and from the right (pivots a0, a1 and multiplier l10).
  vector pivot, l1, l2, left, right;
  // Work of the refinement: lam wmean / w, and the corrections.
  vector shrink, dgamma, dV;
  double df = kNaN, rss = kNaN, gcv = kNaN, cv = kNaN;
};

class reinsch_system {
 public:
  // t: the scaled abscissae; y, w the (merged) points with the caller's
  // weights, w divided by wmean in the matrix.
  reinsch_system(std::span<const double> t, std::span<const double> y, std::span<const double> w,
                 double wmean)
      : n_(static_cast<int>(t.size())), m_(n_ - 2), y_(y), w_(w), wmean_(wmean) {
    wsum_ = std::accumulate(w.begin(), w.end(), 0.0);
    h_.resize(at(n_ - 1));
    rh_.resize(at(n_ - 1));
    for (int k = 0; k < n_ - 1; ++k) {
      h_[at(k)] = t[at(k + 1)] - t[at(k)];
      rh_[at(k)] = 1.0 / h_[at(k)];
    }
    threads_ = n_ < kThreadedPoints ? 1 : std::max(1, search_thread_count(n_));
  }

  int size() const { return n_; }

  // What `need` asks for at lam_scaled (NaN when the call was cancelled on
  // the way). The sweeps from both ends run side by side and the leverages
  // in pieces on threads for many points; each value is computed alone and
  // the sums taken in order, so that the bits do not depend on the threads.
  void evaluate(double lam_scaled, reinsch_evaluation& e, evaluation_need need = evaluation_need::fit) const {
    prepare(e, need);
    evaluate_on(threads_, lam_scaled, e, need);
  }

  // Two evaluations at once, each on half the threads, where there are at
  // least four (else one after the other): the trials of a search that do
  // not depend on each other.
  void evaluate_pair(double lam0, reinsch_evaluation& e0, double lam1, reinsch_evaluation& e1,
                     evaluation_need need) const {
    if (threads_ < 4) {
      evaluate(lam0, e0, need);
      if (!core::cancel_requested()) evaluate(lam1, e1, need);
      return;
    }
    prepare(e0, need);
    prepare(e1, need);
    in_parallel(2, [&](int slot) {
      if (slot == 0)
        evaluate_on(threads_ / 2, lam0, e0, need);
      else
        evaluate_on(threads_ - threads_ / 2, lam1, e1, need);
    });
  }

  // The curve's Taylor coefficients on the caller's abscissae (4 per
  // piece), from an evaluation.
  vector curve(const reinsch_evaluation& e, double havg) const {
    vector coef(at(4 * (n_ - 1)));
    const double s1 = 1.0 / havg, s2 = s1 / havg, s3 = s2 / havg;
    const vector& g = e.fitted;
    const vector& gamma = e.gamma;
    for (int k = 0; k < n_ - 1; ++k) {
      const double hk = h_[at(k)];
      coef[at(4 * k)] = g[at(k)];
      coef[at(4 * k + 1)] =
          ((g[at(k + 1)] - g[at(k)]) * rh_[at(k)] - hk * (2.0 * gamma[at(k)] + gamma[at(k + 1)]) / 6.0) * s1;
      coef[at(4 * k + 2)] = gamma[at(k)] * s2;
      coef[at(4 * k + 3)] = (gamma[at(k + 1)] - gamma[at(k)]) * rh_[at(k)] * s3;
    }
    return coef;
  }

 private:
  // The storage of an evaluation, taken on the calling thread (the threads
  // of an evaluation allocate nothing).
  void prepare(reinsch_evaluation& e, evaluation_need need) const {
    e.pivot.resize(at(m_));
    e.l1.resize(at(m_));
    e.l2.resize(at(m_));
    e.left.resize(at(3 * m_));
    e.right.resize(at(3 * m_));
    e.leverage.resize(at(n_));
    e.spared.resize(at(n_));
    if (need == evaluation_need::trace) return;
    for (vector* v : {&e.gamma, &e.V, &e.fitted, &e.shrink}) v->resize(at(n_));
    if (need == evaluation_need::fit) {
      e.dgamma.resize(at(n_));
      e.dV.resize(at(n_));
    }
  }

  void evaluate_on(int threads, double lam_scaled, reinsch_evaluation& e, evaluation_need need) const {
    e.lam_scaled = lam_scaled;
    e.df = e.rss = e.gcv = e.cv = kNaN;
    // The multipliers beyond the last columns stay zero.
    if (m_ >= 1) e.l1[at(m_ - 1)] = 0.0;
    if (m_ >= 2) e.l2[at(m_ - 2)] = 0.0;
    if (m_ >= 1) e.l2[at(m_ - 1)] = 0.0;
    if (threads > 1) {
      in_parallel(2, [&](int slot) {
        if (slot == 0)
          factor(lam_scaled, e);
        else
          right_sweep(lam_scaled, e);
      });
    } else {
      factor(lam_scaled, e);
      if (core::cancel_requested()) return;
      right_sweep(lam_scaled, e);
    }
    if (core::cancel_requested()) return;
    // The leverages in pieces, one to a thread; the refined solve, which
    // takes about as long as all of them and needs only the factor, on the
    // calling thread beside them.
    const bool solve = need != evaluation_need::trace, refine = need == evaluation_need::fit;
    const bool beside = solve && refine && threads > 1;
    const int pieces = beside ? threads - 1 : threads;
    in_parallel(threads, [&](int slot) {
      if (beside && slot == 0) {
        solve_and_refine(e, kRefinements);
        return;
      }
      const int piece = beside ? slot - 1 : slot;
      const int begin = static_cast<int>(static_cast<long long>(n_) * piece / pieces);
      const int end = static_cast<int>(static_cast<long long>(n_) * (piece + 1) / pieces);
      leverages(lam_scaled, e, begin, end);
    });
    if (core::cancel_requested()) return;
    double df = 0.0;
    for (int i = 0; i < n_; ++i) df += e.leverage[at(i)];
    e.df = df;
    if (!solve) return;
    if (!beside) solve_and_refine(e, refine ? kRefinements : 0);
    if (core::cancel_requested()) return;
    double rss = 0.0, cv = 0.0;
    for (int i = 0; i < n_; ++i) {
      const double res = y_[at(i)] - e.fitted[at(i)];
      rss += w_[at(i)] * res * res;
      const double loo = res / e.spared[at(i)];
      cv += w_[at(i)] * loo * loo;
    }
    e.rss = rss;
    const double shrink = 1.0 - df / n_;
    e.gcv = (rss / wsum_) / (shrink * shrink);
    e.cv = cv / wsum_;
  }

  // A piece alpha z z' on the unknown columns first..last (z from first);
  // alpha is scale times lam for the points (row >= 0).
  struct piece {
    int first, last, row;
    double scale;
    double z[3];
  };
  bool unknown(int j) const { return j >= 1 && j <= m_; }
  static double alpha_of(const piece& p, double lam) { return p.row >= 0 ? lam * p.scale : p.scale; }

  // The pieces, made when wanted: of interval k (h/6 [2 1; 1 2] on
  // gamma(k), gamma(k+1), the unknowns only: h/3 (1, 1/2)(1, 1/2)' + h/4
  // (0, 1)(0, 1)'), and of point i (lam / w_i times row i of Q on gamma(i-1),
  // gamma(i), gamma(i+1), the unknowns only; unknown j is column j - 1).
  template <class F>
  void interval_pieces(int k, F&& f) const {
    const bool lo = unknown(k), hi = unknown(k + 1);
    const double hk = h_[at(k)];
    if (lo && hi) {
      f(piece{k - 1, k, -1, hk / 3.0, {1.0, 0.5, 0.0}});
      f(piece{k - 1, k, -1, hk / 4.0, {0.0, 1.0, 0.0}});
    } else if (lo || hi) {
      const int j = (lo ? k : k + 1) - 1;
      f(piece{j, j, -1, hk / 3.0, {1.0, 0.0, 0.0}});
    }
  }
  piece point_piece(int i) const {
    double q[3] = {i >= 1 ? rh_[at(i - 1)] : 0.0, 0.0, i <= n_ - 2 ? rh_[at(i)] : 0.0};
    q[1] = -(q[0] + q[2]);
    piece p{std::max(i - 2, 0), std::min(i, m_ - 1), i, wmean_ / w_[at(i)], {0.0, 0.0, 0.0}};
    for (int c = 0; c < 3; ++c) {
      const int j = i - 1 + c;
      if (unknown(j)) p.z[j - 1 - p.first] = q[c];
    }
    return p;
  }
  // The pieces whose first (last) unknown is j, each once.
  template <class F>
  void pieces_from(int j, F&& f) const {
    if (j == 0) {
      interval_pieces(0, f);
      f(point_piece(0));
      f(point_piece(1));
    }
    if (j + 1 <= n_ - 3) interval_pieces(j + 1, f);
    if (j + 2 <= n_ - 1) f(point_piece(j + 2));
    if (j == m_ - 1) interval_pieces(n_ - 2, f);
  }
  template <class F>
  void pieces_to(int j, F&& f) const {
    if (j == m_ - 1) {
      interval_pieces(n_ - 2, f);
      f(point_piece(n_ - 1));
      f(point_piece(n_ - 2));
      f(point_piece(n_ - 3));
    } else {
      f(point_piece(j));
    }
    if (j >= 1 && j <= n_ - 3) interval_pieces(j, f);
    if (j == 0) interval_pieces(0, f);
  }

  // The columns j with 1 <= j <= m - 3 take the pieces of pieces_from(j)
  // written out: interval j + 1 on j, j + 1 and point j + 2 on j .. j + 2,
  // the same updates in the same order.
  void factor(double lam, reinsch_evaluation& e) const {
    window<3> f;
    for (int j = 0; j < m_; ++j) {
      if (j % core::kCancellationPiece == 0 && core::cancel_requested()) return;
      e.left[at(3 * j)] = f.a[0], e.left[at(3 * j + 1)] = f.a[1], e.left[at(3 * j + 2)] = f.l[1][0];
      if (j >= 1 && j <= m_ - 3) {
        const double hk = h_[at(j + 1)];
        const double third[3] = {1.0, 0.5, 0.0}, quarter[3] = {0.0, 1.0, 0.0};
        f.add(hk / 3.0, third);
        f.add(hk / 4.0, quarter);
        const double q0 = rh_[at(j + 1)], q2 = rh_[at(j + 2)];
        const double row[3] = {q0, -(q0 + q2), q2};
        f.add(lam * (wmean_ / w_[at(j + 2)]), row);
      } else {
        pieces_from(j, [&](const piece& p) { f.add(alpha_of(p, lam), p.z); });
      }
      e.pivot[at(j)] = f.a[0];
      if (j + 1 < m_) e.l1[at(j)] = f.l[1][0];
      if (j + 2 < m_) e.l2[at(j)] = f.l[2][0];
      f.shift();
    }
  }

  // The same from the right (slot c: column j - c), the complements only;
  // the columns 2 <= j <= m - 2 take point j on j - 2 .. j and interval j
  // on j - 1, j written out.
  void right_sweep(double lam, reinsch_evaluation& e) const {
    window<3> f;
    for (int j = m_ - 1; j >= 0; --j) {
      if (j % core::kCancellationPiece == 0 && core::cancel_requested()) return;
      e.right[at(3 * j)] = f.a[0], e.right[at(3 * j + 1)] = f.a[1], e.right[at(3 * j + 2)] = f.l[1][0];
      if (j >= 2 && j <= m_ - 2) {
        const double q0 = rh_[at(j - 1)], q2 = rh_[at(j)];
        const double row[3] = {q2, -(q0 + q2), q0};
        f.add(lam * (wmean_ / w_[at(j)]), row);
        const double hk = h_[at(j)];
        const double third[3] = {0.5, 1.0, 0.0}, quarter[3] = {1.0, 0.0, 0.0};
        f.add(hk / 3.0, third);
        f.add(hk / 4.0, quarter);
      } else {
        pieces_to(j, [&](const piece& p) {
          double z[3] = {0.0, 0.0, 0.0};
          for (int c = 0; c <= p.last - p.first; ++c) z[p.last - p.first - c] = p.z[c];
          f.add(alpha_of(p, lam), z);
        });
      }
      f.shift();
    }
  }

  // Solves with the factor in place, v(0 .. m - 1); the division by the
  // pivots is taken as the forward substitution goes, from the values it
  // carries undivided.
  void solve(const reinsch_evaluation& e, double* v) const {
    const double *l1 = e.l1.data(), *l2 = e.l2.data(), *pivot = e.pivot.data();
    double before = 0.0, last = v[0];
    v[0] = last / pivot[0];
    if (m_ >= 2) {
      const double u = v[1] - (l1[0] * last + 0.0);
      v[1] = u / pivot[1];
      before = last, last = u;
    }
    for (int j = 2; j < m_; ++j) {
      const double u = v[j] - (l1[j - 1] * last + l2[j - 2] * before);
      v[j] = u / pivot[j];
      before = last, last = u;
    }
    if (m_ >= 2) v[m_ - 2] -= l1[m_ - 2] * v[m_ - 1] + 0.0;
    for (int j = m_ - 3; j >= 0; --j) v[j] -= l1[j] * v[j + 1] + l2[j] * v[j + 2];
  }

  // out := Q c (c on all n abscissae, zero at the ends), and, with the
  // fitted values wanted, g := y - lam W^-1 out.
  void residual_terms(const double* c, double* out, const double* shrink, double* g) const {
    double slope_before = 0.0;
    for (int i = 0; i < n_; ++i) {
      const double slope = i <= n_ - 2 ? (c[i + 1] - c[i]) * rh_[at(i)] : 0.0;
      out[i] = slope - slope_before;
      slope_before = slope;
      if (g != nullptr) g[i] = y_[at(i)] - shrink[i] * out[i];
    }
  }

  // The fitted values, with at most `refinements` steps of refinement:
  // gamma and the smoothed values from the factor, then corrections solved
  // for the defect Q'g - R gamma while they still shrink.
  void solve_and_refine(reinsch_evaluation& e, int refinements) const {
    const double lam = e.lam_scaled;
    double* gamma = e.gamma.data();
    double* g = e.fitted.data();
    double* shrink = e.shrink.data();
    for (int i = 0; i < n_; ++i) shrink[i] = lam * wmean_ / w_[at(i)];
    gamma[0] = gamma[n_ - 1] = 0.0;
    for (int j = 0; j < m_; ++j) {
      gamma[j + 1] =
          (y_[at(j + 2)] - y_[at(j + 1)]) * rh_[at(j + 1)] - (y_[at(j + 1)] - y_[at(j)]) * rh_[at(j)];
    }
    solve(e, gamma + 1);
    residual_terms(gamma, e.V.data(), shrink, g);
    if (refinements == 0 || lam == 0.0) return;
    // Refine while the correction still shrinks, a few steps at most.
    double previous = std::numeric_limits<double>::infinity();
    double *dgamma = e.dgamma.data(), *dV = e.dV.data(), *V = e.V.data();
    dgamma[0] = dgamma[n_ - 1] = 0.0;
    for (int step = 0; step < refinements; ++step) {
      for (int j = 1; j <= m_; ++j) {
        const double qg = (g[j + 1] - g[j]) * rh_[at(j)] - (g[j] - g[j - 1]) * rh_[at(j - 1)];
        const double rg = (h_[at(j - 1)] * gamma[j - 1] + 2.0 * (h_[at(j - 1)] + h_[at(j)]) * gamma[j] +
                           h_[at(j)] * gamma[j + 1]) /
                          6.0;
        dgamma[j] = qg - rg;
      }
      solve(e, dgamma + 1);
      residual_terms(dgamma, dV, shrink, nullptr);
      double correction = 0.0;
      for (int i = 0; i < n_; ++i) correction = std::max(correction, std::fabs(shrink[i] * dV[i]));
      if (!(correction < previous)) break;
      previous = correction;
      for (int i = 0; i < n_; ++i) {
        gamma[i] += dgamma[i];
        V[i] += dV[i];
        g[i] = y_[at(i)] - shrink[i] * V[i];
      }
      if (correction == 0.0) break;
    }
  }

  // The leverages of the points begin .. end - 1. The points 3 <= i <= n - 4
  // take the updates of the general loop written out: the complement from
  // the left on i - 2, i - 1, the pieces of intervals i - 1 and i, the
  // complement from the right on i - 1, i, in the same order.
  void leverages(double lam, reinsch_evaluation& e, int begin, int end) const {
    for (int i = begin; i < end; ++i) {
      if ((i - begin) % core::kCancellationPiece == 0 && core::cancel_requested()) return;
      if (i >= 3 && i <= n_ - 4) {
        const double alpha = lam * (wmean_ / w_[at(i)]);
        if (alpha == 0.0) {
          e.leverage[at(i)] = 1.0;
          e.spared[at(i)] = 0.0;
          continue;
        }
        window<3> f;
        const double* lc = e.left.data() + 3 * (i - 2);
        const double lt0[3] = {1.0, lc[2], 0.0}, lt1[3] = {0.0, 1.0, 0.0};
        f.add(lc[0], lt0);
        f.add(lc[1], lt1);
        const double h0 = h_[at(i - 1)], h1 = h_[at(i)];
        const double p0[3] = {1.0, 0.5, 0.0}, p1[3] = {0.0, 1.0, 0.0};
        const double p2[3] = {0.0, 1.0, 0.5}, p3[3] = {0.0, 0.0, 1.0};
        f.add(h0 / 3.0, p0);
        f.add(h0 / 4.0, p1);
        f.add(h1 / 3.0, p2);
        f.add(h1 / 4.0, p3);
        const double* rc = e.right.data() + 3 * i;
        const double rt0[3] = {0.0, rc[2], 1.0}, rt1[3] = {0.0, 1.0, 0.0};
        f.add(rc[0], rt0);
        f.add(rc[1], rt1);
        const double q0 = rh_[at(i - 1)], q2 = rh_[at(i)];
        double v[3] = {q0, -(q0 + q2), q2};
        double c = 0.0;
        for (int r = 0; r < 3; ++r) {
          for (int k = 0; k < r; ++k) v[r] -= f.l[r][k] * v[k];
          c += v[r] * v[r] / f.a[r];
        }
        e.leverage[at(i)] = 1.0 / (1.0 + alpha * c);
        e.spared[at(i)] = alpha * c / (1.0 + alpha * c);
        continue;
      }
      const piece row = point_piece(i);
      const double alpha = alpha_of(row, lam);
      if (alpha == 0.0) {
        e.leverage[at(i)] = 1.0;
        e.spared[at(i)] = 0.0;
        continue;
      }
      const int lo = row.first, hi = row.last;
      window<3> f;
      // The complement entering lo from the left, on lo and lo + 1.
      const double* lc = e.left.data() + 3 * lo;
      const double lt0[3] = {1.0, lc[2], 0.0}, lt1[3] = {0.0, 1.0, 0.0};
      f.add(lc[0], lt0);
      if (lo + 1 <= hi) f.add(lc[1], lt1);
      // The pieces between lo and hi, but the point's own.
      for (int j = lo; j <= hi; ++j) {
        pieces_from(j, [&](const piece& p) {
          if (p.last > hi || p.row == i) return;
          double z[3] = {0.0, 0.0, 0.0};
          for (int c = 0; c <= p.last - p.first; ++c) z[p.first - lo + c] = p.z[c];
          f.add(alpha_of(p, lam), z);
        });
      }
      // The complement entering hi from the right, on hi and hi - 1.
      const double* rc = e.right.data() + 3 * hi;
      double rt0[3] = {0.0, 0.0, 0.0}, rt1[3] = {0.0, 0.0, 0.0};
      rt0[hi - lo] = 1.0;
      if (hi - 1 >= lo) rt0[hi - 1 - lo] = rc[2], rt1[hi - 1 - lo] = 1.0;
      f.add(rc[0], rt0);
      if (hi - 1 >= lo) f.add(rc[1], rt1);
      // c = q' S^-1 q from the factor of S.
      const int size = hi - lo + 1;
      double v[3] = {row.z[0], row.z[1], row.z[2]};
      double c = 0.0;
      for (int r = 0; r < size; ++r) {
        for (int k = 0; k < r; ++k) v[r] -= f.l[r][k] * v[k];
        c += v[r] * v[r] / f.a[r];
      }
      e.leverage[at(i)] = 1.0 / (1.0 + alpha * c);
      e.spared[at(i)] = alpha * c / (1.0 + alpha * c);
    }
  }

  // Runs task(0 .. slots - 1), slot 0 on the calling thread (the one whose
  // poll may cancel), the others on threads of their own, or on the calling
  // thread after it where a thread cannot be had.
  template <class Task>
  static void in_parallel(int slots, Task&& task) {
    if (slots <= 1) {
      task(0);
      return;
    }
    std::vector<std::thread> helpers;
    int started = 1;
    try {
      helpers.reserve(at(slots - 1));
      for (; started < slots; ++started) helpers.emplace_back([&task, started] { task(started); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    task(0);
    for (std::thread& t : helpers) t.join();
    for (int slot = started; slot < slots; ++slot) task(slot);
  }

  // The refinement takes at most kRefinements steps. Below kThreadedPoints
  // points an evaluation stays on the calling thread.
  static constexpr int kRefinements = 4;
  static constexpr int kThreadedPoints = 20000;

  int n_, m_;
  std::span<const double> y_, w_;
  double wmean_, wsum_ = 0.0;
  vector h_, rh_;
  int threads_ = 1;
};

// ------------------------------------------------ fewer knots than points

// The cubic B-splines on the extended knots tau (the end knots four times)
// that are not zero on interval l, [tau(l+3), tau(l+4)] (0-based; the
// coefficients l..l+3), at u: their values by de Boor's recurrence, the
// polynomial of the interval continued when u is outside it; the values of
// the B-splines of orders 2 and 3 on the way kept in b2 and b3 when given.
void basis_values(const double* tau, int l, double u, double* v, double* b2 = nullptr, double* b3 = nullptr) {
  const int left = l + 3;
  double dr[3], dl[3];
  v[0] = 1.0;
  for (int j = 1; j <= 3; ++j) {
    dr[j - 1] = tau[left + j] - u;
    dl[j - 1] = u - tau[left + 1 - j];
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double term = v[r] / (dr[r] + dl[j - 1 - r]);
      v[r] = saved + dr[r] * term;
      saved = dl[j - 1 - r] * term;
    }
    v[j] = saved;
    if (j == 1 && b2 != nullptr) b2[0] = v[0], b2[1] = v[1];
    if (j == 2 && b3 != nullptr) b3[0] = v[0], b3[1] = v[1], b3[2] = v[2];
  }
}

// The same with their first and second derivatives, from the B-splines of
// orders 3 and 2 and the differenced unit coefficients (a spline of order
// k with coefficients a has the derivative sum (k - 1) (a(i) - a(i-1)) /
// (tau(i+k-1) - tau(i)) times the B-splines of order k - 1).
void basis_derivatives(const double* tau, int l, double u, double* v, double* d1, double* d2) {
  double b2[2], b3[3];
  basis_values(tau, l, u, v, b2, b3);
  for (int p = 0; p < 4; ++p) {
    // The first derivative's coefficients on the B-splines l+1..l+3 of
    // order 3, then the second's on l+2, l+3 of order 2.
    double c3[3];
    for (int r = 0; r < 3; ++r)
      c3[r] = 3.0 * ((p == r + 1 ? 1.0 : 0.0) - (p == r ? 1.0 : 0.0)) / (tau[l + 4 + r] - tau[l + 1 + r]);
    d1[p] = c3[0] * b3[0] + c3[1] * b3[1] + c3[2] * b3[2];
    d2[p] = 0.0;
    for (int s = 0; s < 2; ++s)
      d2[p] += 2.0 * (c3[s + 1] - c3[s]) / (tau[l + 4 + s] - tau[l + 2 + s]) * b2[s];
  }
}

// The ranks (0-based) of the knots among the n merged abscissae: the whole
// part of 1 + k (n - 1) / (K - 1), each operation rounded, less one, for
// k = 0..K-2, and the last abscissa: the knots R's smooth.spline takes for
// nknots = K.
std::vector<int> knot_ranks(int n, int K) {
  std::vector<int> rank(at(K));
  const double step = static_cast<double>(n - 1) / static_cast<double>(K - 1);
  for (int k = 0; k < K - 1; ++k) {
    const double offset = static_cast<double>(k) * step;
    const double position = 1.0 + offset;
    rank[at(k)] = static_cast<int>(position) - 1;
    if (k > 0 && rank[at(k)] <= rank[at(k - 1)]) rank[at(k)] = rank[at(k - 1)] + 1;
  }
  rank[at(K - 1)] = n - 1;
  return rank;
}

struct knot_evaluation {
  double lam_scaled = kNaN;
  // The coefficients; the LDL' factor of B'WB + lam Omega (pivots, and the
  // multipliers l(j+d, j) at 3 j + d - 1); the band of its inverse,
  // cov[4 j + d] = Sigma(j+d, j).
  vector coef, pivot, l, cov;
  double df = kNaN, rss = kNaN, gcv = kNaN, cv = kNaN;
};

// The penalized cubic spline on K knots at merged abscissae, its B-spline
// coefficients c minimising |W^1/2 (y - B c)|^2 + lam c' Omega c. The
// weighted observation matrix is reduced once to its triangle R by
// Givens rotations taken point by point in increasing order (bandwidth
// 4), which leaves the residual sum rss0 of the least-squares spline, so
// that for every smoothing the residual sum is rss0 + |R c - z|^2 and
// costs nothing per point; B'WB + lam Omega is factorized as a sum of the
// rows of R and of the curvature pieces of the intervals (positive
// semidefinite rank-one terms, as above), and the band of its inverse
// Sigma (Hutchinson and de Hoog) gives df = sum over the rows r of R of
// r' Sigma r and the leverages w_i b_i' Sigma b_i. Everything per smoothing
// is linear in K, but the leave-one-out score, which visits the points.
// The abscissae are scaled to unit mean knot spacing and the weights
// divided by their mean.
class knot_system {
 public:
  knot_system(std::span<const double> x, std::span<const double> y, std::span<const double> w, double wmean,
              int K, bool leave_one_out)
      : n_(static_cast<int>(x.size())), K_(K), N_(K + 2), y_(y), w_(w), wmean_(wmean), loo_(leave_one_out) {
    wsum_ = std::accumulate(w.begin(), w.end(), 0.0);
    rank_ = knot_ranks(n_, K_);
    hk_ = (x.back() - x.front()) / (K_ - 1);
    u_.resize(at(n_));
    for (int i = 0; i < n_; ++i) u_[at(i)] = (x[at(i)] - x.front()) / hk_;
    u_[at(n_ - 1)] = static_cast<double>(K_ - 1);
    tau_.resize(at(K_ + 6));
    knots_.resize(at(K_ + 6));
    for (int k = 0; k < K_; ++k) {
      tau_[at(k + 3)] = u_[at(rank_[at(k)])];
      knots_[at(k + 3)] = x[at(rank_[at(k)])];
    }
    for (int r = 0; r < 3; ++r) {
      tau_[at(r)] = tau_[3], knots_[at(r)] = knots_[3];
      tau_[at(K_ + 3 + r)] = tau_[at(K_ + 2)], knots_[at(K_ + 3 + r)] = knots_[at(K_ + 2)];
    }
    // The curvature of interval l: h/6 [2 1; 1 2] on the second
    // derivatives a, b at its ends, h/3 (a + b/2)^2 + h/4 b^2.
    curvature_.resize(at(10 * (K_ - 1)));
    for (int l = 0; l < K_ - 1; ++l) {
      double v[4], d1[4], a[4], b[4];
      basis_derivatives(tau_.data(), l, tau_[at(l + 3)], v, d1, a);
      basis_derivatives(tau_.data(), l, tau_[at(l + 4)], v, d1, b);
      const double h = tau_[at(l + 4)] - tau_[at(l + 3)];
      double* c = curvature_.data() + 10 * l;
      c[0] = h / 3.0, c[5] = h / 4.0;
      for (int p = 0; p < 4; ++p) c[1 + p] = a[p] + 0.5 * b[p], c[6 + p] = b[p];
    }
    triangle_.assign(at(4 * N_), 0.0);
    z_.assign(at(N_), 0.0);
    rss0_ = 0.0;
    int l = 0;
    for (int i = 0; i < n_; ++i) {
      if (i % core::kCancellationPiece == 0 && core::cancel_requested()) return;
      while (l < K_ - 2 && u_[at(i)] >= tau_[at(l + 4)]) ++l;
      double row[4];
      basis_values(tau_.data(), l, u_[at(i)], row);
      const double root = std::sqrt(w[at(i)] / wmean_);
      for (double& v : row) v *= root;
      rotate_in(row, root * y[at(i)], l);
    }
    rhs_.assign(at(N_), 0.0);
    for (int k = 0; k < N_; ++k)
      for (int q = 0; q < 4 && k + q < N_; ++q) rhs_[at(k + q)] += triangle_[at(4 * k + q)] * z_[at(k)];
  }

  // The degrees of freedom without smoothing: K + 2, or n when the
  // coefficients outnumber the points (the limit then).
  int size() const { return std::min(n_, N_); }
  int knots() const { return K_; }
  double knot_spacing() const { return hk_; }
  // The extended knots (K + 6) on the caller's abscissae.
  const vector& knot_vector() const { return knots_; }

  // The fit and its statistics for lam_scaled (NaN when the system is
  // singular, or the call was cancelled on the way).
  void evaluate(double lam, knot_evaluation& e) const {
    e.lam_scaled = lam;
    e.df = e.rss = e.gcv = e.cv = kNaN;
    if (!factor(lam, e)) return;
    solve(e);
    inverse_band(e);
    double rss = rss0_, df = 0.0, penalty = 0.0;
    for (int k = 0; k < N_; ++k) {
      const double* r = triangle_.data() + 4 * k;
      double fitted = 0.0;
      for (int q = 0; q < 4 && k + q < N_; ++q) fitted += r[q] * e.coef[at(k + q)];
      const double res = fitted - z_[at(k)];
      rss += res * res;
      df += quadratic(e.cov, k, r);
      if (lam != 0.0 && k <= K_ - 2) {
        const double* c = curvature_.data() + 10 * k;
        penalty += lam * (c[0] * quadratic(e.cov, k, c + 1) + c[5] * quadratic(e.cov, k, c + 6));
      }
    }
    // The traces of Sigma B'WB (df, between 0 and N) and of lam Sigma Omega
    // make N. Where the first is the larger, light smoothing, it is lost
    // first when the abscissae (clustered) cannot tell the coefficients
    // apart: the system is then singular to working precision at this
    // smoothing, seen as a df outside its range or the two traces parting
    // by far more than rounding, and the evaluation is no fit. (Under heavy
    // smoothing it is the second that loses digits.)
    const bool parted = !(std::fabs(df + penalty - N_) <= 1e-6 * N_);
    if (!(df >= -1e-6 * N_ && df <= N_ * (1.0 + 1e-6)) || (df > penalty && parted)) return;
    e.df = df;
    e.rss = rss * wmean_;
    const double shrink = 1.0 - df / n_;
    e.gcv = (e.rss / wsum_) / (shrink * shrink);
    if (loo_) {
      double cv = 0.0;
      points(e, [&](int i, double fitted, double leverage) {
        const double loo = (y_[at(i)] - fitted) / (1.0 - leverage);
        cv += w_[at(i)] * loo * loo;
      });
      if (core::cancel_requested()) return;
      e.cv = cv / wsum_;
    }
  }

  // The leverages of an evaluation.
  vector leverages(const knot_evaluation& e) const {
    vector out(at(n_));
    points(e, [&](int i, double, double leverage) { out[at(i)] = leverage; });
    return out;
  }

 private:
  // Rotates the weighted row of a point (on coefficients l..l+3) and its
  // ordinate into the triangle; what is left of the ordinate is its part
  // of the least-squares residual. The points come in increasing order, so
  // that the rows of the triangle they reach extend no further than theirs.
  void rotate_in(double* row, double rho, int l) {
    for (int p = 0; p < 4; ++p) {
      const double b = row[p];
      if (b == 0.0) continue;
      const int k = l + p;
      double* r = triangle_.data() + 4 * k;
      const double length = std::sqrt(r[0] * r[0] + b * b);
      const double c = r[0] / length, s = b / length;
      r[0] = length;
      for (int q = 1; q < 4 - p; ++q) {
        const double t = r[q];
        r[q] = c * t + s * row[p + q];
        row[p + q] = c * row[p + q] - s * t;
      }
      const double t = z_[at(k)];
      z_[at(k)] = c * t + s * rho;
      rho = c * rho - s * t;
    }
    rss0_ += rho * rho;
  }

  // The factor of the sum of the pieces whose first coefficient is j: row
  // j of the triangle and the curvature of interval j.
  bool factor(double lam, knot_evaluation& e) const {
    e.pivot.resize(at(N_));
    e.l.assign(at(3 * N_), 0.0);
    window<4> f;
    for (int j = 0; j < N_; ++j) {
      f.add(1.0, triangle_.data() + 4 * j);
      if (lam != 0.0 && j <= K_ - 2) {
        const double* c = curvature_.data() + 10 * j;
        f.add(lam * c[0], c + 1);
        f.add(lam * c[5], c + 6);
      }
      if (!(f.a[0] > 0.0) || !std::isfinite(f.a[0])) return false;
      e.pivot[at(j)] = f.a[0];
      for (int d = 1; d <= 3; ++d) e.l[at(3 * j + d - 1)] = j + d < N_ ? f.l[d][0] : 0.0;
      f.shift();
    }
    return true;
  }

  double multiplier(const knot_evaluation& e, int i, int j) const { return e.l[at(3 * j + (i - j) - 1)]; }

  void solve(knot_evaluation& e) const {
    e.coef = rhs_;
    vector& c = e.coef;
    for (int j = 1; j < N_; ++j)
      for (int d = 1; d <= 3 && j - d >= 0; ++d) c[at(j)] -= multiplier(e, j, j - d) * c[at(j - d)];
    for (int j = 0; j < N_; ++j) c[at(j)] /= e.pivot[at(j)];
    for (int j = N_ - 2; j >= 0; --j)
      for (int d = 1; d <= 3 && j + d < N_; ++d) c[at(j)] -= multiplier(e, j + d, j) * c[at(j + d)];
  }

  static double& band(vector& cov, int i, int j) {
    return i >= j ? cov[at(4 * j + (i - j))] : cov[at(4 * i + (j - i))];
  }
  static double band(const vector& cov, int i, int j) {
    return i >= j ? cov[at(4 * j + (i - j))] : cov[at(4 * i + (j - i))];
  }

  // The band of the inverse from the factor, from the last column back
  // (Hutchinson and de Hoog 1985).
  void inverse_band(knot_evaluation& e) const {
    e.cov.assign(at(4 * N_), 0.0);
    for (int j = N_ - 1; j >= 0; --j) {
      const int last = std::min(j + 3, N_ - 1);
      for (int i = last; i > j; --i) {
        double s = 0.0;
        for (int k = j + 1; k <= last; ++k) s -= multiplier(e, k, j) * band(e.cov, i, k);
        band(e.cov, i, j) = s;
      }
      double s = 1.0 / e.pivot[at(j)];
      for (int k = j + 1; k <= last; ++k) s -= multiplier(e, k, j) * band(e.cov, k, j);
      band(e.cov, j, j) = s;
    }
  }

  // v' Sigma v for v on the coefficients k..k+3.
  double quadratic(const vector& cov, int k, const double* v) const {
    double q = 0.0;
    for (int a = 0; a < 4 && k + a < N_; ++a) {
      if (v[a] == 0.0) continue;
      double s = band(cov, k + a, k + a) * v[a];
      for (int b = a + 1; b < 4 && k + b < N_; ++b) s += 2.0 * band(cov, k + a, k + b) * v[b];
      q += v[a] * s;
    }
    return q;
  }

  // Calls f(i, fitted value, leverage) for every point in order.
  template <class F>
  void points(const knot_evaluation& e, F&& f) const {
    int l = 0;
    for (int i = 0; i < n_; ++i) {
      if (i % core::kCancellationPiece == 0 && core::cancel_requested()) return;
      while (l < K_ - 2 && u_[at(i)] >= tau_[at(l + 4)]) ++l;
      double v[4];
      basis_values(tau_.data(), l, u_[at(i)], v);
      double fitted = 0.0;
      for (int p = 0; p < 4; ++p) fitted += v[p] * e.coef[at(l + p)];
      f(i, fitted, w_[at(i)] / wmean_ * quadratic(e.cov, l, v));
    }
  }

  int n_, K_, N_;
  std::span<const double> y_, w_;
  double wmean_, wsum_ = 0.0, hk_ = 1.0, rss0_ = 0.0;
  bool loo_;
  std::vector<int> rank_;
  vector u_, tau_, knots_, curvature_, triangle_, z_, rhs_;
};

// ------------------------------------------------------------ searches

// Whether the call is to end; posts the cancellation when it is.
bool cancelled() { return detail::post_if_cancelled(); }

// Scaled smoothings are searched on their logarithm within these bounds:
// below, the interpolating spline of any data; above, the straight line,
// before the rounding of the curvature pieces would count against it.
constexpr double kLowest = -70.0, kHighest = 75.0;

// A trial of a search: what it needs where the system can leave out the
// rest, else the whole evaluation.
template <class System, class Evaluation>
void evaluate_trial(const System& system, double lam, Evaluation& e, evaluation_need need) {
  if constexpr (requires { system.evaluate(lam, e, need); }) {
    system.evaluate(lam, e, need);
  } else {
    system.evaluate(lam, e);
  }
}

// Two trials that do not depend on each other, at once where the system
// can.
template <class System, class Evaluation>
void evaluate_trials(const System& system, double lam0, Evaluation& e0, double lam1, Evaluation& e1,
                     evaluation_need need) {
  if constexpr (requires { system.evaluate_pair(lam0, e0, lam1, e1, need); }) {
    system.evaluate_pair(lam0, e0, lam1, e1, need);
  } else {
    evaluate_trial(system, lam0, e0, need);
    if (!core::cancel_requested()) evaluate_trial(system, lam1, e1, need);
  }
}

// The smoothing whose degrees of freedom are target (2 < target <= n):
// df falls with the smoothing; bracketed between two neighbours of the
// logarithms 0, +-2, +-4, ... (the bounds last), then regula falsi on the
// logarithm (Illinois) with bisection where it stalls. The bracket is the
// first step of that sequence where df crosses the target, found by steps
// that double and then by bisection among the steps passed over.
template <class System, class Evaluation>
bool smoothing_for_df(const System& system, double target, Evaluation& e) {
  const int n = system.size();
  if (target >= n) {
    system.evaluate(0.0, e);
    return !cancelled();
  }
  auto df_at = [&](double u) {
    evaluate_trial(system, std::exp(u), e, evaluation_need::trace);
    return e.df - target;
  };
  double lo = 0.0, flo = df_at(lo);
  if (cancelled()) return false;
  double hi = lo, fhi = flo;
  // The k-th logarithm of the sequence in the direction of the crossing,
  // the last the bound; whether df has crossed the target at it.
  const bool upward = flo > 0.0;
  const int last = static_cast<int>(std::ceil((upward ? kHighest : -kLowest) / 2.0));
  auto place = [&](int k) { return upward ? std::min(kHighest, 2.0 * k) : std::max(kLowest, -2.0 * k); };
  auto crossed = [&](double f) { return upward ? !(f > 0.0) : !(f <= 0.0); };
  // Steps 0 .. known have not crossed; the crossing, if any, is at most at
  // step beyond (with its value fbeyond).
  int known = 0, beyond = std::isnan(flo) ? 0 : -1;
  double fknown = flo, fbeyond = flo;
  for (int stride = 1; beyond < 0 && known < last; stride *= 2) {
    const int k = std::min(last, known + stride);
    const double f = df_at(place(k));
    if (cancelled()) return false;
    if (crossed(f)) {
      beyond = k, fbeyond = f;
    } else {
      known = k, fknown = f;
    }
  }
  while (beyond > known + 1) {
    const int k = known + (beyond - known) / 2;
    const double f = df_at(place(k));
    if (cancelled()) return false;
    if (crossed(f)) {
      beyond = k, fbeyond = f;
    } else {
      known = k, fknown = f;
    }
  }
  // The bracket as the steps one at a time would leave it: where no step
  // crossed, the last two steps.
  if (beyond < 0) {
    beyond = known, fbeyond = fknown;
    if (known > 0) {
      known -= 1;
      fknown = df_at(place(known));
      if (cancelled()) return false;
    }
  }
  if (upward || beyond == 0) {
    lo = place(known), flo = fknown, hi = place(beyond), fhi = fbeyond;
  } else {
    hi = place(known), fhi = fknown, lo = place(beyond), flo = fbeyond;
  }
  // Now flo > 0 >= fhi, unless a bound was reached.
  double best = std::fabs(fhi) < std::fabs(flo) ? hi : lo;
  double best_miss = std::min(std::fabs(fhi), std::fabs(flo));
  if (flo > 0.0 && fhi <= 0.0) {
    int side = 0;
    for (int iteration = 0; iteration < 200; ++iteration) {
      double u = (lo * fhi - hi * flo) / (fhi - flo);
      if (!(u > lo && u < hi) || iteration % 8 == 7) u = 0.5 * (lo + hi);
      const double f = df_at(u);
      if (cancelled()) return false;
      if (std::fabs(f) < best_miss) best = u, best_miss = std::fabs(f);
      if (std::fabs(f) <= 1e-12 * target || hi - lo <= 1e-15 * std::max(1.0, std::fabs(u))) break;
      if (f > 0.0) {
        lo = u, flo = f;
        if (side == 1) fhi *= 0.5;
        side = 1;
      } else {
        hi = u, fhi = f;
        if (side == -1) flo *= 0.5;
        side = -1;
      }
    }
  }
  system.evaluate(std::exp(best), e);
  return !cancelled();
}

// The smoothing that minimises the criterion: the logarithm on a grid of
// unit steps from where the fit interpolates to where it is the straight
// line, then golden sections around the lowest point of the grid. The
// scores at whole logarithms (the grid, the search for its ends and its
// continuation) are each evaluated once, two at a time where they do not
// depend on each other (the two ends, the rest of the grid).
template <class System, class Evaluation>
bool smoothing_by_criterion(const System& system, smoothing_criterion criterion, Evaluation& e) {
  const int n = system.size();
  double df = kNaN;
  auto score_of = [&](const Evaluation& of) {
    const double s = criterion == smoothing_criterion::gcv ? of.gcv : of.cv;
    return std::isnan(s) ? std::numeric_limits<double>::infinity() : s;
  };
  auto score_at = [&](double u, evaluation_need need) {
    evaluate_trial(system, std::exp(u), e, need);
    df = e.df;
    return score_of(e);
  };
  struct known {
    bool done = false;
    double score = 0.0, df = 0.0;
  };
  constexpr int first_whole = static_cast<int>(kLowest) - 2, last_whole = static_cast<int>(kHighest) + 2;
  std::vector<known> whole(at(last_whole - first_whole + 1));
  auto slot = [&](double u) -> known* {
    const int k = static_cast<int>(u) - first_whole;
    if (u != std::floor(u) || k < 0 || k >= static_cast<int>(whole.size())) return nullptr;
    return &whole[at(k)];
  };
  auto score_at_whole = [&](double u) {
    known* w = slot(u);
    if (w == nullptr) return score_at(u, evaluation_need::scores);
    if (!w->done) *w = known{true, score_at(u, evaluation_need::scores), df};
    df = w->df;
    return w->score;
  };
  // The scores at the whole logarithms of us not yet known, two at a time.
  Evaluation second;
  auto score_wholes = [&](std::vector<double> us) {
    std::erase_if(us, [&](double u) { return slot(u) == nullptr || slot(u)->done; });
    for (std::size_t t = 0; t < us.size(); t += 2) {
      if (t + 1 == us.size()) {
        score_at_whole(us[t]);
        break;
      }
      evaluate_trials(system, std::exp(us[t]), e, std::exp(us[t + 1]), second, evaluation_need::scores);
      if (core::cancel_requested()) return;
      *slot(us[t]) = known{true, score_of(e), e.df};
      *slot(us[t + 1]) = known{true, score_of(second), second.df};
    }
  };
  // The grid's ends: df within a thousandth of n, and of 2, each end
  // stepped out while it is not yet there.
  double lo = 0.0, hi = 0.0;
  score_at_whole(0.0);
  bool lo_open = lo > kLowest && df < n - 1e-3 * (n - 2);
  bool hi_open = hi < kHighest && df > 2.0 + 1e-3 * (n - 2);
  while (lo_open || hi_open) {
    std::vector<double> next;
    if (lo_open) next.push_back(lo - 2.0);
    if (hi_open) next.push_back(hi + 2.0);
    score_wholes(next);
    if (cancelled()) return false;
    if (lo_open) {
      lo -= 2.0;
      score_at_whole(lo);
      lo_open = lo > kLowest && df < n - 1e-3 * (n - 2);
    }
    if (hi_open) {
      hi += 2.0;
      score_at_whole(hi);
      hi_open = hi < kHighest && df > 2.0 + 1e-3 * (n - 2);
    }
  }
  const int steps = static_cast<int>(std::ceil(hi - lo));
  {
    std::vector<double> grid;
    for (int s = 0; s <= steps; ++s) grid.push_back(lo + s);
    score_wholes(grid);
    if (cancelled()) return false;
  }
  // The lowest point of the grid (the first) by the refined scores, as if
  // every point were refined: refined are the points within a thousandth of
  // the lowest unrefined score and the grid's ends (where refining counts
  // the most), and every point where refining moves one of these by more
  // than a quarter of that.
  auto refined_at = [&](double u) { return score_at(u, evaluation_need::fit); };
  constexpr double margin = 1e-3;
  double lowest = std::numeric_limits<double>::infinity();
  for (int s = 0; s <= steps; ++s) lowest = std::min(lowest, score_at_whole(lo + s));
  std::vector<double> refined(at(steps + 1), kNaN);
  bool all = false;
  for (int pass = 0; pass < 2 && (pass == 0 || all); ++pass) {
    std::vector<int> wanted;
    for (int s = 0; s <= steps; ++s) {
      const bool near = score_at_whole(lo + s) <= lowest + margin * std::fabs(lowest);
      if (std::isnan(refined[at(s)]) && (all || near || s == 0 || s == steps)) wanted.push_back(s);
    }
    for (std::size_t t = 0; t < wanted.size(); t += 2) {
      const int s0 = wanted[t], s1 = t + 1 < wanted.size() ? wanted[t + 1] : -1;
      if (s1 < 0) {
        refined[at(s0)] = refined_at(lo + s0);
      } else {
        evaluate_trials(system, std::exp(lo + s0), e, std::exp(lo + s1), second, evaluation_need::fit);
        refined[at(s0)] = score_of(e), refined[at(s1)] = score_of(second);
      }
      if (cancelled()) return false;
      for (const int s : {s0, s1}) {
        if (s < 0) continue;
        const double r = refined[at(s)], unrefined = score_at_whole(lo + s);
        if (!(r == unrefined || std::fabs(r - unrefined) <= 0.25 * margin * std::fabs(r))) all = true;
      }
    }
  }
  int best = 0;
  double best_score = std::numeric_limits<double>::infinity();
  for (int s = 0; s <= steps; ++s) {
    if (!std::isnan(refined[at(s)]) && refined[at(s)] < best_score) best_score = refined[at(s)], best = s;
  }
  // A minimum at an end of the grid: further out while the score falls,
  // two steps scored at once.
  double left = lo + std::max(0, best - 1), right = lo + std::min(steps, best + 1);
  if (best == 0 || best == steps) {
    const double step = best == 0 ? -1.0 : 1.0;
    auto inside = [](double v) { return v >= kLowest && v <= kHighest; };
    double u = lo + best;
    while (inside(u + step)) {
      double value = kNaN, beyond = kNaN;
      if (inside(u + 2.0 * step)) {
        evaluate_trials(system, std::exp(u + step), e, std::exp(u + 2.0 * step), second,
                        evaluation_need::fit);
        if (cancelled()) return false;
        value = score_of(e), beyond = score_of(second);
      } else {
        value = refined_at(u + step);
        if (cancelled()) return false;
      }
      if (!(value < best_score)) break;
      u += step;
      best_score = value;
      if (std::isnan(beyond) || !(beyond < best_score)) break;
      u += step;
      best_score = beyond;
    }
    left = std::max(kLowest, u - 1.0);
    right = std::min(kHighest, u + 1.0);
    lo = u, best = 0;
  }
  // Near its minimum the criterion is flat to the rounding of its sum: the
  // golden sections compare refined scores, and stop where the bracket is
  // a two-millionth wide (the smoothing a relative 2.5e-7 at most from
  // where narrower brackets would end). Beside each new point the section
  // scores the one after it as the parabola through the last three scores
  // foresees the comparison, so that a good guess saves a step.
  constexpr double ratio = 0.6180339887498949;
  struct bracket {
    double a, b, x1, x2, s1, s2;
  };
  // The point the next section scores, and the bracket with its score.
  auto next_point = [](const bracket& k) {
    return k.s1 < k.s2 ? k.x2 - ratio * (k.x2 - k.a) : k.x1 + ratio * (k.b - k.x1);
  };
  auto advance = [](bracket k, double score) {
    if (k.s1 < k.s2) {
      k.b = k.x2, k.x2 = k.x1, k.s2 = k.s1;
      k.x1 = k.b - ratio * (k.b - k.a), k.s1 = score;
    } else {
      k.a = k.x1, k.x1 = k.x2, k.s1 = k.s2;
      k.x2 = k.a + ratio * (k.b - k.a), k.s2 = score;
    }
    return k;
  };
  constexpr double width = 5e-7;
  struct scored {
    double u, score;
  };
  std::vector<scored> known_points;  // the scores taken ahead of the section
  bracket k{left, right, 0.0, 0.0, 0.0, 0.0};
  k.x1 = k.b - ratio * (k.b - k.a), k.x2 = k.a + ratio * (k.b - k.a);
  evaluate_trials(system, std::exp(k.x1), e, std::exp(k.x2), second, evaluation_need::fit);
  if (cancelled()) return false;
  k.s1 = score_of(e), k.s2 = score_of(second);
  scored recent[3] = {{k.x1, k.s1}, {k.x2, k.s2}, {k.x1, k.s1}};
  while (k.b - k.a > width) {
    if (cancelled()) return false;
    const double p = next_point(k);
    double sp = kNaN;
    for (const scored& q : known_points)
      if (q.u == p) sp = q.score;
    if (std::isnan(sp)) {
      // The vertex of the parabola through the last three points (the
      // point the section keeps where there is none): p is foreseen to
      // score below the point kept when it is the nearer to the vertex.
      const double kept = k.s1 < k.s2 ? k.x1 : k.x2;
      double vertex = kept;
      const scored &r0 = recent[0], &r1 = recent[1], &r2 = recent[2];
      const double du1 = r1.u - r0.u, du2 = r2.u - r0.u, ds1 = r1.score - r0.score, ds2 = r2.score - r0.score;
      const double den = ds1 * du2 - ds2 * du1;
      if (std::isfinite(den) && den != 0.0) {
        const double v = r0.u + 0.5 * (ds1 * du2 * du2 - ds2 * du1 * du1) / den;
        if (std::isfinite(v)) vertex = v;
      }
      const bool p_lower = std::fabs(p - vertex) < std::fabs(kept - vertex);
      const bracket after = advance(
          k, p_lower ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
      if (after.b - after.a > width) {
        const double q = next_point(after);
        evaluate_trials(system, std::exp(p), e, std::exp(q), second, evaluation_need::fit);
        if (cancelled()) return false;
        sp = score_of(e);
        known_points.push_back({q, score_of(second)});
      } else {
        sp = refined_at(p);
        if (cancelled()) return false;
      }
    }
    recent[0] = recent[1], recent[1] = recent[2], recent[2] = {p, sp};
    k = advance(k, sp);
  }
  double u = 0.5 * (k.a + k.b);
  // The grid point itself where the minimum is at the grid's end.
  if (best_score < std::min(k.s1, k.s2)) u = lo + best;
  system.evaluate(std::exp(u), e);
  return !cancelled();
}

// ------------------------------------------------------------ the points

// Posts (5, code) for the first value that is not finite, naming it as
// what(i) (1-based); returns whether it did.
bool post_non_finite(int code, std::span<const double> v, const char* what) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i])) {
      set_message_text(1, what);
      set_message_text(2, std::to_string(i + 1));
      set_message_double(1, v[i]);
      E1MES(kTerminal, code, "The values must be finite, but %(L1)(%(L2)) = %(D1).");
      return true;
    }
  }
  return false;
}

bool post_not_positive(std::span<const double> w) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!(w[i] > 0.0) && !std::isnan(w[i])) {
      set_message_text(1, std::to_string(i + 1));
      set_message_double(1, w[i]);
      E1MES(kTerminal, 14, "The weights must be positive, but W(%(L1)) = %(D1).");
      return true;
    }
  }
  return false;
}

void post_storage_failure(std::size_t count) {
  set_message_text(1, std::to_string(count));
  E1MES(kTerminal, 9,
        "The required storage cannot be allocated, or the count is beyond 2147483647: %(L1) data points.");
}

bool post_too_few(int n) {
  if (n >= 3) return false;
  set_message_int(1, n);
  E1MES(kTerminal, 5, "At least 3 distinct abscissas are needed, but there are %(I1).");
  return true;
}

// The points sorted by abscissa, merged or checked for ties.
struct merged_points {
  vector x, y, w;
  bool omitted = false;         // some points were left out
  bool equal_weights = true;    // the (merged) weights are all equal
  std::size_t tie[2] = {0, 0};  // with ties kept: positions of the first equal pair, 1-based
};

// Sorts (DSVRGP, which a cancelled call ends) and merges; false when the
// call was cancelled.
bool merge_points(std::span<const double> x, std::span<const double> y, std::span<const double> w,
                  const smoothing_options& options, merged_points& out) {
  std::vector<int> kept;
  kept.reserve(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double wi = w.empty() ? 1.0 : w[i];
    if (std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(wi)) kept.push_back(static_cast<int>(i));
  }
  out.omitted = kept.size() != x.size();
  const int m = static_cast<int>(kept.size());
  vector xk(at(m)), xs(at(m));
  std::vector<int> perm(at(m));
  for (int j = 0; j < m; ++j) {
    xk[at(j)] = x[at(kept[at(j)])];
    perm[at(j)] = j + 1;
  }
  if (m > 0) {
    DSVRGP(m, xk.data(), xs.data(), perm.data());
    if (N1RTY(1) >= kFatal) return false;
  }
  // order(j): the position in x of the j-th smallest abscissa.
  auto order = [&](std::size_t j) { return at(kept[at(perm[j] - 1)]); };
  const std::size_t count = at(m);
  for (std::size_t j = 0; j < count;) {
    if (j % core::kCancellationPiece == 0 && core::cancel_requested()) return false;
    const std::size_t i = order(j);
    double sw = w.empty() ? 1.0 : w[i], swx = sw * x[i], swy = sw * y[i];
    bool equal = true;
    std::size_t k = j + 1;
    for (; k < count; ++k) {
      const double xv = x[order(k)];
      if (!(xv == x[i] || xv - x[i] < options.tol)) break;
      if (!options.merge_ties) {
        if (out.tie[0] == 0) out.tie[0] = order(k - 1) + 1, out.tie[1] = order(k) + 1;
        break;
      }
      const double wk = w.empty() ? 1.0 : w[order(k)];
      sw += wk;
      swx += wk * xv;
      swy += wk * y[order(k)];
      equal = equal && xv == x[i];
    }
    // The mean of equal abscissae is their value, exactly.
    out.x.push_back(k == j + 1 || equal ? x[i] : std::clamp(swx / sw, x[i], x[order(k - 1)]));
    out.y.push_back(k == j + 1 ? y[i] : swy / sw);
    out.w.push_back(sw);
    out.equal_weights = out.equal_weights && sw == out.w.front();
    j = k;
  }
  // The means of runs of close abscissae stay apart from their neighbours.
  for (std::size_t i = 1; i < out.x.size(); ++i) {
    if (!(out.x[i - 1] < out.x[i]))
      out.x[i] = std::nextafter(out.x[i - 1], std::numeric_limits<double>::infinity());
  }
  return true;
}

}  // namespace

// The fields of a fit, set by the routines of this file.
struct smoothing_fit::band_cache {
  std::mutex lock;
  bool ready = false;
  vector band;
};

void smoothing_fit_access::set(smoothing_fit& fit, spline curve, double lam, double df,
                               smoothing_criterion criterion, double score, double rss, vector y, vector w,
                               vector leverage, vector scaled, double havg, double wmean, double lam_scaled) {
  const double dof = static_cast<double>(y.size()) - df;
  fit.curve_ = std::move(curve);
  fit.lam_ = lam;
  fit.df_ = df;
  fit.criterion_ = criterion;
  fit.score_ = score;
  fit.rss_ = rss;
  fit.sigma_ = dof > 0.0 ? std::sqrt(rss / dof) : kNaN;
  fit.y_ = std::move(y);
  fit.w_ = std::move(w);
  fit.leverage_ = std::move(leverage);
  fit.scaled_ = std::move(scaled);
  fit.band_ = std::make_shared<smoothing_fit::band_cache>();
  fit.lam_scaled_ = lam_scaled;
  fit.havg_ = havg;
  fit.wmean_ = wmean;
}

void smoothing_fit_access::set_knots(smoothing_fit& fit, vector x, vector knots, vector covariance) {
  fit.x_ = std::move(x);
  fit.knots_ = std::move(knots);
  fit.cov_ = std::move(covariance);
}

smoothing_fit_state smoothing_fit_access::state(const smoothing_fit& fit) {
  return {fit.curve_,      fit.lam_, fit.df_,       fit.score_,  fit.rss_,  fit.criterion_,
          fit.y_,          fit.w_,   fit.leverage_, fit.scaled_, fit.havg_, fit.wmean_,
          fit.lam_scaled_, fit.x_,   fit.knots_,    fit.cov_};
}

smoothing_fit smoothing_fit_access::restore(smoothing_fit_state state) {
  smoothing_fit fit;
  set(fit, std::move(state.curve), state.lam, state.df, state.criterion, state.score, state.rss,
      std::move(state.y), std::move(state.w), std::move(state.leverage), std::move(state.scaled), state.havg,
      state.wmean, state.lam_scaled);
  if (!state.x.empty()) set_knots(fit, std::move(state.x), std::move(state.knots), std::move(state.cov));
  return fit;
}

namespace {

// The checks of the smoothing and the tolerance.
void post_option_errors(const smoothing_options& options) {
  const bool has_lam = !std::isnan(options.lam), has_df = !std::isnan(options.df);
  if (has_lam && has_df) {
    E1MES(kTerminal, 2, "Either the smoothing LAM or the degrees of freedom DF may be given, not both.");
  } else if (has_lam && !(options.lam >= 0.0 && std::isfinite(options.lam))) {
    set_message_double(1, options.lam);
    E1MES(kTerminal, 2, "The smoothing must be finite and nonnegative, but LAM = %(D1).");
  }
  if (!(options.tol >= 0.0 && std::isfinite(options.tol))) {
    set_message_double(1, options.tol);
    E1MES(kTerminal, 2, "The tolerance must be finite and nonnegative, but TOL = %(D1).");
  }
  if (options.nknots < 0 || options.nknots == 1) {
    set_message_int(1, options.nknots);
    E1MES(kTerminal, 2,
          "The number of knots must be 0 (a knot at every abscissa) or at least 2, but NKNOTS = %(I1).");
  }
}

bool post_length_errors(std::span<const double> x, std::span<const double> y, std::span<const double> w) {
  if (x.size() == y.size() && (w.empty() || w.size() == x.size())) return false;
  set_message_text(1, std::to_string(x.size()));
  set_message_text(2, std::to_string(y.size()));
  set_message_text(3, std::to_string(w.empty() ? x.size() : w.size()));
  E1MES(
      kTerminal, 1,
      "XDATA, YDATA and W must be as many, but there are %(L1) abscissas, %(L2) ordinates and %(L3) weights.");
  return true;
}

// The weighted residual sum of a curve at the points, and its scores
// with the leverages of an evaluation.
struct residual_sums {
  double rss = 0.0, gcv = 0.0, cv = 0.0;
};
residual_sums residuals_of(std::span<const double> values, std::span<const double> y,
                           std::span<const double> w, std::span<const double> spared, double df,
                           double wsum) {
  residual_sums r;
  double cv = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double res = y[i] - values[i];
    r.rss += w[i] * res * res;
    const double loo = res / spared[i];
    cv += w[i] * loo * loo;
  }
  const double shrink = 1.0 - df / static_cast<double>(y.size());
  r.gcv = (r.rss / wsum) / (shrink * shrink);
  r.cv = cv / wsum;
  return r;
}

// The fit on options.nknots knots (2 <= nknots < n) of the merged points,
// after the checks that need their number.
void fit_on_knots(merged_points& p, const smoothing_options& options, smoothing_fit& fit) {
  const int n = static_cast<int>(p.x.size()), K = options.nknots;
  const bool has_lam = !std::isnan(options.lam), has_df = !std::isnan(options.df);
  // With K = n - 1 there are more coefficients than points: no smoothing
  // leaves the curve undetermined, and only its limit has n degrees of
  // freedom.
  const bool underdetermined = K + 2 > n;
  if (has_df && !(options.df > 2.0 && (underdetermined ? options.df < n : options.df <= K + 2))) {
    set_message_double(1, options.df);
    set_message_int(1, underdetermined ? n : K + 2);
    set_message_int(2, K);
    E1MES(kTerminal, 6,
          underdetermined
              ? "The degrees of freedom must exceed 2 and be less than the %(I1) distinct abscissas on "
                "NKNOTS = %(I2) knots, but DF = %(D1)."
              : "The degrees of freedom must exceed 2 and not exceed the %(I1) coefficients of the spline on "
                "NKNOTS = %(I2) knots, but DF = %(D1).");
    return;
  }
  if (has_lam && options.lam == 0.0 && underdetermined) {
    set_message_int(1, K);
    set_message_int(2, n);
    E1MES(
        kTerminal, 7,
        "Without smoothing the spline on NKNOTS = %(I1) knots is not determined by %(I2) distinct abscissas: "
        "LAM must be positive.");
    return;
  }
  if (cancelled()) return;
  const scaling system(p.x, p.w);
  const knot_system knots(p.x, p.y, p.w, system.wmean(), K, options.method == smoothing_criterion::cv);
  if (cancelled()) return;
  // The smoothing on the abscissae scaled by the knots' mean spacing hk
  // and on those scaled by the points' mean spacing h: (h / hk)^3 apart.
  const double hk = knots.knot_spacing(), ratio = hk / system.havg();
  knot_evaluation e;
  double lam = 0.0;
  if (has_lam) {
    knots.evaluate(options.lam / system.wmean() / hk / hk / hk, e);
    if (cancelled()) return;
    lam = options.lam;
  } else {
    const bool found =
        has_df ? smoothing_for_df(knots, options.df, e) : smoothing_by_criterion(knots, options.method, e);
    if (!found) return;
    lam = e.lam_scaled * system.wmean() * hk * hk * hk;
  }
  if (!std::isfinite(e.df)) {
    set_message_int(1, K);
    set_message_int(2, n);
    E1MES(kTerminal, 7,
          "The spline on NKNOTS = %(I1) knots is not determined by the %(I2) distinct abscissas at this "
          "smoothing.");
    return;
  }
  vector leverage = knots.leverages(e);
  if (cancelled()) return;
  // The Taylor form on the knots (de Boor's conversion), with the B-spline
  // form kept.
  const vector& tau = knots.knot_vector();
  vector breaks(at(K)), ppcoef(at(4 * (K - 1)));
  double biatx[4], deltal[4], deltar[4], scrtch[16];
  int pieces = 0;
  DB3CPP(4, tau.data(), K + 2, e.coef.data(), pieces, breaks.data(), ppcoef.data(), biatx, deltal, deltar,
         scrtch);
  for (int k = 0; k < K; ++k) breaks[at(k)] = tau[at(k + 3)];
  spline curve = detail::spline_access::assemble(4, std::move(breaks), std::move(ppcoef), tau, e.coef);
  const double score = options.method == smoothing_criterion::gcv ? e.gcv : e.cv;
  smoothing_fit_access::set(fit, std::move(curve), lam, e.df, options.method, score, e.rss, std::move(p.y),
                            std::move(p.w), std::move(leverage), vector(), system.havg(), system.wmean(),
                            e.lam_scaled * ratio * ratio * ratio);
  smoothing_fit_access::set_knots(fit, std::move(p.x), tau, std::move(e.cov));
}

}  // namespace

smoothing_fit fit_smoothing_spline(std::span<const double> x, std::span<const double> y,
                                   std::span<const double> w, const smoothing_options& options) {
  const error_context context("fit_smoothing_spline");
  smoothing_fit fit;
  if (post_length_errors(x, y, w)) return fit;
  post_option_errors(options);
  if (N1RTY(0) != 0) return fit;
  if (x.size() > static_cast<std::size_t>(INT_MAX)) {
    post_storage_failure(x.size());
    return fit;
  }
  if (!options.omit_non_finite) {
    post_non_finite(11, x, "XDATA");
    post_non_finite(12, y, "YDATA");
    if (!w.empty()) post_non_finite(13, w, "W");
  }
  if (!w.empty()) post_not_positive(w);
  if (N1RTY(0) != 0) return fit;

  try {
    merged_points p;
    if (!merge_points(x, y, w, options, p)) {
      cancelled();
      return fit;
    }
    const bool has_lam = !std::isnan(options.lam), has_df = !std::isnan(options.df);
    const bool plain = !has_lam && !has_df && options.method == smoothing_criterion::gcv && p.equal_weights;
    if (p.tie[0] != 0) {
      if (plain && !p.omitted) {
        // DC2SCV tells of equal abscissae as it always has.
        vector breaks(x.size()), ppcoef(4 * x.size()), wk(7 * (x.size() + 2)), swk(2 * x.size());
        std::vector<int> iwk(x.size());
        DC2SCV(static_cast<int>(x.size()), x.data(), y.data(), 0, breaks.data(), ppcoef.data(), wk.data(),
               swk.data(), iwk.data());
      } else {
        set_message_text(1, std::to_string(p.tie[0]));
        set_message_text(2, std::to_string(p.tie[1]));
        set_message_double(1, x[p.tie[1] - 1]);
        E1MES(kFatal, 2,
              "Points in the data point abscissas array, XDATA, must be distinct, but XDATA(%(L1)) = "
              "XDATA(%(L2)) = %(D1).");
      }
      return fit;
    }
    const int n = static_cast<int>(p.x.size());
    if (post_too_few(n)) return fit;
    if (options.nknots >= 2 && options.nknots < n) {
      fit_on_knots(p, options, fit);
      return fit;
    }
    if (has_df && !(options.df > 2.0 && options.df <= n)) {
      set_message_double(1, options.df);
      set_message_int(1, n);
      E1MES(
          kTerminal, 6,
          "The degrees of freedom must exceed 2 and not exceed the %(I1) distinct abscissas, but DF = %(D1).");
      return fit;
    }
    if (cancelled()) return fit;

    const scaling system(p.x, p.w);
    const reinsch_system reinsch(system.scaled(), p.y, p.w, system.wmean());
    reinsch_evaluation e;
    spline curve;
    double lam = 0.0, score = 0.0, rss = 0.0;
    smoothing_criterion criterion = options.method;
    if (plain) {
      // Equal weights: DC2SCV's search and spline, and the statistics at
      // its smoothing.
      vector breaks(at(n)), ppcoef(at(4 * n)), wk(at(7 * (n + 2))), swk(at(2 * n));
      std::vector<int> iwk(at(n));
      cv_choice choice;
      DC2SCV(n, p.x.data(), p.y.data(), 0, breaks.data(), ppcoef.data(), wk.data(), swk.data(), iwk.data(),
             &choice);
      if (N1RTY(1) >= kFatal) return fit;
      // The same spline minimises sum (y - s)^2 + lam integral s''^2 for
      // rho twice the weight of the curvature on abscissae scaled by their
      // mean spacing h: lam = rho h^3 / 2, times the common weight.
      const double h = (breaks.back() - breaks.front()) / (n - 1);
      lam = choice.rho * h * h * h / 2.0 * p.w.front();
      // On the scaled abscissae (h being their mean spacing) that is rho / 2,
      // whatever the magnitude of the abscissae.
      reinsch.evaluate(choice.rho / 2.0, e);
      if (cancelled()) return fit;
      vector values(at(n));
      for (int i = 0; i < n; ++i) values[at(i)] = ppcoef[at(4 * i)];
      rss = residuals_of(values, p.y, p.w, e.spared, e.df, system.wsum()).rss;
      score = choice.score;
      ppcoef.resize(at(4 * (n - 1)));
      curve = detail::spline_access::assemble(4, std::move(breaks), std::move(ppcoef));
    } else {
      if (has_lam) {
        reinsch.evaluate(system.scaled_lam(options.lam), e);
        if (cancelled()) return fit;
        lam = options.lam;
      } else {
        const bool found = has_df ? smoothing_for_df(reinsch, options.df, e)
                                  : smoothing_by_criterion(reinsch, options.method, e);
        if (!found) return fit;
        lam = system.caller_lam(e.lam_scaled);
      }
      rss = e.rss;
      score = criterion == smoothing_criterion::gcv ? e.gcv : e.cv;
      curve = detail::spline_access::assemble(4, p.x, reinsch.curve(e, system.havg()));
    }
    smoothing_fit_access::set(fit, std::move(curve), lam, e.df, criterion, score, rss, std::move(p.y),
                              std::move(p.w), std::move(e.leverage), system.scaled(), system.havg(),
                              system.wmean(), e.lam_scaled);
  } catch (const std::bad_alloc&) {
    post_storage_failure(x.size());
    return smoothing_fit();
  }
  return fit;
}

smoothing_fit smoothing_statistics(std::span<const double> x, std::span<const double> y,
                                   std::span<const double> w, double lam, const spline& curve,
                                   smoothing_criterion criterion) {
  const error_context context("smoothing_statistics");
  smoothing_fit fit;
  if (post_length_errors(x, y, w)) return fit;
  if (!(lam >= 0.0 && std::isfinite(lam))) {
    set_message_double(1, lam);
    E1MES(kTerminal, 2, "The smoothing must be finite and nonnegative, but LAM = %(D1).");
  }
  post_non_finite(11, x, "XDATA");
  post_non_finite(12, y, "YDATA");
  if (!w.empty()) {
    post_non_finite(13, w, "W");
    post_not_positive(w);
  }
  if (N1RTY(0) != 0) return fit;
  if (post_too_few(static_cast<int>(std::min<std::size_t>(x.size(), 3)))) return fit;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (!(x[i - 1] < x[i])) {
      set_message_text(1, std::to_string(i));
      set_message_text(2, std::to_string(i + 1));
      E1MES(kTerminal, 4, "The abscissas must be strictly increasing, but XDATA(%(L1)) >= XDATA(%(L2)).");
      return fit;
    }
  }
  try {
    vector weights = w.empty() ? vector(x.size(), 1.0) : vector(w.begin(), w.end());
    const scaling system(x, weights);
    const reinsch_system reinsch(system.scaled(), y, weights, system.wmean());
    reinsch_evaluation e;
    reinsch.evaluate(system.scaled_lam(lam), e);
    if (cancelled()) return fit;
    const vector values = curve(x);
    if (N1RTY(1) >= kFatal) return fit;
    const residual_sums r = residuals_of(values, y, weights, e.spared, e.df, system.wsum());
    smoothing_fit_access::set(fit, curve, lam, e.df, criterion,
                              criterion == smoothing_criterion::gcv ? r.gcv : r.cv, r.rss,
                              vector(y.begin(), y.end()), std::move(weights), std::move(e.leverage),
                              system.scaled(), system.havg(), system.wmean(), e.lam_scaled);
  } catch (const std::bad_alloc&) {
    post_storage_failure(x.size());
    return smoothing_fit();
  }
  return fit;
}

const std::vector<double>* smoothing_fit::band() const {
  const std::lock_guard<std::mutex> hold(band_->lock);
  if (!band_->ready) {
    vector w(w_);
    for (double& v : w) v /= wmean_;
    vector blocks = posterior_system(scaled_, w, lam_scaled_).blocks();
    if (blocks.empty()) return nullptr;
    band_->band = std::move(blocks);
    band_->ready = true;
  }
  return &band_->band;
}

void smoothing_fit::variance(std::span<const double> x, std::span<double> variance) const {
  this->variance(x, variance, curve_.extrapolation_mode());
}

void smoothing_fit::variance(std::span<const double> x, std::span<double> variance,
                             extrapolation mode) const {
  const error_context context("smoothing_fit::variance");
  if (curve_.empty()) E1MES(kTerminal, 1, "The fit holds no spline: it was made empty, or it failed.");
  if (variance.size() != x.size()) {
    set_message_text(1, std::to_string(x.size()));
    set_message_text(2, std::to_string(variance.size()));
    E1MES(kTerminal, 3,
          "VARIANCE must hold one value for each point, but there are %(L1) points and %(L2) values.");
  }
  if (N1RTY(0) != 0) return;
  const std::span<const double> breaks = curve_.breaks();
  const double lo = breaks.front(), hi = breaks.back();
  if (mode == extrapolation::raise && detail::spline_access::post_outside(curve_, x)) return;
  const int n = static_cast<int>(breaks.size());
  if (!knots_.empty()) {
    // On fewer knots: b(x)' Sigma b(x) with the B-splines of the piece of
    // x, the end pieces continued or their end values and slopes.
    const int N = n + 2;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (i % core::kCancellationPiece == 0 && cancelled()) return;
      const double xi = x[i];
      if (std::isnan(xi) || (mode == extrapolation::nan && (xi < lo || xi > hi))) {
        variance[i] = kNaN;
        continue;
      }
      int left = 1;
      search_interval(4, n - 1, breaks.data(), xi, left);
      const int k = left - 1;
      double b[4], slope[4], curvature[4];
      const bool beyond =
          (xi < lo || xi > hi) && mode != extrapolation::polynomial && mode != extrapolation::raise;
      if (!beyond) {
        basis_values(knots_.data(), k, xi, b);
      } else {
        const double end = xi < lo ? lo : hi;
        basis_derivatives(knots_.data(), k, end, b, slope, curvature);
        if (mode == extrapolation::linear)
          for (int r = 0; r < 4; ++r) b[r] += (xi - end) * slope[r];
      }
      double q = 0.0;
      for (int r = 0; r < 4 && k + r < N; ++r) {
        double sum = cov_[at(4 * (k + r))] * b[r];
        for (int c = r + 1; c < 4 && k + c < N; ++c) sum += 2.0 * cov_[at(4 * (k + r) + (c - r))] * b[c];
        q += b[r] * sum;
      }
      variance[i] = q / wmean_;
    }
    return;
  }
  const std::vector<double>* band = nullptr;
  try {
    band = this->band();
  } catch (const std::bad_alloc&) {
    post_storage_failure(x.size());
    return;
  }
  if (band == nullptr) {
    cancelled();
    return;
  }
  auto interior = [n](int i) { return i >= 1 && i <= n - 2; };
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i % core::kCancellationPiece == 0 && cancelled()) return;
    const double xi = x[i];
    if (std::isnan(xi) || (mode == extrapolation::nan && (xi < lo || xi > hi))) {
      variance[i] = kNaN;
      continue;
    }
    // The piece of the point, as the evaluation places it (amortised O(1)
    // for points in increasing order).
    int left = 1;
    search_interval(4, n - 1, breaks.data(), xi, left);
    const int k = left - 1;
    const double h = scaled_[at(k + 1)] - scaled_[at(k)];
    double t = (xi - breaks[at(k)]) / havg_;
    // The curve on the piece from the values and second derivatives at its
    // ends (scaled abscissae, t from its start): A g_k + B g_k+1 + C gamma_k
    // + D gamma_k+1, and the slopes of the four; the end pieces continued
    // beyond the ends, or their end values and slopes.
    auto basis = [h](double u, double* v, double* d) {
      v[0] = 1.0 - u / h;
      v[1] = -(2.0 * u * h - 3.0 * u * u + u * u * u / h) / 6.0;
      v[2] = u / h;
      v[3] = -(u * h - u * u * u / h) / 6.0;
      d[0] = -1.0 / h;
      d[1] = -(2.0 * h - 6.0 * u + 3.0 * u * u / h) / 6.0;
      d[2] = 1.0 / h;
      d[3] = -(h - 3.0 * u * u / h) / 6.0;
    };
    double phi[4], slope[4];
    const bool beyond =
        (xi < lo || xi > hi) && mode != extrapolation::polynomial && mode != extrapolation::raise;
    if (!beyond) {
      basis(t, phi, slope);
    } else {
      const double end = xi < lo ? 0.0 : h;
      basis(end, phi, slope);
      if (mode == extrapolation::linear)
        for (int r = 0; r < 4; ++r) phi[r] += (t - end) * slope[r];
    }
    // phi on the unknowns of the interval, in their order: g_k, gamma_k
    // (interior only), g_k+1, gamma_k+1 (interior only).
    double z[4];
    int m = 0;
    z[m++] = phi[0];
    if (interior(k)) z[m++] = phi[1];
    z[m++] = phi[2];
    if (interior(k + 1)) z[m++] = phi[3];
    const double* f = band->data() + kBlock * k;
    const double L[4][4] = {
        {1.0, 0.0, 0.0, 0.0}, {f[4], 1.0, 0.0, 0.0}, {f[5], f[7], 1.0, 0.0}, {f[6], f[8], f[9], 1.0}};
    double q = 0.0;
    for (int r = 0; r < m; ++r) {
      for (int c = 0; c < r; ++c) z[r] -= L[r][c] * z[c];
      q += z[r] * z[r] / f[r];
    }
    variance[i] = q / wmean_;
  }
}

std::vector<double> smoothing_fit::standard_error(std::span<const double> x, double sigma) const {
  std::vector<double> out(x.size());
  variance(x, out);
  const double s = std::isnan(sigma) ? sigma_ : sigma;
  for (double& v : out) v = s * std::sqrt(v);
  return out;
}

smoothing_fit smoothing_fit::with_extrapolation(extrapolation mode) const {
  smoothing_fit f = *this;
  f.curve_ = curve_.with_extrapolation(mode);
  return f;
}

}  // namespace splinelib
