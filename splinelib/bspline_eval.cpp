// B-spline evaluation on a grid: conversion to piecewise-polynomial form
// (de Boor, A Practical Guide to Splines, the B-spline to pp conversion),
// interval search with a remembered start (de Boor's interval search) and
// nested multiplication of the local Taylor polynomials.
// Cost: O(NCOEF * KORDER^2) for the conversion, O(N * KORDER) for the
// evaluation of N increasing points, each located in O(1) amortised.
// Data free of NaNs (and finite knots) take a fast way through the same
// steps: kernels and search inlined, pieces and points four at a time in
// the lanes of a vector on processors with AVX; the plain way, which data
// with NaNs take, gives the same results bit for bit.
#include "splinelib/bspline_eval.hpp"

#include "core/views.hpp"
#include "splinelib/bspline_interp.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/kernel_bodies.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/routine_context.hpp"

#if SPLINELIB_FMA_DISPATCH
#include <immintrin.h>
#endif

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

namespace {

// search_interval's steps, for the routines of this file to inline.
inline void find_interval(int LXT, const double* XT, double X, int& LEFT) {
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

}  // namespace

void search_interval(int /*unused*/, int LXT, const double* XT, double X, int& LEFT) {
  find_interval(LXT, XT, X, LEFT);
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

// One piece of DB3CPP's conversion for an order k known when compiling:
// the polynomial coefficients at T(LEFT) into pp(1..k), with the work
// arrays of one piece (the difference table scr, k x k by columns, and
// biatx, deltal, deltar). The steps are DB3CPP's.
template <int k>
[[gnu::always_inline]] inline void convert_piece(const vec1<const double>& t,
                                                 const vec1<const double>& bscoef, int left, double* scr,
                                                 double* bi, double* dl, double* dr, double* pp) {
  const mat1<double> scrtch{scr, k, k};
  const vec1<double> biatx{bi, k};
  const vec1<double> deltal{dl, k};
  const vec1<double> deltar{dr, k};
  const vec1<double> ppcoef{pp, k};
  for (int i = 1; i <= k; ++i) scrtch(i, 1) = bscoef(left - k + i);
  for (int j = 1; j <= k - 1; ++j) {
    const int kmj = k - j;
    for (int i = 1; i <= kmj; ++i) {
      const double diff = t(left + i) - t(left + i - kmj);
      if (diff > 0.0) scrtch(i, j + 1) = ((scrtch(i + 1, j) - scrtch(i, j)) / diff) * kmj;
    }
  }
  biatx(1) = 1.0;
  ppcoef(k) = scrtch(1, k);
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
    ppcoef(k + 1 - jp1) = detail::dot_product(jp1, bi, 1, scrtch.at(1, k + 1 - jp1), 1);
  }
}

#if SPLINELIB_FMA_DISPATCH
// t(i + p) in lane p of the result, T pointing at t(1).
SPLINELIB_TARGET_FMA [[gnu::always_inline]] inline __m256d four_knots(const double* T, int i) {
  return _mm256_loadu_pd(T + (i - 1));
}

// Four consecutive pieces, T(LEFT) < T(LEFT+1) < ... < T(LEFT+4), one in
// each lane of a vector: every lane takes convert_piece's steps for its own
// piece (with finite nondecreasing knots every difference in a piece's
// table is positive, so the test for it is always passed and left out).
// The polynomial coefficients go to pp, k for each piece in turn; the work
// arrays of the last piece go to scr, bi, dl and dr.
template <int k>
SPLINELIB_TARGET_FMA void convert_four_pieces(const double* T, const double* C, int left, double* pp,
                                              double* scr, double* bi, double* dl, double* dr) {
  // T points at t(1), C at the first coefficient.
  __m256d table[k][k];  // table[j - 1][i - 1]: row i of column j
  __m256d biatx[k], deltal[k], deltar[k];
  for (int i = 1; i <= k; ++i) table[0][i - 1] = _mm256_loadu_pd(C + (left - k + i - 1));
  for (int j = 1; j <= k - 1; ++j) {
    const int kmj = k - j;
    for (int i = 1; i <= kmj; ++i) {
      const __m256d diff = _mm256_sub_pd(four_knots(T, left + i), four_knots(T, left + i - kmj));
      table[j][i - 1] = _mm256_mul_pd(
          _mm256_div_pd(_mm256_sub_pd(table[j - 1][i], table[j - 1][i - 1]), diff), _mm256_set1_pd(kmj));
    }
  }
  alignas(32) double lanes[k][4];  // the coefficients, derivative m - 1 in lanes[m - 1]
  biatx[0] = _mm256_set1_pd(1.0);
  _mm256_store_pd(lanes[k - 1], table[k - 1][0]);
  for (int jp1 = 2; jp1 <= k; ++jp1) {
    const int j = jp1 - 1;
    deltar[j - 1] = _mm256_sub_pd(four_knots(T, left + j), four_knots(T, left));
    deltal[j - 1] = _mm256_sub_pd(four_knots(T, left), four_knots(T, left + 1 - j));
    __m256d saved = _mm256_setzero_pd();
    for (int r = 1; r <= j; ++r) {
      const __m256d term = _mm256_div_pd(biatx[r - 1], _mm256_add_pd(deltar[r - 1], deltal[j - r]));
      biatx[r - 1] = _mm256_add_pd(saved, _mm256_mul_pd(deltar[r - 1], term));
      saved = _mm256_mul_pd(deltal[j - r], term);
    }
    biatx[j] = saved;
    __m256d sum = _mm256_setzero_pd();
    for (int i = 1; i <= jp1; ++i)
      sum = _mm256_add_pd(sum, _mm256_mul_pd(biatx[i - 1], table[k - jp1][i - 1]));
    _mm256_store_pd(lanes[k - jp1], sum);
  }
  for (int p = 0; p < 4; ++p) {
    for (int m = 0; m < k; ++m) pp[p * k + m] = lanes[m][p];
  }
  // The work arrays as the fourth piece leaves them.
  alignas(32) double last[4];
  for (int j = 1; j <= k; ++j) {
    for (int i = 1; i <= k - j + 1; ++i) {
      _mm256_store_pd(last, table[j - 1][i - 1]);
      scr[(i - 1) + (j - 1) * k] = last[3];
    }
  }
  for (int i = 0; i < k; ++i) {
    _mm256_store_pd(last, biatx[i]);
    bi[i] = last[3];
  }
  for (int i = 0; i < k - 1; ++i) {
    _mm256_store_pd(last, deltal[i]);
    dl[i] = last[3];
    _mm256_store_pd(last, deltar[i]);
    dr[i] = last[3];
  }
}
#endif

// DB3CPP's conversion for finite, nondecreasing knots (checked by the
// caller) and coefficients free of NaNs, for order k. Every difference of
// knots in a piece's table then spans the piece's own interval and is
// positive, so no piece leans on what the one before left in the table:
// runs of four pieces go side by side in the lanes of a vector where the
// processor has them, the others one by one, and the caller's work arrays
// end as the last piece leaves them.
template <int k>
void convert_pieces(int NCOEF, const vec1<const double>& t, const vec1<const double>& bscoef, int& NPPCF,
                    const vec1<double>& brk, double* PPCOEF, double* BIATX, double* DELTAL, double* DELTAR,
                    double* SCRTCH) {
  struct work {
    double scr[k * k] = {};
    double bi[k] = {};
    double dl[k] = {};
    double dr[k] = {};
  } w;
  const auto next_piece = [&](int left) {
    while (left <= NCOEF && t(left + 1) == t(left)) ++left;
    return left;
  };
#if SPLINELIB_FMA_DISPATCH
  const bool vectors = detail::has_fused_multiply_add();
#endif
  brk(1) = t(k);
  int l = 0;
  int left = next_piece(k);
  while (left <= NCOEF) {
#if SPLINELIB_FMA_DISPATCH
    if (vectors && left + 3 <= NCOEF && t(left + 2) != t(left + 1) && t(left + 3) != t(left + 2) &&
        t(left + 4) != t(left + 3)) {
      for (int p = 1; p <= 4; ++p) brk(l + 1 + p) = t(left + p);
      convert_four_pieces<k>(t.at(1), bscoef.at(1), left, PPCOEF + l * k, w.scr, w.bi, w.dl, w.dr);
      l += 4;
      left = next_piece(left + 4);
      continue;
    }
#endif
    brk(l + 2) = t(left + 1);
    convert_piece<k>(t, bscoef, left, w.scr, w.bi, w.dl, w.dr, PPCOEF + l * k);
    l += 1;
    left = next_piece(left + 1);
  }
  detail::vector_fill(k * k, 0.0, SCRTCH, 1);
  if (l > 0) {
    detail::copy_elements(k * k, w.scr, 1, SCRTCH, 1);
    detail::copy_elements(k, w.bi, 1, BIATX, 1);
    detail::copy_elements(k - 1, w.dl, 1, DELTAL, 1);
    detail::copy_elements(k - 1, w.dr, 1, DELTAR, 1);
  }
  NPPCF = l;
}

template <bool kInline>
void db3cpp_body(int KORDER, const double* XKNOT, int NCOEF, const double* BSCOEF, int& NPPCF, double* BREAK,
                 double* PPCOEF, double* BIATX, double* DELTAL, double* DELTAR, double* SCRTCH) {
  using K = conversion_kernels<kInline>;

  detail::in_context("DB3CPP", [&] {
    const int k = KORDER;
    const vec1<const double> t{XKNOT, NCOEF + k};
    const vec1<const double> bscoef{BSCOEF, NCOEF};
    const vec1<double> brk{BREAK, NCOEF - k + 2};
    if constexpr (kInline) {
      if (detail::finite_values(NCOEF + k, XKNOT)) {
        switch (k) {
#define SPLINELIB_ORDER(order)                                                                  \
  case order:                                                                                   \
    convert_pieces<order>(NCOEF, t, bscoef, NPPCF, brk, PPCOEF, BIATX, DELTAL, DELTAR, SCRTCH); \
    return;
          SPLINELIB_ORDER(2)
          SPLINELIB_ORDER(3)
          SPLINELIB_ORDER(4)
          SPLINELIB_ORDER(5)
          SPLINELIB_ORDER(6)
#undef SPLINELIB_ORDER
          default:
            break;
        }
      }
    }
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

namespace {

// Evaluation of the Taylor sums of DB21GD for data free of NaNs: for each
// point the steps of DB21GD's row-by-row loop, value := c + (value / w) h
// with c from row KORDER down to IDERIV + 1 and w from KORDER - IDERIV down
// by one; CWORK takes the last c. Four points to a vector where the
// processor has it.
#if SPLINELIB_FMA_DISPATCH
SPLINELIB_TARGET_FMA void nested_multiplication_four(int N, int KORDER, int IDERIV, const double* PPCOEF,
                                                     const int* LEFT, const double* H, double* VALUE,
                                                     double* CWORK) {
  int i = 0;
  for (; i + 4 <= N; i += 4) {
    const double* const c0 = PPCOEF + static_cast<long>(LEFT[i] - 1) * KORDER;
    const double* const c1 = PPCOEF + static_cast<long>(LEFT[i + 1] - 1) * KORDER;
    const double* const c2 = PPCOEF + static_cast<long>(LEFT[i + 2] - 1) * KORDER;
    const double* const c3 = PPCOEF + static_cast<long>(LEFT[i + 3] - 1) * KORDER;
    const __m256d h = _mm256_loadu_pd(H + i);
    __m256d v = _mm256_loadu_pd(VALUE + i);
    __m256d c = _mm256_setzero_pd();
    double w = KORDER - IDERIV;
    for (int j = KORDER; j >= IDERIV + 1; --j) {
      c = _mm256_set_pd(c3[j - 1], c2[j - 1], c1[j - 1], c0[j - 1]);
      v = _mm256_add_pd(c, _mm256_mul_pd(_mm256_div_pd(v, _mm256_set1_pd(w)), h));
      w -= 1.0;
    }
    _mm256_storeu_pd(VALUE + i, v);
    _mm256_storeu_pd(CWORK + i, c);
  }
  for (; i < N; ++i) {
    const double* const col = PPCOEF + static_cast<long>(LEFT[i] - 1) * KORDER;
    double v = VALUE[i];
    double w = KORDER - IDERIV;
    for (int j = KORDER; j >= IDERIV + 1; --j) {
      const double c = col[j - 1];
      CWORK[i] = c;
      v = c + (v / w) * H[i];
      w -= 1.0;
    }
    VALUE[i] = v;
  }
}
#endif

void nested_multiplication(int N, int KORDER, int IDERIV, const double* PPCOEF, const int* LEFT,
                           const double* H, double* VALUE, double* CWORK) {
#if SPLINELIB_FMA_DISPATCH
  if (detail::has_fused_multiply_add()) {
    nested_multiplication_four(N, KORDER, IDERIV, PPCOEF, LEFT, H, VALUE, CWORK);
    return;
  }
#endif
  for (int i = 0; i < N; ++i) {
    const double* const col = PPCOEF + static_cast<long>(LEFT[i] - 1) * KORDER;
    double v = VALUE[i];
    double w = KORDER - IDERIV;
    for (int j = KORDER; j >= IDERIV + 1; --j) {
      const double c = col[j - 1];
      CWORK[i] = c;
      v = c + (v / w) * H[i];
      w -= 1.0;
    }
    VALUE[i] = v;
  }
}

// DB21GD's body; kNumbersOnly for points, knots and coefficients free of
// NaNs (the knots finite), where the search is inlined and the sums go
// point by point.
template <bool kNumbersOnly>
[[gnu::noinline]] void db21gd_body(int IDERIV, int N, const double* XVEC, int KORDER, const double* XKNOT,
                                   int NCOEF, const double* BSCOEF, double* VALUE, double* PPCOEF,
                                   double* BREAK, int* LEFT, double* H, double* CWORK, double* WK) {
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
    if constexpr (kNumbersOnly) {
      for (int i = 1; i <= N; ++i) find_interval(npieces, BREAK, xvec(i), left(i));
    } else {
      for (int i = 1; i <= N; ++i) search_interval(KORDER, npieces, BREAK, xvec(i), left(i));
    }
    for (int i = 1; i <= N; ++i) {
      h(i) = xvec(i) - brk(left(i));
      value(i) = 0.0;
    }

    const int m = KORDER - IDERIV;
    if (m <= 0) return;  // a derivative of order KORDER or more vanishes

    if constexpr (kNumbersOnly) {
      // Point by point, all rows of the sum at once: the same steps for
      // each point.
      nested_multiplication(N, KORDER, IDERIV, PPCOEF, LEFT, H, VALUE, CWORK);
      return;
    }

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

}  // namespace

void DB21GD(int IDERIV, int N, const double* XVEC, int KORDER, const double* XKNOT, int NCOEF,
            const double* BSCOEF, double* VALUE, double* PPCOEF, double* BREAK, int* LEFT, double* H,
            double* CWORK, double* WK) {
  // The fast way only for valid arguments (the arrays then have the sizes
  // looked at) and data free of NaNs; everything else takes the plain one.
  const bool numbers_only = detail::fast_paths() && N >= 1 && IDERIV >= 0 && KORDER >= 1 && NCOEF >= KORDER &&
                            detail::free_of_nans(N, XVEC, 1) && detail::free_of_nans(NCOEF, BSCOEF, 1) &&
                            detail::finite_values(NCOEF + KORDER, XKNOT);
  if (numbers_only) {
    db21gd_body<true>(IDERIV, N, XVEC, KORDER, XKNOT, NCOEF, BSCOEF, VALUE, PPCOEF, BREAK, LEFT, H, CWORK,
                      WK);
  } else {
    db21gd_body<false>(IDERIV, N, XVEC, KORDER, XKNOT, NCOEF, BSCOEF, VALUE, PPCOEF, BREAK, LEFT, H, CWORK,
                       WK);
  }
}

}  // namespace splinelib
