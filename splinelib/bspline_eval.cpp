// B-spline evaluation on a grid: conversion to piecewise-polynomial form
// (de Boor, A Practical Guide to Splines, the B-spline to pp conversion),
// interval search with a remembered start (de Boor's interval search) and
// nested multiplication of the local Taylor polynomials.
// Cost: O(NCOEF * KORDER^2) for the conversion, O(N * KORDER) for the
// evaluation of N increasing points, each located in O(1) amortised.
// Runs of four pieces (finite, nondecreasing knots) and groups of four
// points go side by side in lanes, with the steps of one piece or point.
#include "splinelib/bspline_eval.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "core/cancellation.hpp"
#include "core/views.hpp"
#include "splinelib/bspline_eval_detail.hpp"
#include "splinelib/bspline_interp.hpp"
#include "splinelib/bspline_steps.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"
#include "splinelib/kernel_bodies.hpp"

namespace splinelib {

using views::mat1;
using views::vec1;

namespace {

// The remembered start of the interval search, one for each thread, so that
// the searches of one thread follow each other exactly as in a program of
// one thread and the threads never move each other's start.
thread_local int search_start = 1;

// "x is not below t": a NaN x counts as lying at or right of every point.
bool not_below(double x, double t) { return !(x < t); }

}  // namespace

void detail::reset_search_start() { search_start = 1; }

namespace {

// search_interval's steps from the remembered start ilo, which they move,
// for the routines of this file to inline.
[[gnu::always_inline]] inline void find_interval(int LXT, const double* XT, double X, int& LEFT, int& ilo) {
  const vec1<const double> xt{XT, LXT};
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
  find_interval(LXT, XT, X, LEFT, search_start);
}

void detail::search_intervals(int LXT, const double* XT, int N, const double* X, int* LEFT) {
  int start = search_start;
  for (int i = 0; i < N; ++i) find_interval(LXT, XT, X[i], LEFT[i], start);
  search_start = start;
}

namespace {

// Whether t(1..n) are finite and nondecreasing: then every knot difference
// in the table of a piece of positive length is positive.
bool finite_nondecreasing(int n, const vec1<const double>& t) {
  bool ordered = std::fabs(t(1)) <= detail::kLargest;
  for (int i = 2; i <= n; ++i) ordered &= t(i - 1) <= t(i) && std::fabs(t(i)) <= detail::kLargest;
  return ordered;
}

// Four consecutive pieces, t(left) < t(left + 1) < ... < t(left + 4), one
// in each lane (finite knots: every difference in their tables is then
// positive). The coefficients go to pp, k for each piece in turn; work
// holds the tables and values of the four pieces.
template <int k>
struct four_pieces {
  detail::lanes4 scr[k * k], bi[k], dl[k], dr[k];

  void convert(const vec1<const double>& t, const vec1<const double>& bscoef, int left, double* pp) {
    using detail::lanes4;
    // Inlined always, as every function that takes or returns lanes: a call
    // left out of line would pass them in another convention than the AVX
    // code calling it expects.
    const auto knot = [&](int o) __attribute__((always_inline)) {
      lanes4 v;
      __builtin_memcpy(&v, t.at(left + o), sizeof v);
      return v;
    };
    const mat1<lanes4> scrtch{scr, k, k};
    for (int i = 1; i <= k; ++i) __builtin_memcpy(&scrtch(i, 1), bscoef.at(left - k + i), sizeof(lanes4));
    lanes4 coef[k];
    detail::convert_piece<lanes4>(k, knot, scrtch, vec1<lanes4>{bi, k}, vec1<lanes4>{dl, k},
                                  vec1<lanes4>{dr, k}, [&](int m) -> lanes4& { return coef[m - 1]; });
    for (int p = 0; p < 4; ++p) {
      for (int m = 0; m < k; ++m) pp[p * k + m] = coef[m][p];
    }
  }

