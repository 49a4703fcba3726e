// Not-a-knot B-spline interpolation: knot placement, the checks of knots and
// of the Schoenberg-Whitney conditions, the banded collocation matrix from
// de Boor's recurrence for B-spline values (de Boor, A Practical Guide to
// Splines), solved with the band LU solver with refinement.
// Cost: O(NDATA) for the sorts of distinct abscissae (O(NDATA log NDATA)
// otherwise), O(NDATA * KORDER^2) for the matrix and its solution.
// Abscissae must be distinct; orders from 2 (knots) or 1. DB2INT builds the
// matrix of its checked data with the rows four at a time in the lanes of
// a vector where the processor has them, with the same steps and results.
#include "splinelib/bspline_interp.hpp"

#include <algorithm>
#include <string>

#include "core/views.hpp"
#include "splinelib/band_solver.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/kernel_bodies.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/routine_context.hpp"
#include "splinelib/sort.hpp"

#if SPLINELIB_FMA_DISPATCH
#include <immintrin.h>
#endif

namespace splinelib {

using views::mat1;
using views::vec1;

namespace {

constexpr const char* kDistinctAbscissae =
    "Points in the data point abscissas array, XDATA, must be distinct, but XDATA(%(I1)) = XDATA(%(I2)) = "
    "%(D1).";

// The first fault of a knot sequence: a run of equal knots longer than the
// order, or a knot smaller than its predecessor. A comparison with a NaN
// counts as an increase.
struct knot_fault {
  enum { none, multiplicity, decrease } kind = none;
  int first = 0;  // multiplicity: first knot of the run; decrease: i
  int last = 0;   // multiplicity: last knot of the run; decrease: i + 1
  double value = 0.0;
  double next = 0.0;
};

knot_fault find_knot_fault(int KORDER, const double* XKNOT, int NDATA) {
  const vec1<const double> t{XKNOT, NDATA + KORDER};
  knot_fault fault;
  int mult = 1;
  for (int i = 1; i <= NDATA + KORDER - 1; ++i) {
    if (t(i + 1) == t(i)) {
      ++mult;
      if (mult > KORDER) {
        fault.kind = knot_fault::multiplicity;
        fault.first = i + 2 - mult;
        fault.last = i + 1;
        fault.value = t(i + 1);
        return fault;
      }
    } else if (t(i + 1) < t(i)) {
      fault.kind = knot_fault::decrease;
      fault.first = i;
      fault.last = i + 1;
      fault.value = t(i);
      fault.next = t(i + 1);
      return fault;
    } else {
      mult = 1;
    }
  }
  return fault;
}

}  // namespace

void DB2NAK(int NDATA, const double* XDATA, int KORDER, double* XKNOT, double* XSRT, int* IPERM) {
  detail::in_context("DB2NAK", [&] {
    bool failed = false;
    if (KORDER <= 1) {
      set_message_int(1, KORDER);
      E1MES(kTerminal, 1, "The order of the spline must be at least 2 while KORDER = %(I1) is given.");
      failed = true;
    }
    if (NDATA < KORDER) {
      set_message_int(1, NDATA);
      set_message_int(2, KORDER);
      E1MES(kTerminal, 2,
            "The number of data points must be at least as large as the order of the spline while NDATA = "
            "%(I1) and KORDER = %(I2) are given.");
      failed = true;
    }
    if (failed) return;

    const int n = NDATA;
    const int k = KORDER;
    const vec1<const double> x{XDATA, n};
    const vec1<double> s{XSRT, n};
    const vec1<int> iperm{IPERM, n};
    const vec1<double> t{XKNOT, n + k};

    // Increasing data are used as they stand; otherwise they are sorted.
    int first_unordered = 0;
    for (int i = 2; i <= n; ++i) {
      if (!(x(i - 1) < x(i))) {
        first_unordered = i;
        break;
      }
    }
    if (first_unordered == 0) {
      vector_copy(n, XDATA, 1, XSRT, 1);
    } else if (x(first_unordered - 1) == x(first_unordered)) {
      set_message_int(1, first_unordered - 1);
      set_message_int(2, first_unordered);
      set_message_double(1, x(first_unordered));
      E1MES(kFatal, 4, kDistinctAbscissae);
      return;
    } else {
      for (int i = 1; i <= n; ++i) iperm(i) = i;
      DSVRGP(n, XDATA, XSRT, IPERM);
      for (int j = 2; j <= n; ++j) {
        if (s(j - 1) == s(j)) {
          set_message_int(1, iperm(j - 1));
          set_message_int(2, iperm(j));
          set_message_double(1, s(j));
          E1MES(kTerminal, 5, kDistinctAbscissae);
          return;
        }
      }
    }

    const double eps = DMACH(4);

    // The end knots: K copies of the first abscissa on the left, K copies of
    // a point just right of the last abscissa on the right.
    for (int i = 1; i <= k; ++i) t(i) = s(1);
    double right_end;
    if (s(n) > 0.0) {
      right_end = s(n) * (1.0 * eps * 100.0 + 1.0);
    } else if (s(n) < 0.0) {
      right_end = s(n) * (-1.0 * eps * 100.0 + 1.0);
    } else {
      right_end = 100.0 * eps;
    }
    for (int i = n + 1; i <= n + k; ++i) t(i) = right_end;

    // Interior knots: the abscissae themselves for even order, leaving out
    // K/2 at each end; midpoints between neighbouring abscissae for odd
    // order.
    if (k % 2 == 0) {
      for (int j = 1; j <= n - k; ++j) t(k + j) = s(j + k / 2);
    } else {
      for (int j = 1; j <= n - k; ++j) t(k + j) = (s(j + (k - 1) / 2) + s(j + (k + 1) / 2)) * 0.5;
    }
  });
}

void DB3INT(int KORDER, const double* XKNOT, int NDATA) {
  detail::in_context("DB3INT", [&] {
    if (KORDER <= 0) {
      set_message_int(1, KORDER);
      E1MES(kTerminal, 1, "The order of the spline must be at least 1 while KORDER = %(I1) is given.");
      return;
    }
    if (NDATA < KORDER) {
      set_message_int(1, NDATA);
      set_message_int(2, KORDER);
      E1MES(kTerminal, 2,
            "The number of data points must be at least as large as the order of the spline while NDATA = "
            "%(I1) and KORDER = %(I2) are given.");
      return;
    }
    const knot_fault fault = find_knot_fault(KORDER, XKNOT, NDATA);
    if (fault.kind == knot_fault::multiplicity) {
      set_message_int(1, fault.first);
      set_message_int(2, fault.last);
      set_message_double(1, fault.value);
      set_message_int(3, KORDER);
      E1MES(kFatal, 4,
            "The knots XKNOT(%(I1)) through XKNOT(%(I2)) are all equal to %(D1).  The multiplicity of the "
            "knots "
            "must not exceed KORDER = %(I3).");
    } else if (fault.kind == knot_fault::decrease) {
      set_message_int(1, fault.first);
      set_message_double(1, fault.value);
      set_message_int(2, fault.last);
      set_message_double(2, fault.next);
      E1MES(kFatal, 5,
            "The knot XKNOT(%(I1)) = %(D1) and XKNOT(%(I2)) = %(D2).  The knots must be nondecreasing.");
    }
  });
}

void check_interpolation_conditions(std::string_view L1, std::string_view L2, int NDATA, const double* X,
                                    int KORDER, const double* XKNOT) {
  // The name of the count that goes with the order argument.
  std::string L3 = "NDATA";
  if (L2 != "KORDER") {
    L3.assign(1, 'N');
    L3.append(L1.data(), L1.size());
    L3.append("DATA");
  }

  if (KORDER < 1) {
    set_message_text(1, L1);
    set_message_text(2, L2);
    set_message_int(1, KORDER);
    E1MES(kTerminal, 10,
          "The order of the spline in the %(L1) direction must be at least 1 while %(L2) = %(I1) is given.");
    return;
  }
  if (NDATA < KORDER) {
    set_message_text(1, L1);
    set_message_text(2, L2);
    set_message_text(3, L3);
    set_message_int(1, NDATA);
    set_message_int(2, KORDER);
    E1MES(kTerminal, 11,
          "The number of data points in the %(L1) direction must be at least as large as the order of the "
          "spline "
          "in the %(L1) direction while %(L3) = %(I1) and %(L2) = %(I2) are given.");
    return;
  }

  const knot_fault fault = find_knot_fault(KORDER, XKNOT, NDATA);
  if (fault.kind == knot_fault::multiplicity) {
    set_message_text(1, L1);
    set_message_text(2, L2);
    set_message_int(1, fault.first);
    set_message_int(2, fault.last);
    set_message_double(1, fault.value);
    set_message_int(3, KORDER);
    E1MES(kFatal, 13,
          "The knots %(L1)KNOT(%(I1)) through %(L1)KNOT(%(I2)) are all equal to %(D1).  The multiplicity of "
          "the "
          "knots must not exceed %(L2) = %(I3).");
    return;
  }
  if (fault.kind == knot_fault::decrease) {
    set_message_text(1, L1);
    set_message_int(1, fault.first);
    set_message_double(1, fault.value);
    set_message_int(2, fault.last);
    set_message_double(2, fault.next);
    E1MES(
        kFatal, 14,
        "The knot %(L1)KNOT(%(I1)) = %(D1) and %(L1)KNOT(%(I2)) = %(D2).  The knots must be nondecreasing.");
    return;
  }

  // Schoenberg-Whitney: every abscissa inside the support of its B-spline,
  // so that the collocation matrix is nonsingular.
  const int n = NDATA;
  const int k = KORDER;
  const vec1<const double> x{X, n};
  const vec1<const double> t{XKNOT, n + k};
  auto set_common = [&](int i1, int i2, double data, double knot_low, double knot_high) {
    set_message_text(1, L1);
    set_message_text(2, L2);
    if (i1 > 0) set_message_int(1, i1);
    set_message_int(2, i2);
    set_message_real(1, static_cast<float>(data));
    set_message_real(2, static_cast<float>(knot_low));
    set_message_real(3, static_cast<float>(knot_high));
  };
  if (!(t(1) <= x(1) && x(1) < t(1 + k))) {
    set_common(0, k + 1, x(1), t(1), t(1 + k));
    E1MES(kFatal, 17,
          "The smallest element in %(L1)DATA must be greater than or equal to %(L1)KNOT(1) and less than "
          "%(L1)KNOT(1+%(L2)) while %(L1)DATA(1) = %(R1), %(L1)KNOT(1) = %(R2), %(L1)KNOT(%(I2)) = %(R3) are "
          "given. This causes the interpolation matrix to be singular.");
    return;
  }
  for (int i = 2; i <= n - 1; ++i) {
    if (!(t(i) < x(i) && x(i) < t(i + k))) {
      set_common(i, i + k, x(i), t(i), t(i + k));
      E1MES(kFatal, 15,
            "The Ith smallest element (I=%(I1)) in %(L1)DATA must be in the interval "
            "(%(L1)KNOT(I),%(L1)KNOT(I+%(L2))) while %(L1)DATA(%(I1)) = %(R1), %(L1)KNOT(%(I1)) = %(R2), "
            "%(L1)KNOT(%(I2)) = %(R3) are given.  This causes the interpolation matrix to be singular.");
      return;
    }
  }
  if (!(t(n) < x(n) && x(n) <= t(n + k))) {
    set_common(0, n + k, x(n), t(n), t(n + k));
    E1MES(
        kFatal, 16,
        "The largest element in %(L1)DATA must be greater than %(L1)KNOT(NDATA) and less than or equal to "
        "%(L1)KNOT(NDATA+%(L2)) while %(L1)DATA(NDATA) = %(R1), %(L1)KNOT(NDATA) = %(R2), %(L1)KNOT(%(I2)) = "
        "%(R3) are given.");
  }
}

void basis_function_values(const double* T, int JHIGH, double X, int LEFT, double* BIATX, double* DELTAR,
                           double* DELTAL) {
  const vec1<const double> t{T};
  const vec1<double> biatx{BIATX, JHIGH};
  const vec1<double> deltar{DELTAR, JHIGH};
  const vec1<double> deltal{DELTAL, JHIGH};
  biatx(1) = 1.0;
  // Raise the order one step at a time: the j + 1 B-splines of order j + 1
  // from the j of order j.
  for (int j = 1; j <= JHIGH - 1; ++j) {
    deltar(j) = t(LEFT + j) - X;
    deltal(j) = X - t(LEFT + 1 - j);
    double saved = 0.0;
    for (int r = 1; r <= j; ++r) {
      const double term = biatx(r) / (deltar(r) + deltal(j + 1 - r));
      biatx(r) = saved + deltar(r) * term;
      saved = deltal(j + 1 - r) * term;
    }
    biatx(j + 1) = saved;
  }
}

namespace {

#if SPLINELIB_FMA_DISPATCH
// t(left[p] + offset) in lane p, T pointing at t(1).
SPLINELIB_TARGET_FMA [[gnu::always_inline]] inline __m256d four_knots(const double* T, const int* left,
                                                                      int offset) {
  return _mm256_set_pd(T[left[3] + offset - 1], T[left[2] + offset - 1], T[left[1] + offset - 1],
                       T[left[0] + offset - 1]);
}

// basis_function_values for four points at once, one in each lane with its
// own LEFT, each lane taking the steps of that routine: the values of point
// p to values[p * k ..], the DELTAR and DELTAL of the fourth point to dr
// and dl.
template <int k>
SPLINELIB_TARGET_FMA void four_basis_rows(const double* T, const double* X, const int* left, double* values,
                                          double* dr, double* dl) {
  const __m256d x = _mm256_loadu_pd(X);
  __m256d biatx[k], deltar[k], deltal[k];
  biatx[0] = _mm256_set1_pd(1.0);
  for (int j = 1; j <= k - 1; ++j) {
    deltar[j - 1] = _mm256_sub_pd(four_knots(T, left, j), x);
    deltal[j - 1] = _mm256_sub_pd(x, four_knots(T, left, 1 - j));
    __m256d saved = _mm256_setzero_pd();
    for (int r = 1; r <= j; ++r) {
      const __m256d term = _mm256_div_pd(biatx[r - 1], _mm256_add_pd(deltar[r - 1], deltal[j - r]));
      biatx[r - 1] = _mm256_add_pd(saved, _mm256_mul_pd(deltar[r - 1], term));
      saved = _mm256_mul_pd(deltal[j - r], term);
    }
    biatx[j] = saved;
  }
  alignas(32) double lanes[4];
  for (int r = 0; r < k; ++r) {
    _mm256_store_pd(lanes, biatx[r]);
    for (int p = 0; p < 4; ++p) values[p * k + r] = lanes[p];
  }
  for (int j = 0; j < k - 1; ++j) {
    _mm256_store_pd(lanes, deltar[j]);
    dr[j] = lanes[3];
    _mm256_store_pd(lanes, deltal[j]);
    dl[j] = lanes[3];
  }
}

// The rows of the collocation matrix for orders 2 to 6 on processors with
// AVX, four rows at a time.
template <int k>
void four_at_a_time(int n, const vec1<const double>& xs, const vec1<const double>& t, const mat1<double>& a,
                    int LDA, int& i, int& left, double* BSCOEF, double* deltar, double* deltal) {
  double values[4 * k];
  int lefts[4];
  for (; i + 3 <= n; i += 4) {
    for (int p = 0; p < 4; ++p) {
      const int row = i + p;
      left = std::max(left, row);
      const int limit = std::min(row + k, n + 1);
      while (xs(row) >= t(left + 1)) {
        ++left;
        if (left >= limit) {
          --left;
          break;
        }
      }
      lefts[p] = left;
    }
    four_basis_rows<k>(t.at(1), xs.at(i), lefts, values, deltar, deltal);
    for (int p = 0; p < 4; ++p) {
      detail::copy_elements(k, values + p * k, 1, a.at(i + p - lefts[p] + 2 * k - 1, lefts[p] - k + 1),
                            LDA - 1);
    }
    detail::copy_elements(k, values + 3 * k, 1, BSCOEF, 1);
  }
}
#endif

// DB5INT's body. kNumbersOnly for abscissae and knots free of NaNs (as
// DB2INT has them after its checks): the kernels inlined and, where the
// processor has vectors, the B-spline values of four rows side by side,
// each with the steps of basis_function_values; BSCOEF and the work
// arrays end as the plain way leaves them.
template <bool kNumbersOnly>
void db5int_body(int NDATA, const double* XS, const double* FS, int KORDER, const double* XKNOT,
                 double* BSCOEF, double* A, int LDA, double* WORK, int* IPVT) {
  detail::in_context("DB5INT", [&] {
    const int n = NDATA;
    const int k = KORDER;
    const vec1<const double> xs{XS, n};
    const vec1<const double> t{XKNOT, n + k};
    const mat1<double> a{A, LDA, n};
    const vec1<double> work{WORK, (3 * k - 1) * n};

    if constexpr (kNumbersOnly) {
      detail::vector_fill(LDA * n, 0.0, A, 1);
    } else {
      vector_fill(LDA * n, 0.0, A, 1);
    }

    // Row i of the collocation matrix: the K B-splines that can be nonzero
    // at XS(i), found from the knot interval that holds it.
    int left = k;
    int i = 1;
#if SPLINELIB_FMA_DISPATCH
    if (kNumbersOnly && detail::has_fused_multiply_add()) {
      switch (k) {
#define SPLINELIB_ORDER(order)                                                            \
  case order:                                                                             \
    four_at_a_time<order>(n, xs, t, a, LDA, i, left, BSCOEF, work.at(1), work.at(k + 1)); \
    break;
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
#endif
    for (; i <= n; ++i) {
      left = std::max(left, i);
      const int limit = std::min(i + k, n + 1);
      while (xs(i) >= t(left + 1)) {
        ++left;
        if (left >= limit) {
          --left;
          break;
        }
      }
      basis_function_values(XKNOT, k, xs(i), left, BSCOEF, work.at(1), work.at(k + 1));
      // a(i, c) for c = LEFT-K+1..LEFT sits at A(i - c + K, c): one step
      // along the row is LDA - 1 elements in band storage.
      if constexpr (kNumbersOnly) {
        detail::copy_elements(k, BSCOEF, 1, a.at(i - left + 2 * k - 1, left - k + 1), LDA - 1);
      } else {
        vector_copy(k, BSCOEF, 1, a.at(i - left + 2 * k - 1, left - k + 1), LDA - 1);
      }
    }

    DL2ARB(n, A, LDA, k - 1, k - 1, FS, 1, BSCOEF, work.at(n + 1), IPVT, work.at(1));
  });
}

}  // namespace

void DB5INT(int NDATA, const double* XS, const double* FS, int KORDER, const double* XKNOT, double* BSCOEF,
            double* A, int LDA, double* WORK, int* IPVT) {
  db5int_body<false>(NDATA, XS, FS, KORDER, XKNOT, BSCOEF, A, LDA, WORK, IPVT);
}

void DB2INT(int NDATA, const double* XDATA, const double* FDATA, int KORDER, const double* XKNOT,
            double* BSCOEF, double* WK1, double* WK2, double* WK3, int* IWK) {
  detail::in_context("DB2INT", [&] {
    DB3INT(KORDER, XKNOT, NDATA);
    if (N1RTY(1) != 0) return;

    const int n = NDATA;
    const vec1<const double> f{FDATA, n};
    const vec1<double> xs{WK2, n};
    const vec1<double> fs{WK3, n};
    const vec1<int> iwk{IWK, n};

    for (int i = 1; i <= n; ++i) iwk(i) = i;
    DSVRGP(n, XDATA, WK2, IWK);

    fs(1) = f(iwk(1));
    for (int i = 2; i <= n; ++i) {
      fs(i) = f(iwk(i));
      if (xs(i - 1) == xs(i)) {
        set_message_int(1, iwk(i - 1));
        set_message_int(2, iwk(i));
        set_message_double(1, xs(i));
        E1MES(kFatal, 3, kDistinctAbscissae);
        return;
      }
    }

    check_interpolation_conditions("X", "KORDER", n, WK2, KORDER, XKNOT);
    if (N1RTY(0) != 0) return;

    const int lda = 2 * KORDER - 1;
    const vec1<double> wk1{WK1, (5 * KORDER - 2) * n};
    // The checks above leave no NaN among the sorted abscissae and the
    // knots (every comparison with one fails): the fast way of DB5INT.
    if (detail::fast_paths()) {
      db5int_body<true>(n, WK2, WK3, KORDER, XKNOT, BSCOEF, WK1, lda, wk1.at(lda * n + 1), IWK);
    } else {
      DB5INT(n, WK2, WK3, KORDER, XKNOT, BSCOEF, WK1, lda, wk1.at(lda * n + 1), IWK);
    }
  });
}

}  // namespace splinelib
