// B-spline evaluation on a grid: conversion to piecewise-polynomial form
// (de Boor, A Practical Guide to Splines, the B-spline to pp conversion),
// interval search with a remembered start (de Boor's interval search) and
// nested multiplication of the local Taylor polynomials.
// Cost: O(NCOEF * KORDER^2) for the conversion, O(N * KORDER) for the
// evaluation of N increasing points, each located in O(1) amortised.
#include "splinelib/bspline_eval.hpp"

#include "console/views.hpp"
#include "splinelib/bspline_interp.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/kernel_bodies.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/routine_context.hpp"

namespace splinelib {

using views::mat1;
using views::vec1;

namespace {

// The remembered start of the interval search, shared by every caller.
int search_start = 1;

// "x is not below t": a NaN x counts as lying at or right of every point.
bool not_below(double x, double t) { return !(x < t); }

}  // namespace

void detail::reset_search_start() { search_start = 1; }

void search_interval(int /*unused*/, int LXT, const double* XT, double X, int& LEFT) {
  const vec1<const double> xt{XT, LXT};
  int& ilo = search_start;
  int ihi = ilo + 1;
  int istep = 1;

  if (ihi >= LXT) {
    if (not_below(X, xt(LXT))) {
      LEFT = LXT;
      return;
    }
    if (LXT <= 1) {
      LEFT = 1;
      return;
    }
    ilo = LXT - 1;
    ihi = LXT;
  }

  if (X < xt(ihi)) {
    if (not_below(X, xt(ilo))) {
      LEFT = ilo;
      return;
    }
    // Gallop downward until a breakpoint at or left of X brackets it.
    bool bracketed = false;
    for (;;) {
      ihi = ilo;
      ilo = ihi - istep;
      if (ilo <= 1) break;
      if (not_below(X, xt(ilo))) {
        bracketed = true;
        break;
      }
      istep *= 2;
    }
    if (!bracketed) {
      ilo = 1;
      if (X < xt(1)) {
        LEFT = 1;
        return;
      }
    }
  } else {
    // Gallop upward until a breakpoint right of X brackets it.
    bool bracketed = false;
    for (;;) {
      ilo = ihi;
      ihi = ilo + istep;
      if (ihi >= LXT) break;
      if (X < xt(ihi)) {
        bracketed = true;
        break;
      }
      istep *= 2;
    }
    if (!bracketed) {
      if (not_below(X, xt(LXT))) {
        LEFT = LXT;
        return;
      }
      ihi = LXT;
    }
  }

  // Bisection on XT(ILO) <= X < XT(IHI).
  for (;;) {
    const int middle = (ilo + ihi) / 2;
    if (middle == ilo) {
      LEFT = ilo;
      return;
    }
    if (not_below(X, xt(middle))) {
      ilo = middle;
    } else {
      ihi = middle;
    }
  }
}

namespace {

// The kernels DB3CPP calls: the public ones (the code every result with
// NaNs comes from) or their inlined bodies, which DB2CPP takes for knots
// and coefficients free of NaNs, where the results are the same bit for
// bit.
template <bool kInline>
struct conversion_kernels {
  static void vector_fill(int n, double a, double* x, int incx) {
    if constexpr (kInline) {
      detail::vector_fill(n, a, x, incx);
    } else {
      splinelib::vector_fill(n, a, x, incx);
    }
  }
  static void vector_copy(int n, const double* x, int incx, double* y, int incy) {
    if constexpr (kInline) {
      detail::copy_elements(n, x, incx, y, incy);
    } else {
      splinelib::vector_copy(n, x, incx, y, incy);
    }
  }
  static double dot_product(int n, const double* x, int incx, const double* y, int incy) {
    if constexpr (kInline) {
      return detail::dot_product(n, x, incx, y, incy);
    } else {
      return splinelib::dot_product(n, x, incx, y, incy);
    }
  }
};

template <bool kInline>
void db3cpp_body(int KORDER, const double* XKNOT, int NCOEF, const double* BSCOEF, int& NPPCF, double* BREAK,
                 double* PPCOEF, double* BIATX, double* DELTAL, double* DELTAR, double* SCRTCH) {
  using K = conversion_kernels<kInline>;

  detail::in_context("DB3CPP", [&] {
    const int k = KORDER;
    const vec1<const double> t{XKNOT, NCOEF + k};
    const vec1<const double> bscoef{BSCOEF, NCOEF};
    const vec1<double> brk{BREAK, NCOEF - k + 2};
    const mat1<double> ppcoef{PPCOEF, k, NCOEF - k + 1};
    const vec1<double> biatx{BIATX, k};
    const vec1<double> deltal{DELTAL, k};
    const vec1<double> deltar{DELTAR, k};
    const mat1<double> scrtch{SCRTCH, k, k};

    // Entries of the difference table that a zero-length knot span leaves
    // unset start from zero rather than from whatever the work space held.
    K::vector_fill(k * k, 0.0, SCRTCH, 1);

    brk(1) = t(k);
    int l = 0;
    for (int left = k; left <= NCOEF; ++left) {
      if (t(left + 1) == t(left)) continue;  // no piece on a zero-length interval
      ++l;
      brk(l + 1) = t(left + 1);
      if (k == 1) {
        ppcoef(1, l) = bscoef(left);
        continue;
      }

      // Divided differences of the coefficients: column j + 1 of SCRTCH
      // holds the B-spline coefficients of the j-th derivative.
      K::vector_copy(k, bscoef.at(left - k + 1), 1, scrtch.at(1, 1), 1);
      for (int j = 1; j <= k - 1; ++j) {
        const int kmj = k - j;
        for (int i = 1; i <= kmj; ++i) {
          const double diff = t(left + i) - t(left + i - kmj);
          if (diff > 0.0) scrtch(i, j + 1) = ((scrtch(i + 1, j) - scrtch(i, j)) / diff) * kmj;
        }
      }

      // The derivatives at T(LEFT) from the B-spline values of rising order
      // there, the highest derivative first.
      biatx(1) = 1.0;
      ppcoef(k, l) = scrtch(1, k);
      for (int jp1 = 2; jp1 <= k; ++jp1) {
        const int j = jp1 - 1;
        deltar(j) = t(left + j) - t(left);
        deltal(j) = t(left) - t(left + 1 - j);
        double saved = 0.0;
        for (int r = 1; r <= j; ++r) {
          const double term = biatx(r) / (deltar(r) + deltal(j + 1 - r));
          biatx(r) = saved + deltar(r) * term;
          saved = deltal(j + 1 - r) * term;
        }
        biatx(j + 1) = saved;
        ppcoef(k + 1 - jp1, l) = K::dot_product(jp1, BIATX, 1, scrtch.at(1, k + 1 - jp1), 1);
      }
    }
    NPPCF = l;
  });
}

}  // namespace

void DB3CPP(int KORDER, const double* XKNOT, int NCOEF, const double* BSCOEF, int& NPPCF, double* BREAK,
            double* PPCOEF, double* BIATX, double* DELTAL, double* DELTAR, double* SCRTCH) {
  db3cpp_body<false>(KORDER, XKNOT, NCOEF, BSCOEF, NPPCF, BREAK, PPCOEF, BIATX, DELTAL, DELTAR, SCRTCH);
}

void DB2CPP(int KORDER, const double* XKNOT, int NCOEF, const double* BSCOEF, int& NPPCF, double* BREAK,
            double* PPCOEF, double* WK) {
  detail::in_context("DB2CPP", [&] {
    if (KORDER <= 0) {
      set_message_int(1, KORDER);
      E1MES(kTerminal, 1, "The order of the spline must be at least 1 while KORDER = %(I1) is given.");
      return;
    }
    if (NCOEF < KORDER) {
      set_message_int(1, NCOEF);
      set_message_int(2, KORDER);
      E1MES(kTerminal, 3,
            "The number of coefficients must be at least as large as the order of the spline while "
            "NCOEF = %(I1) and KORDER = %(I2) are given.");
      return;
    }
    DB3INT(KORDER, XKNOT, NCOEF);
    if (N1RTY(1) != 0) return;

    const int k = KORDER;
    const vec1<double> wk{WK, k * (k + 3)};
    // Knots and coefficients free of NaNs are converted with the kernels
    // inlined; the results are those of DB3CPP.
    if (detail::fast_paths() && detail::free_of_nans(NCOEF + k, XKNOT, 1) &&
        detail::free_of_nans(NCOEF, BSCOEF, 1)) {
      db3cpp_body<true>(KORDER, XKNOT, NCOEF, BSCOEF, NPPCF, BREAK, PPCOEF, wk.at(1), wk.at(k + 1),
                        wk.at(2 * k + 1), wk.at(3 * k + 1));
    } else {
      DB3CPP(KORDER, XKNOT, NCOEF, BSCOEF, NPPCF, BREAK, PPCOEF, wk.at(1), wk.at(k + 1), wk.at(2 * k + 1),
             wk.at(3 * k + 1));
    }
  });
}

void DB21GD(int IDERIV, int N, const double* XVEC, int KORDER, const double* XKNOT, int NCOEF,
            const double* BSCOEF, double* VALUE, double* PPCOEF, double* BREAK, int* LEFT, double* H,
            double* CWORK, double* WK) {
  detail::in_context("DB21GD", [&] {
    if (N < 1) {
      set_message_int(1, N);
      E1MES(kTerminal, 2, "The length of XVEC must be at least one while N = %(I1) is given.");
    }
    if (IDERIV < 0) {
      set_message_int(1, IDERIV);
      E1MES(kTerminal, 4,
            "The order of the derivative must be at least zero, while IDERIV = %(I1) is given.");
    }
    if (KORDER < 1) {
      set_message_int(1, KORDER);
      E1MES(kTerminal, 1, "The order of the spline must be at least 1 while KORDER = %(I1) is given.");
    }
    const vec1<const double> xvec{XVEC, N > 0 ? N : 0};
    for (int i = 2; i <= N; ++i) {
      if (xvec(i - 1) >= xvec(i)) {
        set_message_int(1, i - 1);
        set_message_int(2, i);
        set_message_double(1, xvec(i - 1));
        set_message_double(2, xvec(i));
        E1MES(kFatal, 5,
              "The X data values must be strictly increasing, but XVEC(%(I1)) = %(D1) and XVEC(%(I2)) = "
              "%(D2).");
      }
    }
    if (NCOEF < KORDER) {
      set_message_int(1, NCOEF);
      set_message_int(2, KORDER);
      E1MES(kTerminal, 3,
            "The number of coefficients must be greater than or equal to the order while NCOEF = %(I1) and "
            "KORDER = %(I2) are given.");
    }
    if (N1RTY(0) != 0) return;

    int npieces = 0;
    DB2CPP(KORDER, XKNOT, NCOEF, BSCOEF, npieces, BREAK, PPCOEF, WK);
    if (N1RTY(1) != 0) return;

    const vec1<double> value{VALUE, N};
    if (npieces < 1) {
      // Knots whose basic interval T(KORDER)..T(NCOEF+1) has no length carry
      // no polynomial piece; the spline is taken as zero.
      vector_fill(N, 0.0, VALUE, 1);
      return;
    }

    const vec1<const double> brk{BREAK, npieces + 1};
    const mat1<const double> ppcoef{PPCOEF, KORDER, npieces};
    const vec1<int> left{LEFT, N};
    const vec1<double> h{H, N};
    const vec1<double> cwork{CWORK, N};

    // The points rise, so each search starts next to the previous piece.
    for (int i = 1; i <= N; ++i) search_interval(KORDER, npieces, BREAK, xvec(i), left(i));
    for (int i = 1; i <= N; ++i) {
      h(i) = xvec(i) - brk(left(i));
      value(i) = 0.0;
    }

    const int m = KORDER - IDERIV;
    if (m <= 0) return;  // a derivative of order KORDER or more vanishes

    // Nested multiplication of the Taylor sum of the IDERIV-th derivative,
    // one coefficient row for all points at a time.
    double w = m;
    for (int j = KORDER; j >= IDERIV + 1; --j) {
      for (int i = 1; i <= N; ++i) {
        const double c = ppcoef(j, left(i));
        cwork(i) = c;
        value(i) = c + (value(i) / w) * h(i);
      }
      w -= 1.0;
    }
  });
}

}  // namespace splinelib
