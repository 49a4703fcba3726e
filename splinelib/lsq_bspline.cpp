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

// The least-squares fit of sorted abscissae XS with ordinates FS on checked
// knots. WK: the factor R (K x NCOEF, R(j, j + d - 1) at row d of column
// j), the rotated right-hand side, then the B-spline values of a row and
// their recurrence's work (3 K). Returns 0 on success, otherwise the
// column of the first diagonal element of R at most 2^-52 times the
// largest (BSCOEF and RSS then untouched); that element's value and the
// largest go to diagonal and largest.
int fit_sorted(int n, const double* XS, const double* FS, int k, int m, const double* XKNOT, double* BSCOEF,
               double& RSS, double* WK, double& diagonal, double& largest) {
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

  largest = 0.0;
  for (int j = 1; j <= m; ++j) largest = std::max(largest, std::fabs(r(1, j)));
  for (int j = 1; j <= m; ++j) {
    if (!(std::fabs(r(1, j)) > DMACH(4) * largest)) {
      diagonal = r(1, j);
      return j;
    }
  }

  const vec1<double> coef{BSCOEF, m};
  for (int j = m; j >= 1; --j) {
    double sum = z(j);
    for (int d = 2; d <= std::min(k, m - j + 1); ++d) sum -= r(d, j) * coef(j + d - 1);
    coef(j) = sum / r(1, j);
  }
  RSS = rss;
  return 0;
}

void post_rank_deficient(int column, double diagonal, double largest) {
  set_message_int(1, column);
  set_message_double(1, diagonal);
  set_message_double(2, largest);
  E1MES(
      kFatal, 7,
      "The least-squares system is rank deficient to working precision: diagonal element %(I1) of its triangular factor is %(D1) against a largest one of %(D2).");
}

// The body shared by DB2LSQ and DB2VLS: checks, the sorted data in
// WK(1..2 NDATA), the fit on XKNOT; then more(xs, fs, rest of WK) for
// DB2VLS's rounds.
template <class More>
void checked_fit(int NDATA, const double* XDATA, const double* FDATA, int KORDER, int NCOEF,
                 const double* XKNOT, double* BSCOEF, double& RSS, double* WK, int* IWK, int lowest_order,
                 More more) {
  if (!arguments_valid(NDATA, KORDER, NCOEF, lowest_order)) return;
  DB3INT(KORDER, XKNOT, NCOEF);
  if (N1RTY(1) != 0) return;

  const int n = NDATA;
  const vec1<double> wk{WK, 2 * n};
  if (!detail::sort_points(n, XDATA, FDATA, wk.at(1), wk.at(n + 1), IWK, 4)) return;
  const vec1<const double> xs{wk.at(1), n};
  const vec1<const double> fs{wk.at(n + 1), n};
  if (!data_fit_knots(n, xs, XKNOT, KORDER, NCOEF, vec1<const int>{IWK, n})) return;

  double diagonal = 0.0, largest = 0.0;
  double* rest = WK + 2 * static_cast<long>(n);
  if (const int column =
          fit_sorted(n, xs.at(1), fs.at(1), KORDER, NCOEF, XKNOT, BSCOEF, RSS, rest, diagonal, largest)) {
    post_rank_deficient(column, diagonal, largest);
    return;
  }
  more(xs, fs, rest);
}

// Fit, then evaluation at the caller's points: the body of DS8LEZ and
// DS9LEZ. fit(k, ncoef) fits on the knots in W2.
template <class Fit>
void fit_and_evaluate(std::string_view name, int NDATA, const double* XDATA, int k, int IDER, int N,
                      const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK,
                      Fit fit) {
  const error_context context(name);
  const int m = lsq_coefficient_count(NDATA, k);
  lsq_knots(NDATA, XDATA, k, m, W2, W3, IWK);
  if (N1RTY(1) >= kFatal) return;
  fit(m);
  if (N1RTY(1) >= kFatal) return;
  detail::evaluate_bspline(IDER, N, XVEC, VALUE, k, W2, m, W1, W3, IWK);
}

long long lsq_fit_work(long long NDATA, long long k, long long m) { return 2 * NDATA + (k + 1) * m + 3 * k; }
long long vls_fit_work(long long NDATA, long long k, long long m) {
  return 2 * NDATA + (2 * k + 8) * m + 5 * k + 5;
}

}  // namespace

int lsq_coefficient_count(int NDATA, int KORDER) { return std::max(KORDER, std::min(NDATA, NDATA / 4)); }

void lsq_knots(int NDATA, const double* XDATA, int KORDER, int NCOEF, double* XKNOT, double* WK, int* IWK) {
  const int n = NDATA;
  const int m = NCOEF;
  const vec1<double> wk{WK, n + 2 * m};
  const vec1<int> iwk{IWK, n};
  for (int i = 1; i <= n; ++i) iwk(i) = i;
  DSVRGP(n, XDATA, WK, IWK);
  if (N1RTY(1) >= kFatal) return;  // cancelled
  const vec1<double> picked{wk.at(n + 1), m};
  for (int i = 1; i <= m; ++i) {
    const long long rank = m == 1 ? 1 : 1 + (2LL * (i - 1) * (n - 1) + (m - 1)) / (2LL * (m - 1));
    picked(i) = wk(static_cast<int>(rank));
  }
  DB2NAK(m, picked.at(1), KORDER, XKNOT, wk.at(n + m + 1), IWK);
}