  // The work arrays as the fourth piece leaves them.
  void last_piece_to(double* SCRTCH, double* BIATX, double* DELTAL, double* DELTAR) const {
    for (int j = 1; j <= k; ++j) {
      for (int i = 1; i <= k - j + 1; ++i) SCRTCH[(i - 1) + (j - 1) * k] = scr[(i - 1) + (j - 1) * k][3];
    }
    for (int i = 0; i < k; ++i) BIATX[i] = bi[i][3];
    for (int i = 0; i < k - 1; ++i) {
      DELTAL[i] = dl[i][3];
      DELTAR[i] = dr[i][3];
    }
  }
};

// DB3CPP's conversion for order k. Pieces go one by one, each with the
// steps of convert_piece on the caller's work arrays; with finite knots no
// piece leans on what the one before left in the table, and runs of four
// go side by side in lanes, the work arrays ending as the last piece
// leaves them.
template <class Order>
void convert_pieces(Order order, int NCOEF, const vec1<const double>& t, const vec1<const double>& bscoef,
                    int& NPPCF, const vec1<double>& brk, double* PPCOEF, double* BIATX, double* DELTAL,
                    double* DELTAR, double* SCRTCH) {
  const int k = order;
  const mat1<double> ppcoef{PPCOEF, k, NCOEF - k + 1};
  const mat1<double> scrtch{SCRTCH, k, k};
  // Entries of the difference table that a zero-length knot span leaves
  // unset start from zero rather than from whatever the work space held.
  detail::vector_fill(k * k, 0.0, SCRTCH, 1);

  const auto next_piece = [&](int left) {
    while (left <= NCOEF && t(left + 1) == t(left)) ++left;  // no piece on a zero-length interval
    return left;
  };
  bool lanes = false;
  if constexpr (!std::is_same_v<Order, int>) lanes = finite_nondecreasing(NCOEF + k, t);

  brk(1) = t(k);
  int l = 0;
  int left = next_piece(k);
  while (left <= NCOEF) {
    if constexpr (!std::is_same_v<Order, int>) {
      if (lanes && left + 3 <= NCOEF && t(left + 2) != t(left + 1) && t(left + 3) != t(left + 2) &&
          t(left + 4) != t(left + 3)) {
        for (int p = 1; p <= 4; ++p) brk(l + 1 + p) = t(left + p);
        four_pieces<Order::value> four;
        four.convert(t, bscoef, left, ppcoef.at(1, l + 1));
        l += 4;
        left = next_piece(left + 4);
        if (left > NCOEF) four.last_piece_to(SCRTCH, BIATX, DELTAL, DELTAR);
        continue;
      }
    }
    ++l;
    brk(l + 1) = t(left + 1);
    if (k == 1) {
      ppcoef(1, l) = bscoef(left);
    } else {
      const auto knot = [&](int o) { return t(left + o); };
      detail::copy_elements(k, bscoef.at(left - k + 1), 1, scrtch.at(1, 1), 1);
      detail::convert_piece<double>(k, knot, scrtch, vec1<double>{BIATX, k}, vec1<double>{DELTAL, k},
                                    vec1<double>{DELTAR, k}, [&](int m) -> double& { return ppcoef(m, l); });
    }
    left = next_piece(left + 1);
  }
  NPPCF = l;
}

}  // namespace

void DB3CPP(int KORDER, const double* XKNOT, int NCOEF, const double* BSCOEF, int& NPPCF, double* BREAK,
            double* PPCOEF, double* BIATX, double* DELTAL, double* DELTAR, double* SCRTCH) {
  const error_context context("DB3CPP");
  const int k = KORDER;
  const vec1<const double> t{XKNOT, NCOEF + k};
  const vec1<const double> bscoef{BSCOEF, NCOEF};
  const vec1<double> brk{BREAK, NCOEF - k + 2};
  detail::with_order(k, [&](auto order) {
    detail::in_fastest_lanes(
        [&] { convert_pieces(order, NCOEF, t, bscoef, NPPCF, brk, PPCOEF, BIATX, DELTAL, DELTAR, SCRTCH); });
  });
}

void DB2CPP(int KORDER, const double* XKNOT, int NCOEF, const double* BSCOEF, int& NPPCF, double* BREAK,
            double* PPCOEF, double* WK) {
  const error_context context("DB2CPP");
  if (KORDER <= 0) {
    set_message_int(1, KORDER);
    E1MES(kTerminal, 1, "The order of the spline must be at least 1 while KORDER = %(I1) is given.");
    return;
  }
  if (NCOEF < KORDER) {
    set_message_int(1, NCOEF);
    set_message_int(2, KORDER);
    E1MES(
        kTerminal, 3,
        "The number of coefficients must be at least as large as the order of the spline while NCOEF = %(I1) and KORDER = %(I2) are given.");
    return;
  }
  DB3INT(KORDER, XKNOT, NCOEF);
  if (N1RTY(1) != 0) return;

  const int k = KORDER;
  const vec1<double> wk{WK, k * (k + 3)};
  DB3CPP(KORDER, XKNOT, NCOEF, BSCOEF, NPPCF, BREAK, PPCOEF, wk.at(1), wk.at(k + 1), wk.at(2 * k + 1),
         wk.at(3 * k + 1));
}

namespace {

[[gnu::always_inline]] inline void taylor_sums_in_lanes(int N, int KORDER, int IDERIV, const double* PPCOEF,
                                                        const int* LEFT, const double* H, double* VALUE,
                                                        double* CWORK) {
  using detail::lanes4;
  using detail::taylor_sum;
  const auto piece = [&](int i) { return PPCOEF + static_cast<long>(LEFT[i] - 1) * KORDER; };
  int i = 0;
  for (; i + 4 <= N; i += 4) {
    const double* const c[4] = {piece(i), piece(i + 1), piece(i + 2), piece(i + 3)};
    lanes4 h, value, last{};
    __builtin_memcpy(&h, H + i, sizeof h);
    __builtin_memcpy(&value, VALUE + i, sizeof value);
    // Inlined always, as knot in four_pieces.
    const auto coef = [&](int j) __attribute__((always_inline)) {
      return lanes4{c[0][j - 1], c[1][j - 1], c[2][j - 1], c[3][j - 1]};
    };
    taylor_sum<lanes4>(KORDER, IDERIV, coef, h, value, last);
    __builtin_memcpy(VALUE + i, &value, sizeof value);
    __builtin_memcpy(CWORK + i, &last, sizeof last);
  }
  for (; i < N; ++i) {
    const double* const c = piece(i);
    taylor_sum<double>(
        KORDER, IDERIV, [&](int j) { return c[j - 1]; }, H[i], VALUE[i], CWORK[i]);
  }
}

}  // namespace

void detail::taylor_sums(int N, int KORDER, int IDERIV, const double* PPCOEF, const int* LEFT,
                         const double* H, double* VALUE, double* CWORK) {
  if (IDERIV >= KORDER) return;
  detail::in_fastest_lanes([&] { taylor_sums_in_lanes(N, KORDER, IDERIV, PPCOEF, LEFT, H, VALUE, CWORK); });
}

void DB21GD(int IDERIV, int N, const double* XVEC, int KORDER, const double* XKNOT, int NCOEF,
            const double* BSCOEF, double* VALUE, double* PPCOEF, double* BREAK, int* LEFT, double* H,
            double* CWORK, double* WK) {
  const error_context context("DB21GD");
  if (N < 1) {
    set_message_int(1, N);
    E1MES(kTerminal, 2, "The length of XVEC must be at least one while N = %(I1) is given.");
  }
  if (IDERIV < 0) {
    set_message_int(1, IDERIV);
    E1MES(kTerminal, 4, "The order of the derivative must be at least zero, while IDERIV = %(I1) is given.");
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
      E1MES(
          kFatal, 5,
          "The X data values must be strictly increasing, but XVEC(%(I1)) = %(D1) and XVEC(%(I2)) = %(D2).");
    }
  }
  if (NCOEF < KORDER) {
    set_message_int(1, NCOEF);
    set_message_int(2, KORDER);
    E1MES(
        kTerminal, 3,
        "The number of coefficients must be greater than or equal to the order while NCOEF = %(I1) and KORDER = %(I2) are given.");
  }
  if (N1RTY(0) != 0) return;

