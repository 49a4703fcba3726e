// Not-a-knot B-spline interpolation: knot placement, the checks of knots and
// of the Schoenberg-Whitney conditions, the banded collocation matrix from
// de Boor's recurrence for B-spline values (de Boor, A Practical Guide to
// Splines), solved with the band LU solver with refinement.
// Cost: O(NDATA) for the sorts of distinct abscissae (O(NDATA log NDATA)
// otherwise), O(NDATA * KORDER^2) for the matrix and its solution.
// Abscissae must be distinct; orders from 2 (knots) or 1. The rows of the
// matrix go four at a time in lanes, each with the steps of one row.
#include "splinelib/bspline_interp.hpp"

#include <algorithm>
#include <string>
#include <type_traits>

#include "core/views.hpp"
#include "splinelib/band_solver.hpp"
#include "splinelib/bspline_interp_detail.hpp"
#include "splinelib/bspline_steps.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/kernel_bodies.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/sort.hpp"

namespace splinelib {

using views::mat1;
using views::vec1;

namespace {

constexpr const char* kDistinctAbscissae =
    "Points in the data point abscissas array, XDATA, must be distinct, but XDATA(%(I1)) = XDATA(%(I2)) = %(D1).";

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

namespace {

// DB2NAK. With sorted and positions given (XDATA sorted and the position of
// each sorted value, as DSVRGP leaves them from IPERM(i) = i), those are
// used and XSRT and IPERM are not touched.
void not_a_knot_knots(int NDATA, const double* XDATA, int KORDER, double* XKNOT, double* XSRT, int* IPERM,
                      const double* sorted, const int* positions) {
  const bool presorted = sorted != nullptr;
  const error_context context("DB2NAK");
  bool failed = false;
  if (KORDER <= 1) {
    set_message_int(1, KORDER);
    E1MES(kTerminal, 1, "The order of the spline must be at least 2 while KORDER = %(I1) is given.");
    failed = true;
  }
  if (NDATA < KORDER) {
    set_message_int(1, NDATA);
    set_message_int(2, KORDER);
    E1MES(
        kTerminal, 2,
        "The number of data points must be at least as large as the order of the spline while NDATA = %(I1) and KORDER = %(I2) are given.");
    failed = true;
  }
  if (failed) return;

  const int n = NDATA;
  const int k = KORDER;
  const vec1<const double> x{XDATA, n};
  const vec1<const double> s{presorted ? sorted : XSRT, n};
  const vec1<const int> iperm{presorted ? positions : IPERM, n};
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
    if (!presorted) detail::copy_elements(n, XDATA, 1, XSRT, 1);
  } else if (x(first_unordered - 1) == x(first_unordered)) {
    set_message_int(1, first_unordered - 1);
    set_message_int(2, first_unordered);
    set_message_double(1, x(first_unordered));
    E1MES(kFatal, 4, kDistinctAbscissae);
    return;
  } else {
    if (!presorted) {
      for (int i = 1; i <= n; ++i) IPERM[i - 1] = i;
      DSVRGP(n, XDATA, XSRT, IPERM);
      if (N1RTY(1) >= kFatal) return;  // cancelled
    }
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
}

}  // namespace

void DB2NAK(int NDATA, const double* XDATA, int KORDER, double* XKNOT, double* XSRT, int* IPERM) {
  not_a_knot_knots(NDATA, XDATA, KORDER, XKNOT, XSRT, IPERM, nullptr, nullptr);
}

void detail::DB2NAK_sorted(int NDATA, const double* XDATA, int KORDER, double* XKNOT, const double* XSRT,
                           const int* IPERM) {
  not_a_knot_knots(NDATA, XDATA, KORDER, XKNOT, nullptr, nullptr, XSRT, IPERM);
}

void DB3INT(int KORDER, const double* XKNOT, int NDATA) {
  const error_context context("DB3INT");
  if (KORDER <= 0) {
    set_message_int(1, KORDER);
    E1MES(kTerminal, 1, "The order of the spline must be at least 1 while KORDER = %(I1) is given.");
    return;
  }
  if (NDATA < KORDER) {
    set_message_int(1, NDATA);
    set_message_int(2, KORDER);
    E1MES(
        kTerminal, 2,
        "The number of data points must be at least as large as the order of the spline while NDATA = %(I1) and KORDER = %(I2) are given.");
    return;
  }
  const knot_fault fault = find_knot_fault(KORDER, XKNOT, NDATA);
  if (fault.kind == knot_fault::multiplicity) {
    set_message_int(1, fault.first);
    set_message_int(2, fault.last);
    set_message_double(1, fault.value);
    set_message_int(3, KORDER);
    E1MES(
        kFatal, 4,
        "The knots XKNOT(%(I1)) through XKNOT(%(I2)) are all equal to %(D1).  The multiplicity of the knots must not exceed KORDER = %(I3).");
  } else if (fault.kind == knot_fault::decrease) {
    set_message_int(1, fault.first);
    set_message_double(1, fault.value);
    set_message_int(2, fault.last);
    set_message_double(2, fault.next);
    E1MES(kFatal, 5,
          "The knot XKNOT(%(I1)) = %(D1) and XKNOT(%(I2)) = %(D2).  The knots must be nondecreasing.");
  }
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
    E1MES(
        kTerminal, 11,
        "The number of data points in the %(L1) direction must be at least as large as the order of the spline in the %(L1) direction while %(L3) = %(I1) and %(L2) = %(I2) are given.");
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
    E1MES(
        kFatal, 13,
        "The knots %(L1)KNOT(%(I1)) through %(L1)KNOT(%(I2)) are all equal to %(D1).  The multiplicity of the knots must not exceed %(L2) = %(I3).");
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
    E1MES(
        kFatal, 17,
        "The smallest element in %(L1)DATA must be greater than or equal to %(L1)KNOT(1) and less than %(L1)KNOT(1+%(L2)) while %(L1)DATA(1) = %(R1), %(L1)KNOT(1) = %(R2), %(L1)KNOT(%(I2)) = %(R3) are given. This causes the interpolation matrix to be singular.");
    return;
  }
  for (int i = 2; i <= n - 1; ++i) {
    if (!(t(i) < x(i) && x(i) < t(i + k))) {
      set_common(i, i + k, x(i), t(i), t(i + k));
      E1MES(
          kFatal, 15,
          "The Ith smallest element (I=%(I1)) in %(L1)DATA must be in the interval (%(L1)KNOT(I),%(L1)KNOT(I+%(L2))) while %(L1)DATA(%(I1)) = %(R1), %(L1)KNOT(%(I1)) = %(R2), %(L1)KNOT(%(I2)) = %(R3) are given.  This causes the interpolation matrix to be singular.");
      return;
    }
  }
  if (!(t(n) < x(n) && x(n) <= t(n + k))) {
    set_common(0, n + k, x(n), t(n), t(n + k));
    E1MES(
        kFatal, 16,
        "The largest element in %(L1)DATA must be greater than %(L1)KNOT(NDATA) and less than or equal to %(L1)KNOT(NDATA+%(L2)) while %(L1)DATA(NDATA) = %(R1), %(L1)KNOT(NDATA) = %(R2), %(L1)KNOT(%(I2)) = %(R3) are given.");
  }
}

void basis_function_values(const double* T, int JHIGH, double X, int LEFT, double* BIATX, double* DELTAR,
                           double* DELTAL) {
  const vec1<const double> t{T};
  detail::basis_values<double>(
      JHIGH, X, [&](int o) { return t(LEFT + o); }, vec1<double>{BIATX, JHIGH}, vec1<double>{DELTAR, JHIGH},
      vec1<double>{DELTAL, JHIGH});
}

namespace {

// The knot interval of row i of the collocation matrix, from the one of the
// row before: the last left with t(left) <= xs(i) among i..min(i + k, n + 1) - 1.
int row_interval(int i, int k, int n, const vec1<const double>& xs, const vec1<const double>& t, int left) {
  left = std::max(left, i);
  const int limit = std::min(i + k, n + 1);
  while (xs(i) >= t(left + 1)) {
    ++left;
    if (left >= limit) return left - 1;
  }
  return left;
}

// a(i, c) for c = left-k+1..left sits at A(i - c + k, c): one step along the
// row is LDA - 1 elements in band storage.
double* row_start(const mat1<double>& a, int i, int k, int left) {
  return a.at(i - left + 2 * k - 1, left - k + 1);
}

// Rows i.. of the collocation matrix for an order known when compiling,
// four at a time, one row in each lane with its own interval; i and left
// end at the first row left over. BSCOEF and the work arrays end as the
// fourth row of the last group leaves them.
template <int k>
void four_rows_at_a_time(int n, const vec1<const double>& xs, const vec1<const double>& t,
                         const mat1<double>& a, int LDA, int& i, int& left, double* BSCOEF, double* DELTAR,
                         double* DELTAL) {
  using detail::lanes4;
  lanes4 biatx[k], deltar[k], deltal[k];
  for (; i + 3 <= n; i += 4) {
    int lefts[4];
    for (int p = 0; p < 4; ++p) lefts[p] = left = row_interval(i + p, k, n, xs, t, left);
    lanes4 x;
    __builtin_memcpy(&x, xs.at(i), sizeof x);
    // Inlined always, as every function that takes or returns lanes: a call
    // left out of line would pass them in another convention than the AVX
    // code calling it expects.
    const auto knot = [&](int o) __attribute__((always_inline)) {
      return lanes4{t(lefts[0] + o), t(lefts[1] + o), t(lefts[2] + o), t(lefts[3] + o)};
    };
    detail::basis_values<lanes4>(k, x, knot, vec1<lanes4>{biatx, k}, vec1<lanes4>{deltar, k},
                                 vec1<lanes4>{deltal, k});
    for (int p = 0; p < 4; ++p) {
      double row[k];
      for (int r = 0; r < k; ++r) row[r] = biatx[r][p];
      detail::copy_elements(k, row, 1, row_start(a, i + p, k, lefts[p]), LDA - 1);
      if (p == 3) detail::copy_elements(k, row, 1, BSCOEF, 1);
    }
    for (int j = 0; j < k - 1; ++j) {
      DELTAR[j] = deltar[j][3];
      DELTAL[j] = deltal[j][3];
    }
  }
}

}  // namespace

void DB5INT(int NDATA, const double* XS, const double* FS, int KORDER, const double* XKNOT, double* BSCOEF,
            double* A, int LDA, double* WORK, int* IPVT) {
  const error_context context("DB5INT");
  const int n = NDATA;
  const int k = KORDER;
  const vec1<const double> xs{XS, n};
  const vec1<const double> t{XKNOT, n + k};
  const mat1<double> a{A, LDA, n};
  const vec1<double> work{WORK, (3 * k - 1) * n};

  detail::vector_fill(LDA * n, 0.0, A, 1);

  // Row i of the collocation matrix: the K B-splines that can be nonzero
  // at XS(i), found from the knot interval that holds it.
  int left = k;
  int i = 1;
  detail::with_order(k, [&](auto order) {
    if constexpr (!std::is_same_v<decltype(order), int>) {
      detail::in_fastest_lanes([&] {
        four_rows_at_a_time<decltype(order)::value>(n, xs, t, a, LDA, i, left, BSCOEF, work.at(1),
                                                    work.at(k + 1));
      });
    }
  });
  for (; i <= n; ++i) {
    left = row_interval(i, k, n, xs, t, left);
    basis_function_values(XKNOT, k, xs(i), left, BSCOEF, work.at(1), work.at(k + 1));
    detail::copy_elements(k, BSCOEF, 1, row_start(a, i, k, left), LDA - 1);
  }

  DL2ARB(n, A, LDA, k - 1, k - 1, FS, 1, BSCOEF, work.at(n + 1), IPVT, work.at(1));
}

namespace {

// DB2INT; presorted: WK2 and IWK already hold XDATA sorted and the
// positions of the sorted values, as DSVRGP leaves them from IWK(i) = i.
void interpolating_coefficients(int NDATA, const double* XDATA, const double* FDATA, int KORDER,
                                const double* XKNOT, double* BSCOEF, double* WK1, double* WK2, double* WK3,
                                int* IWK, bool presorted) {
  const error_context context("DB2INT");
  DB3INT(KORDER, XKNOT, NDATA);
  if (N1RTY(1) != 0) return;

  const int n = NDATA;
  const vec1<const double> f{FDATA, n};
  const vec1<double> xs{WK2, n};
  const vec1<double> fs{WK3, n};
  const vec1<int> iwk{IWK, n};

  if (!presorted) {
    for (int i = 1; i <= n; ++i) iwk(i) = i;
    DSVRGP(n, XDATA, WK2, IWK);
    if (N1RTY(1) >= kFatal) return;  // cancelled
  }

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
  DB5INT(n, WK2, WK3, KORDER, XKNOT, BSCOEF, WK1, lda, wk1.at(lda * n + 1), IWK);
}

}  // namespace

void DB2INT(int NDATA, const double* XDATA, const double* FDATA, int KORDER, const double* XKNOT,
            double* BSCOEF, double* WK1, double* WK2, double* WK3, int* IWK) {
  interpolating_coefficients(NDATA, XDATA, FDATA, KORDER, XKNOT, BSCOEF, WK1, WK2, WK3, IWK, false);
}

void detail::DB2INT_sorted(int NDATA, const double* XDATA, const double* FDATA, int KORDER,
                           const double* XKNOT, double* BSCOEF, double* WK1, double* WK2, double* WK3,
                           int* IWK) {
  interpolating_coefficients(NDATA, XDATA, FDATA, KORDER, XKNOT, BSCOEF, WK1, WK2, WK3, IWK, true);
}

}  // namespace splinelib
