// Least-squares B-splines: the banded observation matrix is reduced to its
// triangular factor by Givens rotations, one data row at a time in
// increasing order of the abscissae, so that the fill stays inside the band
// (Lawson and Hanson, Solving Least Squares Problems, ch. 27); variable
// knots follow de Boor's redistribution, equidistributing the estimated
// K-th derivative to the power 1/K (A Practical Guide to Splines, ch. XII).
// Knots come from DB2NAK on a subset of the abscissae, B-spline values from
// basis_function_values, the piecewise form from DB2CPP. Cost
// O(NDATA K^2) per fit after one sort; abscissae must be distinct.
#include "splinelib/lsq_bspline.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/views.hpp"
#include "splinelib/bspline_eval.hpp"
#include "splinelib/bspline_interp.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/lsq_bspline_detail.hpp"
#include "splinelib/method_support.hpp"
#include "splinelib/sort.hpp"

namespace splinelib {

using views::mat1;
using views::vec1;

namespace {

// The argument checks of DB2LSQ and DB2VLS, all made; whether they passed.
bool arguments_valid(int NDATA, int KORDER, int NCOEF, int lowest_order) {
  bool valid = true;
  if (KORDER < lowest_order) {
    set_message_int(1, KORDER);
    set_message_int(2, lowest_order);
    E1MES(kTerminal, 1, "The order of the spline must be at least %(I2) while KORDER = %(I1) is given.");
    valid = false;
  }
  if (NCOEF < KORDER) {
    set_message_int(1, NCOEF);
    set_message_int(2, KORDER);
    E1MES(
        kTerminal, 2,
        "The number of coefficients must be at least as large as the order of the spline while NCOEF = %(I1) and KORDER = %(I2) are given.");
    valid = false;
  }
  if (NDATA < NCOEF) {
    set_message_int(1, NDATA);
    set_message_int(2, NCOEF);
    E1MES(
        kTerminal, 3,
        "The number of data points must be at least as large as the number of coefficients while NDATA = %(I1) and NCOEF = %(I2) are given.");
    valid = false;
  }
  return valid;
}

// The checks of sorted, distinct abscissae against the knots: inside the
// base interval, and an abscissa of its own for every B-spline (the
// Schoenberg-Whitney conditions, found by taking for each B-spline in turn
// the smallest abscissa not yet taken that lies in its support).
bool data_fit_knots(int n, const vec1<const double>& xs, const double* XKNOT, int k, int m,
                    const vec1<const int>& position) {
  const vec1<const double> t{XKNOT, m + k};
  for (const int i : {1, n}) {
    if (xs(i) < t(k) || xs(i) > t(m + 1)) {
      set_message_int(1, position(i));
      set_message_double(1, xs(i));
      set_message_int(2, k);
      set_message_double(2, t(k));
      set_message_int(3, m + 1);
      set_message_double(3, t(m + 1));
      E1MES(
          kFatal, 5,
          "The abscissa XDATA(%(I1)) = %(D1) lies outside the interval from XKNOT(%(I2)) = %(D2) to XKNOT(%(I3)) = %(D3) on which the spline is fitted.");
      return false;
    }
  }
  int i = 1;
  for (int j = 1; j <= m; ++j) {
    while (i <= n && (j == 1 ? xs(i) < t(j) : xs(i) <= t(j))) ++i;
    if (i > n || !(j == m ? xs(i) <= t(j + k) : xs(i) < t(j + k))) {
      set_message_int(1, j);
      set_message_int(2, j + k);
      set_message_int(3, m);
      E1MES(
          kFatal, 6,
          "Too few distinct abscissae lie inside the knot intervals for NCOEF = %(I3) coefficients: B-spline %(I1), supported on XKNOT(%(I1)) to XKNOT(%(I2)), has no abscissa of its own.  The least-squares system is rank deficient.");
      return false;
    }
    ++i;
  }
  return true;
}

// LINPACK's estimate of |R^-1|_1 for the upper triangular band factor R
// (K x M, R(j, j + d - 1) at row d of column j): R' y = e with the signs
// of e chosen, one at a time, to make y large, then R z = y; the estimate
// is |z|_1 / |y|_1, never above the true norm. Z (M) ends holding z; the
// rescalings keep it finite whatever the diagonal.
double inverse_norm_estimate(int k, int m, const mat1<const double>& r, double* Z) {
  const vec1<double> z{Z, m};
  auto rescale = [&](double s) { vector_scale(m, s, Z, 1); };
  auto abs_sum = [&] {
    double sum = 0.0;
    for (int j = 1; j <= m; ++j) sum += std::fabs(z(j));
    return sum;
  };

  // R' y = e: y(j) follows from row j of R', that is column j of R; its
  // products with rows j of R go into the later elements at once.
  vector_fill(m, 0.0, Z, 1);
  double ek = 1.0;
  for (int j = 1; j <= m; ++j) {
    const double rjj = r(1, j);
    if (z(j) != 0.0) ek = z(j) > 0.0 ? -std::fabs(ek) : std::fabs(ek);
    if (std::fabs(ek - z(j)) > std::fabs(rjj)) {
      const double s = std::fabs(rjj) / std::fabs(ek - z(j));
      rescale(s);
      ek *= s;
    }
    double wk = (ek - z(j)) / rjj;
    double wkm = (-ek - z(j)) / rjj;
    double s = std::fabs(wk);
    double sm = std::fabs(wkm);
    const int last = std::min(k, m - j + 1);
    for (int d = 2; d <= last; ++d) {
      sm += std::fabs(z(j + d - 1) + wkm * r(d, j));
      z(j + d - 1) += wk * r(d, j);
      s += std::fabs(z(j + d - 1));
    }
    if (s < sm) {
      const double t = wkm - wk;
      wk = wkm;
      for (int d = 2; d <= last; ++d) z(j + d - 1) += t * r(d, j);
    }
    z(j) = wk;
  }
  rescale(1.0 / abs_sum());

  // R z = y by back substitution.
  double ynorm = 1.0;
  for (int j = m; j >= 1; --j) {
    double sum = z(j);
    for (int d = 2; d <= std::min(k, m - j + 1); ++d) sum -= r(d, j) * z(j + d - 1);
    if (std::fabs(sum) > std::fabs(r(1, j))) {
      const double s = std::fabs(r(1, j)) / std::fabs(sum);
      rescale(s);
      ynorm *= s;
      sum *= s;
    }
    z(j) = sum / r(1, j);
  }
  return abs_sum() / ynorm;
}

// Why a least-squares system was found rank deficient to working precision.
struct rank_defect {
  int code = 0;  // 0 none; 7 a negligible diagonal element; 8 the condition
  int column = 0;
  double diagonal = 0.0, largest = 0.0;  // code 7
  double rcond = 0.0;                    // code 8
};

// The least-squares fit of sorted abscissae XS with ordinates FS on checked
// knots. WK: the factor R (K x NCOEF, R(j, j + d - 1) at row d of column
// j), the rotated right-hand side, then the B-spline values of a row and
// their recurrence's work (3 K); SCRATCH (NCOEF) for the condition
// estimate. The system is rank deficient to working precision when a
// diagonal element of R is at most 2^-52 times the largest, or else when
// the estimate of the reciprocal L1 condition number 1 / (|R|_1 |R^-1|_1)
// is at most 2^-52: without column pivoting a nearly dependent set of
// columns need not show in the diagonal. The B-splines sum to one, so the
// columns are in the scale of the spline's values and a tiny reciprocal
// condition means a spline of the data's size that the data cannot see.
// On such a defect, BSCOEF and RSS are untouched.
rank_defect fit_sorted(int n, const double* XS, const double* FS, int k, int m, const double* XKNOT,
                       double* BSCOEF, double& RSS, double* WK, double* SCRATCH) {
  const vec1<const double> xs{XS, n};
  const vec1<const double> fs{FS, n};
  const vec1<const double> t{XKNOT, m + k};
  const vec1<double> wk{WK, (k + 1) * m + 3 * k};
  const mat1<double> r{wk.at(1), k, m};
  const vec1<double> z{wk.at(k * m + 1), m};
  const vec1<double> row{wk.at((k + 1) * m + 1), k};
  vector_fill((k + 1) * m, 0.0, WK, 1);

  double rss = 0.0;
  for (int i = 1; i <= n; ++i) {
    // The knot interval of XS(i) within the base interval; the right end
    // itself belongs to the last interval of positive length.
    int left;
    search_interval(k, m - k + 2, t.at(k), xs(i), left);
    left += k - 1;
    if (left > m) {
      left = m;
      while (left > k && !(t(left) < t(left + 1))) --left;
    }
    basis_function_values(XKNOT, k, xs(i), left, row.at(1), wk.at((k + 1) * m + k + 1),
                          wk.at((k + 1) * m + 2 * k + 1));

    // Rotate the row (columns LEFT-K+1..LEFT) into R, column by column;
    // what is left of its right-hand side is its residual.
    const int c0 = left - k + 1;
    double y = fs(i);
    for (int p = 1; p <= k; ++p) {
      const int j = c0 + p - 1;
      const double b = row(p);
      if (b == 0.0) continue;
      const double a = r(1, j);
      const double rho = std::sqrt(a * a + b * b);
      const double c = a / rho;
      const double s = b / rho;
      r(1, j) = rho;
      for (int q = p + 1; q <= k; ++q) {
        const double ra = r(q - p + 1, j);
        const double wb = row(q);
        r(q - p + 1, j) = c * ra + s * wb;
        row(q) = c * wb - s * ra;
      }
      const double za = z(j);
      z(j) = c * za + s * y;
      y = c * y - s * za;
    }
    rss += y * y;
  }

  rank_defect defect;
  double largest = 0.0;
  for (int j = 1; j <= m; ++j) largest = std::max(largest, std::fabs(r(1, j)));
  for (int j = 1; j <= m; ++j) {
    if (!(std::fabs(r(1, j)) > DMACH(4) * largest)) {
      defect.code = 7;
      defect.column = j;
      defect.diagonal = r(1, j);
      defect.largest = largest;
      return defect;
    }
  }
  double norm = 0.0;  // |R|_1, the largest column sum
  for (int j = 1; j <= m; ++j) {
    double sum = 0.0;
    for (int d = 1; d <= std::min(k, j); ++d) sum += std::fabs(r(d, j - d + 1));
    norm = std::max(norm, sum);
  }
  const double rcond = 1.0 / (norm * inverse_norm_estimate(k, m, mat1<const double>{WK, k, m}, SCRATCH));
  if (!(rcond > DMACH(4))) {
    defect.code = 8;
    defect.rcond = rcond;
    return defect;
  }

  const vec1<double> coef{BSCOEF, m};
  for (int j = m; j >= 1; --j) {
    double sum = z(j);
    for (int d = 2; d <= std::min(k, m - j + 1); ++d) sum -= r(d, j) * coef(j + d - 1);
    coef(j) = sum / r(1, j);
  }
  RSS = rss;
  return defect;
}

void post_rank_deficient(const rank_defect& defect) {
  if (defect.code == 7) {
    set_message_int(1, defect.column);
    set_message_double(1, defect.diagonal);
    set_message_double(2, defect.largest);
    E1MES(
        kFatal, 7,
        "The least-squares system is rank deficient to working precision: diagonal element %(I1) of its triangular factor is %(D1) against a largest one of %(D2).");
    return;
  }
  set_message_double(1, defect.rcond);
  E1MES(
      kFatal, 8,
      "The least-squares system is rank deficient to working precision: an estimate of the reciprocal of the L1 condition number of its triangular factor is RCOND = %(D1).  The data do not determine the spline on these knots.");
}

// The body shared by DB2LSQ and DB2VLS: checks, the sorted data in
// WK(1..2 NDATA), the fit on XKNOT with SCRATCH (NCOEF, inside WK) for its
// condition estimate; then more(xs, fs, rest of WK) for DB2VLS's rounds.
// SCRATCH may be the sorted abscissae when more does not need them: the
// fit reads them only before the estimate.
// Presorted: WK(1..NDATA) and IWK hold the abscissae sorted and their
// positions already, from a caller that has checked them distinct, and
// only the ordinates are put in order.
template <class More>
void checked_fit(int NDATA, const double* XDATA, const double* FDATA, int KORDER, int NCOEF,
                 const double* XKNOT, double* BSCOEF, double& RSS, double* WK, int* IWK, int lowest_order,
                 double* SCRATCH, bool presorted, More more) {
  if (!arguments_valid(NDATA, KORDER, NCOEF, lowest_order)) return;
  DB3INT(KORDER, XKNOT, NCOEF);
  if (N1RTY(1) != 0) return;

  const int n = NDATA;
  const vec1<double> wk{WK, 2 * n};
  if (presorted) {
    const vec1<const double> f{FDATA, n};
    const vec1<const int> position{IWK, n};
    for (int i = 1; i <= n; ++i) wk(n + i) = f(position(i));
  } else if (!detail::sort_points(n, XDATA, FDATA, wk.at(1), wk.at(n + 1), IWK, 4)) {
    return;
  }
  const vec1<const double> xs{wk.at(1), n};
  const vec1<const double> fs{wk.at(n + 1), n};
  if (!data_fit_knots(n, xs, XKNOT, KORDER, NCOEF, vec1<const int>{IWK, n})) return;

  double* rest = WK + 2 * static_cast<long>(n);
  const rank_defect defect =
      fit_sorted(n, xs.at(1), fs.at(1), KORDER, NCOEF, XKNOT, BSCOEF, RSS, rest, SCRATCH);
  if (defect.code != 0) {
    post_rank_deficient(defect);
    return;
  }
  more(xs, fs, rest);
}

long long lsq_fit_work(long long NDATA, long long k, long long m) { return 2 * NDATA + (k + 1) * m + 3 * k; }
long long vls_fit_work(long long NDATA, long long k, long long m) {
  return 2 * NDATA + (2 * k + 8) * m + 5 * k + 5;
}

}  // namespace

int lsq_coefficient_count(int NDATA, int KORDER) { return std::max(KORDER, std::min(NDATA, NDATA / 4)); }

namespace {

// lsq_knots; presorted: WK(1..NDATA) and IWK hold the abscissae sorted and
// their positions already. The picked abscissae increase, so that DB2NAK
// takes them as they stand and leaves IWK as it is.
void knots_by_rank(int NDATA, const double* XDATA, int KORDER, int NCOEF, double* XKNOT, double* WK, int* IWK,
                   bool presorted) {
  const int n = NDATA;
  const int m = NCOEF;
  const vec1<double> wk{WK, n + 2 * m};
  const vec1<int> iwk{IWK, n};
  if (!presorted) {
    for (int i = 1; i <= n; ++i) iwk(i) = i;
    DSVRGP(n, XDATA, WK, IWK);
    if (N1RTY(1) >= kFatal) return;  // cancelled
  }
  const vec1<double> picked{wk.at(n + 1), m};
  for (int i = 1; i <= m; ++i) {
    const long long rank = m == 1 ? 1 : 1 + (2LL * (i - 1) * (n - 1) + (m - 1)) / (2LL * (m - 1));
    picked(i) = wk(static_cast<int>(rank));
  }
  DB2NAK(m, picked.at(1), KORDER, XKNOT, wk.at(n + m + 1), IWK);
}

// DB2LSQ; presorted as for checked_fit.
void fixed_knot_fit(int NDATA, const double* XDATA, const double* FDATA, int KORDER, int NCOEF,
                    const double* XKNOT, double* BSCOEF, double& RSS, double* WK, int* IWK, bool presorted) {
  const error_context context("DB2LSQ");
  checked_fit(NDATA, XDATA, FDATA, KORDER, NCOEF, XKNOT, BSCOEF, RSS, WK, IWK, 1, WK, presorted,
              [](const vec1<const double>&, const vec1<const double>&, double*) {});
}

// DB2VLS; presorted as for checked_fit.
void variable_knot_fit(int NDATA, const double* XDATA, const double* FDATA, int KORDER, int NCOEF,
                       double* XKNOT, double* BSCOEF, double& RSS, double* WK, int* IWK, bool presorted) {
  const error_context context("DB2VLS");
  // The picked abscissae (after the fit's work in the rest of WK) are not
  // in use while a fit is made: the condition estimate takes them.
  double* estimate_work =
      WK + 2 * static_cast<long>(NDATA) + (KORDER + 1) * static_cast<long>(NCOEF) + 3 * KORDER;
  checked_fit(
      NDATA, XDATA, FDATA, KORDER, NCOEF, XKNOT, BSCOEF, RSS, WK, IWK, 2, estimate_work, presorted,
      [&](const vec1<const double>& xs, const vec1<const double>& fs, double* rest) {
        const int n = NDATA;
        const int k = KORDER;
        const int m = NCOEF;
        const int pieces = m - k + 1;  // at most
        // The rest of WK: the fit's work, the picked abscissae and
        // DB2NAK's work, then the trial knots and coefficients, the
        // piecewise form of the best fit (coefficients, breaks, conversion
        // work), the integral of the density at the breaks and the density
        // on each piece.
        const vec1<double> work{rest, static_cast<int>(vls_fit_work(n, k, m) - 2 * n)};
        int at = (k + 1) * m + 3 * k + 1;
        auto take = [&](int length) {
          double* p = work.at(at);
          at += length;
          return p;
        };
        double* fit_work = work.at(1);
        const vec1<double> picked{take(m), m};
        double* sorted_picked = take(m);
        const vec1<double> knots{take(m + k), m + k};
        const vec1<double> coef{take(m), m};
        double* ppcoef = take(k * pieces);
        const vec1<double> brk{take(pieces + 1), pieces + 1};
        double* conversion = take(k * (k + 3));
        const vec1<double> integral{take(pieces + 1), pieces + 1};
        const vec1<double> density{take(pieces), pieces};
        const vec1<double> best_knots{XKNOT, m + k};

        // The bounds for the coefficients of a kept round: the data's range
        // widened by twice itself on either side (by 2^-26 of the data's
        // magnitude at least, for data constant up to rounding), or the
        // hull of the starting fit's coefficients where that is wider. The
        // spline lies between its smallest and largest coefficient, so the
        // rounds never leave the scale of the data or of the fit they start
        // from; a redistribution whose fit lowers the residual by swinging
        // through the gaps between the data, on B-splines the data hardly
        // determine, ends them.
        double lower = fs(1), upper = fs(1);
        for (int i = 2; i <= n; ++i) {
          lower = std::min(lower, fs(i));
          upper = std::max(upper, fs(i));
        }
        const double margin =
            std::max(2.0 * (upper - lower), 0x1p-26 * std::max(std::fabs(lower), std::fabs(upper)));
        lower -= margin;
        upper += margin;
        const vec1<const double> start{BSCOEF, m};
        for (int j = 1; j <= m; ++j) {
          lower = std::min(lower, start(j));
          upper = std::max(upper, start(j));
        }

        for (int round = 1; round <= 8; ++round) {
          // The K-th derivative of the best fit so far, from the jumps
          // of its (K-1)-th derivative, to the power 1/K on each piece.
          int l = 0;
          DB2CPP(k, XKNOT, m, BSCOEF, l, brk.at(1), ppcoef, conversion);
          if (N1RTY(1) != 0 || l < 2) return;
          const mat1<const double> pp{ppcoef, k, l};
          auto jump = [&](int i) { return std::fabs(pp(k, i + 1) - pp(k, i)) / (brk(i + 2) - brk(i)); };
          integral(1) = 0.0;
          for (int i = 1; i <= l; ++i) {
            const double before = jump(std::max(i - 1, 1));
            const double after = jump(std::min(i, l - 1));
            density(i) = std::pow(0.5 * (before + after), 1.0 / k);
            integral(i + 1) = integral(i) + density(i) * (brk(i + 1) - brk(i));
          }
          const double total = integral(l + 1);
          if (!(total > 0.0) || !std::isfinite(total)) return;

          // Abscissae splitting the integral into equal parts, kept
          // distinct and with room for the rest.
          picked(1) = xs(1);
          picked(m) = xs(n);
          int previous = 1;
          int piece = 1;
          for (int i = 2; i <= m - 1; ++i) {
            const double target = total * (i - 1) / (m - 1);
            while (piece < l && integral(piece + 1) < target) ++piece;
            const double u =
                density(piece) > 0.0 ? brk(piece) + (target - integral(piece)) / density(piece) : brk(piece);
            int rank;
            search_interval(k, n, xs.at(1), u, rank);
            if (rank < n && xs(rank + 1) - u < u - xs(rank)) ++rank;
            // An abscissa nearer to the one picked before than 2^-10 of its
            // distance to the point is the same site at the scale of the
            // knots (the top of a cluster, picked again across a gap): the
            // B-spline it was meant for would rest on the cluster's spread
            // alone. The next one above it is taken.
            if (rank > previous && rank < n && xs(rank) - picked(i - 1) < 0x1p-10 * (u - xs(rank))) ++rank;
            rank = std::min(std::max(rank, previous + 1), n - (m - i));
            picked(i) = xs(rank);
            previous = rank;
          }
          DB2NAK(m, picked.at(1), k, knots.at(1), sorted_picked, IWK);
          if (N1RTY(1) != 0) return;
          bool moved = false;
          for (int j = 1; j <= m + k; ++j) moved = moved || knots(j) != best_knots(j);
          if (!moved) return;

          double rss = 0.0;
          if (fit_sorted(n, xs.at(1), fs.at(1), k, m, knots.at(1), coef.at(1), rss, fit_work, picked.at(1))
                  .code != 0) {
            return;
          }
          if (!(rss < RSS * (1.0 - 1e-6))) return;
          for (int j = 1; j <= m; ++j) {
            if (!(coef(j) >= lower && coef(j) <= upper)) return;
          }
          vector_copy(m + k, knots.at(1), 1, XKNOT, 1);
          vector_copy(m, coef.at(1), 1, BSCOEF, 1);
          RSS = rss;
        }
      });
}

// Fit, then evaluation at the caller's points: the body of DS8LEZ and
// DS9LEZ (variable knots). Presorted: the data as for checked_fit, and
// XS(1..N) and POS the evaluation points sorted and their positions (then
// XVEC is not read); otherwise the routines sort them.
void fit_and_evaluate(bool variable, int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER,
                      int N, const double* XVEC, const double* XS, const int* POS, double* VALUE, double* W1,
                      double* W2, double* W3, int* IWK) {
  const bool presorted = XS != nullptr;
  const error_context context(variable ? "DS9LEZ" : "DS8LEZ");
  const int k = variable ? ITYPE - 11 : ITYPE - 8;
  const int m = lsq_coefficient_count(NDATA, k);
  knots_by_rank(NDATA, XDATA, k, m, W2, W3, IWK, presorted);
  if (N1RTY(1) >= kFatal) return;
  double rss = 0.0;
  if (variable) {
    variable_knot_fit(NDATA, XDATA, FDATA, k, m, W2, W1, rss, W3, IWK, presorted);
  } else {
    fixed_knot_fit(NDATA, XDATA, FDATA, k, m, W2, W1, rss, W3, IWK, presorted);
  }
  if (N1RTY(1) >= kFatal) return;
  if (presorted) {
    detail::evaluate_bspline_sorted(IDER, N, XS, POS, VALUE, k, W2, m, W1, W3, IWK);
  } else {
    detail::evaluate_bspline(IDER, N, XVEC, VALUE, k, W2, m, W1, W3, IWK);
  }
}

}  // namespace

void lsq_knots(int NDATA, const double* XDATA, int KORDER, int NCOEF, double* XKNOT, double* WK, int* IWK) {
  knots_by_rank(NDATA, XDATA, KORDER, NCOEF, XKNOT, WK, IWK, false);
}

void DB2LSQ(int NDATA, const double* XDATA, const double* FDATA, int KORDER, int NCOEF, const double* XKNOT,
            double* BSCOEF, double& RSS, double* WK, int* IWK) {
  fixed_knot_fit(NDATA, XDATA, FDATA, KORDER, NCOEF, XKNOT, BSCOEF, RSS, WK, IWK, false);
}

void DB2VLS(int NDATA, const double* XDATA, const double* FDATA, int KORDER, int NCOEF, double* XKNOT,
            double* BSCOEF, double& RSS, double* WK, int* IWK) {
  variable_knot_fit(NDATA, XDATA, FDATA, KORDER, NCOEF, XKNOT, BSCOEF, RSS, WK, IWK, false);
}

void DS8LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  fit_and_evaluate(false, NDATA, XDATA, FDATA, ITYPE, IDER, N, XVEC, nullptr, nullptr, VALUE, W1, W2, W3,
                   IWK);
}