  int npieces = 0;
  DB2CPP(KORDER, XKNOT, NCOEF, BSCOEF, npieces, BREAK, PPCOEF, WK);
  if (N1RTY(1) != 0) return;

  const vec1<double> value{VALUE, N};
  if (npieces < 1) {
    // Knots whose basic interval T(KORDER)..T(NCOEF+1) has no length carry
    // no polynomial piece; the spline is taken as zero.
    detail::vector_fill(N, 0.0, VALUE, 1);
    return;
  }

  const vec1<const double> brk{BREAK, npieces + 1};
  const vec1<int> left{LEFT, N};
  const vec1<double> h{H, N};

  // The points in pieces, between which a cancelled call ends; each value
  // depends on its own point only.
  for (int first = 1; first <= N; first += core::kCancellationPiece) {
    if (detail::post_if_cancelled()) return;
    const int last = std::min(N, first + (core::kCancellationPiece - 1));
    // The points rise, so each search starts next to the previous piece.
    // The thread's remembered start is read once and put back after the
    // piece, as if each point had been searched for on its own.
    int start = search_start;
    for (int i = first; i <= last; ++i) {
      find_interval(npieces, BREAK, xvec(i), left(i), start);
      h(i) = xvec(i) - brk(left(i));
      value(i) = 0.0;
    }
    search_start = start;
    // A derivative of order KORDER or more vanishes.
    detail::taylor_sums(last - first + 1, KORDER, IDERIV, PPCOEF, left.at(first), h.at(first),
                        value.at(first), CWORK + (first - 1));
  }
}

}  // namespace splinelib
