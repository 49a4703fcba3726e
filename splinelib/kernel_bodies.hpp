// The arithmetic of the vector kernels and of the double-double
// accumulator as inline functions: the public kernels (kernels.cpp) are
// these bodies, and the library's own loops, which call the kernels on
// vectors of a few elements at every column, inline them. Every library
// source file is compiled without contraction, so a body gives the same
// bits wherever it is compiled; only the sign and payload of a NaN may
// differ, as IEEE arithmetic leaves open which NaN operand passes on. Do
// not include this header outside splinelib/.
#pragma once

#include <cmath>

#include "core/views.hpp"
#include "splinelib/kernels.hpp"

// Functions compiled for processors with AVX and fused multiply-add, chosen
// at run time by has_fused_multiply_add(): the refinement residuals (the
// fused error term of an exact product makes a pass about 2.7 times as fast
// as Dekker's split) and the lanes of the B-spline routines (four to a
// register; about 1.5 times as fast for orders 5 and 6).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SPLINELIB_TARGET_FMA [[gnu::target("fma")]]
#define SPLINELIB_FMA_DISPATCH 1
#else
#define SPLINELIB_TARGET_FMA
#define SPLINELIB_FMA_DISPATCH 0
#endif

namespace splinelib::detail {

// First element visited of a vector of n elements with stride inc: element
// 1, or for a negative stride the far end, so that the walk runs backwards.
constexpr int start_index(int n, int inc) { return inc < 0 ? (1 - n) * inc + 1 : 1; }

template <class T>
inline void copy_elements(int n, const T* x, int incx, T* y, int incy) {
  if (n <= 0) return;
  const views::vec1<const T> X{x};
  const views::vec1<T> Y{y};
  if (incx == 1 && incy == 1) {
    for (int i = 1; i <= n; ++i) Y(i) = X(i);
    return;
  }
  int ix = start_index(n, incx);
  int iy = start_index(n, incy);
  for (int i = 1; i <= n; ++i) {
    Y(iy) = X(ix);
    ix += incx;
    iy += incy;
  }
}

inline void vector_fill(int n, double a, double* x, int incx) {
  if (n <= 0) return;
  const views::vec1<double> X{x};
  for (int i = 1, ix = 1; i <= n; ++i, ix += incx) X(ix) = a;
}

inline void vector_scale(int n, double a, double* x, int incx) {
  if (n <= 0) return;
  const views::vec1<double> X{x};
  for (int i = 1, ix = 1; i <= n; ++i, ix += incx) X(ix) = a * X(ix);
}

inline double dot_product(int n, const double* x, int incx, const double* y, int incy) {
  double sum = 0.0;
  if (n <= 0) return sum;
  const views::vec1<const double> X{x};
  const views::vec1<const double> Y{y};
  int ix = start_index(n, incx);
  int iy = start_index(n, incy);
  for (int i = 1; i <= n; ++i) {
    sum += X(ix) * Y(iy);
    ix += incx;
    iy += incy;
  }
  return sum;
}

inline void add_scaled_vector(int n, double a, const double* x, int incx, double* y, int incy) {
  // a = 0 leaves y untouched, also where x holds infinities or NaNs.
  if (n <= 0 || a == 0.0) return;
  const views::vec1<const double> X{x};
  const views::vec1<double> Y{y};
  int ix = start_index(n, incx);
  int iy = start_index(n, incy);
  for (int i = 1; i <= n; ++i) {
    Y(iy) = a * X(ix) + Y(iy);
    ix += incx;
    iy += incy;
  }
}

inline double abs_sum(int n, const double* x, int incx) {
  double sum = 0.0;
  if (n <= 0) return sum;
  const views::vec1<const double> X{x};
  for (int i = 1, ix = 1; i <= n; ++i, ix += incx) sum += std::fabs(X(ix));
  return sum;
}

inline int max_abs_index(int n, const double* x, int incx) {
  if (n <= 0) return 0;
  if (n == 1) return 1;
  const views::vec1<const double> X{x};
  int best = 1;
  double largest = std::fabs(X(1));
  // A later element replaces the best only when strictly larger: the first
  // of equal magnitudes wins.
  for (int i = 2, ix = 1 + incx; i <= n; ++i, ix += incx) {
    const double magnitude = std::fabs(X(ix));
    if (magnitude > largest) {
      best = i;
      largest = magnitude;
    }
  }
  return best;
}

// ------------------------------------------------------- double-double

// Knuth's error-free sum of x and hi + lo, renormalised so that |lo| stays
// within half a unit in the last place of hi; V is double or a vector of
// doubles summed lane by lane.
template <class V>
[[gnu::always_inline]] inline void dd_sum(const V& x, V& hi, V& lo) {
  const V s = x + hi;
  const V v = x - s;
  const V err = ((v + hi) + (x - (s + v))) + lo;
  hi = s + err;
  lo = (s - hi) + err;
}

[[gnu::always_inline]] inline void dd_accumulate(double x, dd_accumulator& acc) { dd_sum(x, acc.hi, acc.lo); }

// The bounds of the scaling in Dekker's product (below), and the range of
// rounded products whose error term a fused multiply-add gives.
inline constexpr double kDekkerLarge = 1.3390779e+300;
inline constexpr double kDekkerSmall = 4.0092665e-292;
inline constexpr double kFusedLow = 0x1p-960;
inline constexpr double kFusedHigh = 0x1p1000;
inline constexpr double kLargest = 0x1.fffffffffffffp+1023;

// Dekker's exact product: each factor is split into two 26-bit halves, so
// that the partial products are exact and prod + err = a * b. Factors near
// the top of the range are scaled down by 2^54 (so that the split cannot
// overflow) and factors near the bottom scaled up (so that the low halves
// do not underflow); the scaling is undone on the two parts of the product.
[[gnu::always_inline]] inline void dekker_product(double a, double b, double& prod, double& err) {
  constexpr double kLarge = kDekkerLarge;
  constexpr double kSmall = kDekkerSmall;
  constexpr double kDown = 0x1p-54;
  constexpr double kUp = 0x1p54;
  constexpr double kSplitter = 134217728.0;  // 2^27; f * (2^27 + 1) as f * 2^27 + f

  double p = a;
  double q = b;
  int e = 0;
  for (double* f : {&p, &q}) {
    // Written so that a NaN takes the scaling-down branch.
    if (!(std::fabs(*f) <= kLarge)) {
      *f *= kDown;
      ++e;
    }
    if (std::fabs(*f) <= kSmall) {
      *f *= kUp;
      --e;
    }
  }

  const auto split = [](double f, double& high, double& low) {
    const double t = f * kSplitter + f;
    high = (f - t) + t;
    low = f - high;
  };
  double hp, lp, hq, lq;
  split(p, hp, lp);
  split(q, hq, lq);

  prod = p * q;
  err = 0.0;
  if (hp * hq != 0.0) err = lp * lq + ((hq * lp + hp * lq) + (hp * hq - prod));

  if (e != 0 && !(prod == 0.0 && err == 0.0)) {
    // 2^(54e) is a power of two: one exact factor, one rounding per part.
    const double scale = std::ldexp(1.0, 54 * e);
    prod *= scale;
    err *= scale;
  }
}

// Adds the exact product to the accumulator: prod, then err.
//
// With kFused, the common case takes err from one fused multiply-add
// instead: when neither factor needs scaling (kSmall < |f| <= kLarge) and
// the rounded product lies in [2^-960, 2^1000], no partial product
// underflows or overflows, Dekker's steps are all exact (the sum of the
// cross products included: with both factors in [1, 2) it is a multiple of
// 2^-77 of at most 2^-24 in magnitude), and err is the exact a * b - prod,
// which fma(a, b, -prod) gives as well. Both are +0.0 when the product is
// exact. A zero factor with a finite other one gives prod = a * b (a zero
// of the right sign) and err = +0.0 both ways. Every other case, NaNs and
// infinities among them, takes Dekker's way.
template <bool kFused>
[[gnu::always_inline]] inline void dd_accumulate_product(double a, double b, dd_accumulator& acc) {
  if constexpr (kFused) {
    const double prod = a * b;
    const double fa = std::fabs(a);
    const double fb = std::fabs(b);
    const double fp = std::fabs(prod);
    const bool regular = fa > kDekkerSmall && fa <= kDekkerLarge && fb > kDekkerSmall && fb <= kDekkerLarge &&
                         fp >= kFusedLow && fp <= kFusedHigh;
    const bool zero = (a == 0.0 || b == 0.0) && fa <= kLargest && fb <= kLargest;
    if (regular || zero) {
      const double err = std::fma(a, b, -prod);
      detail::dd_accumulate(prod, acc);
      detail::dd_accumulate(err, acc);
      return;
    }
  }

  double prod, err;
  detail::dekker_product(a, b, prod, err);
  detail::dd_accumulate(prod, acc);
  detail::dd_accumulate(err, acc);
}

inline double dd_value(const dd_accumulator& acc) { return acc.hi + acc.lo; }

// extended_dot_product's arithmetic.
template <bool kFused>
inline double extended_dot_product(int n, double acc, const double* x, int incx, const double* y, int incy) {
  dd_accumulator sum;
  detail::dd_accumulate(acc, sum);
  double result = detail::dd_value(sum);
  if (n <= 0) return result;
  const views::vec1<const double> X{x};
  const views::vec1<const double> Y{y};
  int ix = start_index(n, incx);
  int iy = start_index(n, incy);
  for (int i = 1; i <= n; ++i) {
    detail::dd_accumulate_product<kFused>(X(ix), Y(iy), sum);
    ix += incx;
    iy += incy;
  }
  return detail::dd_value(sum);
}

// Whether this processor (and its operating system) runs the functions
// marked SPLINELIB_TARGET_FMA. Determined once (kernels.cpp).
bool has_fused_multiply_add();

}  // namespace splinelib::detail