void DS9LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  fit_and_evaluate(true, NDATA, XDATA, FDATA, ITYPE, IDER, N, XVEC, nullptr, nullptr, VALUE, W1, W2, W3, IWK);
}

void detail::lsq_fit_and_evaluate_sorted(int NDATA, const double* XDATA, const double* FDATA, int ITYPE,
                                         int IDER, int N, const double* XS, const int* POS, double* VALUE,
                                         double* W1, double* W2, double* W3, int* IWK) {
  fit_and_evaluate(ITYPE >= 13, NDATA, XDATA, FDATA, ITYPE, IDER, N, nullptr, XS, POS, VALUE, W1, W2, W3,
                   IWK);
}

long long lsq_method_work(int ITYPE, long long NDATA, long long N) {
  const bool variable = ITYPE >= 13;
  const long long k = variable ? ITYPE - 11 : ITYPE - 8;
  const long long m =
      lsq_coefficient_count(static_cast<int>(std::min<long long>(NDATA, 2147483647)), static_cast<int>(k));
  const long long fit = variable ? vls_fit_work(NDATA, k, m) : lsq_fit_work(NDATA, k, m);
  // The evaluation at sorted points needs N elements less than with its
  // own sort; the last N elements hold the points DS2LEZ has sorted.
  return 2 * m + k + std::max({NDATA + 2 * m, fit, detail::bspline_evaluation_work(N, k, m) - N}) + N;
}

}  // namespace splinelib