void DB2LSQ(int NDATA, const double* XDATA, const double* FDATA, int KORDER, int NCOEF, const double* XKNOT,
            double* BSCOEF, double& RSS, double* WK, int* IWK) {
  const error_context context("DB2LSQ");
  checked_fit(NDATA, XDATA, FDATA, KORDER, NCOEF, XKNOT, BSCOEF, RSS, WK, IWK, 1,
              [](const vec1<const double>&, const vec1<const double>&, double*) {});
}

void DB2VLS(int NDATA, const double* XDATA, const double* FDATA, int KORDER, int NCOEF, double* XKNOT,
            double* BSCOEF, double& RSS, double* WK, int* IWK) {
  const error_context context("DB2VLS");
  checked_fit(
      NDATA, XDATA, FDATA, KORDER, NCOEF, XKNOT, BSCOEF, RSS, WK, IWK, 2,
      [&](const vec1<const double>& xs, const vec1<const double>& fs, double* rest) {
        const int n = NDATA;
        const int k = KORDER;
        const int m = NCOEF;
        const int pieces = m - k + 1;  // at most
        // The rest of WK: the fit's work, then the trial knots and
        // coefficients, the piecewise form of the best fit (coefficients,
        // breaks, conversion work), the integral of the density at the
        // breaks, the density on each piece, the picked abscissae and
        // DB2NAK's work.
        const vec1<double> work{rest, static_cast<int>(vls_fit_work(n, k, m) - 2 * n)};
        int at = (k + 1) * m + 3 * k + 1;
        auto take = [&](int length) {
          double* p = work.at(at);
          at += length;
          return p;
        };
        double* fit_work = work.at(1);
        const vec1<double> knots{take(m + k), m + k};
        const vec1<double> coef{take(m), m};
        double* ppcoef = take(k * pieces);
        const vec1<double> brk{take(pieces + 1), pieces + 1};
        double* conversion = take(k * (k + 3));
        const vec1<double> integral{take(pieces + 1), pieces + 1};
        const vec1<double> density{take(pieces), pieces};
        const vec1<double> picked{take(m), m};
        double* sorted_picked = take(m);
        const vec1<double> best_knots{XKNOT, m + k};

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
            rank = std::min(std::max(rank, previous + 1), n - (m - i));
            picked(i) = xs(rank);
            previous = rank;
          }
          DB2NAK(m, picked.at(1), k, knots.at(1), sorted_picked, IWK);
          if (N1RTY(1) != 0) return;
          bool moved = false;
          for (int j = 1; j <= m + k; ++j) moved = moved || knots(j) != best_knots(j);
          if (!moved) return;

          double rss = 0.0, diagonal = 0.0, largest = 0.0;
          if (fit_sorted(n, xs.at(1), fs.at(1), k, m, knots.at(1), coef.at(1), rss, fit_work, diagonal,
                         largest) != 0) {
            return;
          }
          if (!(rss < RSS * (1.0 - 1e-6))) return;
          vector_copy(m + k, knots.at(1), 1, XKNOT, 1);
          vector_copy(m, coef.at(1), 1, BSCOEF, 1);
          RSS = rss;
        }
      });
}

void DS8LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  const int k = ITYPE - 8;
  fit_and_evaluate("DS8LEZ", NDATA, XDATA, k, IDER, N, XVEC, VALUE, W1, W2, W3, IWK, [&](int m) {
    double rss = 0.0;
    DB2LSQ(NDATA, XDATA, FDATA, k, m, W2, W1, rss, W3, IWK);
  });
}

void DS9LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK) {
  const int k = ITYPE - 11;
  fit_and_evaluate("DS9LEZ", NDATA, XDATA, k, IDER, N, XVEC, VALUE, W1, W2, W3, IWK, [&](int m) {
    double rss = 0.0;
    DB2VLS(NDATA, XDATA, FDATA, k, m, W2, W1, rss, W3, IWK);
  });
}

long long lsq_method_work(int ITYPE, long long NDATA, long long N) {
  const bool variable = ITYPE >= 13;
  const long long k = variable ? ITYPE - 11 : ITYPE - 8;
  const long long m =
      lsq_coefficient_count(static_cast<int>(std::min<long long>(NDATA, 2147483647)), static_cast<int>(k));
  const long long fit = variable ? vls_fit_work(NDATA, k, m) : lsq_fit_work(NDATA, k, m);
  return 2 * m + k + std::max({NDATA + 2 * m, fit, detail::bspline_evaluation_work(N, k, m)});
}

}  // namespace splinelib
