// The inner steps of the B-spline routines, each written once over a lane
// type V: double for one piece, row or point, or lanes4 for four of them
// side by side, every lane rounding exactly as the scalar code does (the
// library is compiled without contraction). de Boor's recurrence for
// B-spline values of rising order, the table of divided differences of a
// piece's coefficients, and the nested multiplication of a local Taylor sum.
// Do not include this header outside splinelib/.
#pragma once

#include <type_traits>
#include <utility>

#include "core/views.hpp"
#include "splinelib/kernel_bodies.hpp"

namespace splinelib::detail {

// Four doubles side by side (two registers without AVX, one with it).
typedef double lanes4 __attribute__((vector_size(32)));

// Calls body(std::integral_constant<int, k>) for k = 2..6, so that loops
// over the order are compiled for each of these orders; any other k gives
// body(k) as a plain int. Returns what body returns.
template <class Body>
[[gnu::always_inline]] inline decltype(auto) with_order(int k, Body&& body) {
  switch (k) {
    case 2:
      return body(std::integral_constant<int, 2>{});
    case 3:
      return body(std::integral_constant<int, 3>{});
    case 4:
      return body(std::integral_constant<int, 4>{});
    case 5:
      return body(std::integral_constant<int, 5>{});
    case 6:
      return body(std::integral_constant<int, 6>{});
    default:
      return body(k);
  }
}

// Runs body, compiled for processors with AVX and FMA where this one has
// them (four lanes to a register), as compiled for any processor otherwise
// (two registers to a vector). Both give the same bits; the first converts
// a spline of order 6 about 1.5 times as fast.
template <class Body>
[[gnu::flatten]] SPLINELIB_TARGET_FMA inline void run_with_avx(const Body& body) {
  body();
}
template <class Body>
inline void in_fastest_lanes(const Body& body) {
  if (has_fused_multiply_add()) {
    run_with_avx(body);
  } else {
    body();
  }
}

template <class V>
[[gnu::always_inline]] inline V splat(double a) {
  if constexpr (std::is_same_v<V, double>) {
    return a;
  } else {
    return V{} + a;
  }
}

// One step of de Boor's recurrence: the j + 1 B-splines of order j + 1 at x
// into biatx(1..j+1) from the j of order j in biatx(1..j), with
// deltar(j) = t(left + j) - x and deltal(j) = x - t(left + 1 - j), where
// knot(o) gives t(left + o) (lane by lane). biatx(1) = 1 starts the
// recurrence at order 1.
template <class V, class Knot>
[[gnu::always_inline]] inline void raise_order(int j, const V& x, const Knot& knot,
                                               const views::vec1<V>& biatx, const views::vec1<V>& deltar,
                                               const views::vec1<V>& deltal) {
  deltar(j) = knot(j) - x;
  deltal(j) = x - knot(1 - j);
  V saved = splat<V>(0.0);
  for (int r = 1; r <= j; ++r) {
    const V term = biatx(r) / (deltar(r) + deltal(j + 1 - r));
    biatx(r) = saved + deltar(r) * term;
    saved = deltal(j + 1 - r) * term;
  }
  biatx(j + 1) = saved;
}

// The k B-splines of order k that can be nonzero at x in the interval that
// starts at t(left), into biatx(1..k).
template <class V, class Knot>
[[gnu::always_inline]] inline void basis_values(int k, const V& x, const Knot& knot,
                                                const views::vec1<V>& biatx, const views::vec1<V>& deltar,
                                                const views::vec1<V>& deltal) {
  biatx(1) = splat<V>(1.0);
  for (int j = 1; j <= k - 1; ++j) raise_order(j, x, knot, biatx, deltar, deltal);
}

// One piece of the conversion of a spline of order k to piecewise-
// polynomial form, the piece that starts at t(left) (knot(o) = t(left + o)):
// column 1 of scrtch holds the piece's k B-spline coefficients; column
// j + 1 becomes those of the j-th derivative (divided differences), then
// coef(m) the (m - 1)-th derivative at t(left), the highest first, from the
// B-spline values of rising order there. Entries whose knot difference is
// not positive (zero-length spans, infinite knots) keep what scrtch held;
// lanes are only used for pieces where every difference is positive.
template <class V, class Knot, class Coef>
[[gnu::always_inline]] inline void convert_piece(int k, const Knot& knot, const views::mat1<V>& scrtch,
                                                 const views::vec1<V>& biatx, const views::vec1<V>& deltal,
                                                 const views::vec1<V>& deltar, const Coef& coef) {
  for (int j = 1; j <= k - 1; ++j) {
    const int kmj = k - j;
    for (int i = 1; i <= kmj; ++i) {
      const V diff = knot(i) - knot(i - kmj);
      if constexpr (std::is_same_v<V, double>) {
        if (!(diff > 0.0)) continue;
      }
      scrtch(i, j + 1) = ((scrtch(i + 1, j) - scrtch(i, j)) / diff) * static_cast<double>(kmj);
    }
  }
  const V x = knot(0);
  biatx(1) = splat<V>(1.0);
  coef(k) = scrtch(1, k);
  for (int jp1 = 2; jp1 <= k; ++jp1) {
    raise_order(jp1 - 1, x, knot, biatx, deltar, deltal);
    // The dot product of the values with the column, from 0 in order.
    V sum = splat<V>(0.0);
    for (int i = 1; i <= jp1; ++i) sum += biatx(i) * scrtch(i, k + 1 - jp1);
    coef(k + 1 - jp1) = sum;
  }
}

// The IDERIV-th derivative of a local Taylor polynomial of order korder at
// distance h from its start, added to value by nested multiplication:
// value := c + (value / w) h for c = coef(korder) down to coef(ideriv + 1)
// and w from korder - ideriv down by one. last takes the last c.
template <class V, class Coef>
[[gnu::always_inline]] inline void taylor_sum(int korder, int ideriv, const Coef& coef, const V& h, V& value,
                                              V& last) {
  double w = korder - ideriv;
  for (int j = korder; j >= ideriv + 1; --j) {
    const V c = coef(j);
    last = c;
    value = c + (value / w) * h;
    w -= 1.0;
  }
}

}  // namespace splinelib::detail
