// Level-1 vector kernels in the manner of the reference BLAS (strided
// vectors walked from their far end when the stride is negative), a dot
// product accumulated in double-double arithmetic (Dekker's exact product
// with scaling of extreme factors, and an error-free sum), and the table of
// IEEE double machine constants. All kernels are linear in n and hold no
// state. Additions are made in plain element order, so results do not depend
// on how a compiler unrolls or vectorises the loops.
#include "splinelib/kernels.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/views.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/kernel_bodies.hpp"

namespace splinelib {
namespace {

using views::vec1;

// First element visited of a vector of n elements with stride inc: element
// 1, or for a negative stride the far end, so that the walk runs backwards.
constexpr int start_index(int n, int inc) { return inc < 0 ? (1 - n) * inc + 1 : 1; }

template <class T>
void copy_elements(int n, const T* x, int incx, T* y, int incy) {
  if (n <= 0) return;
  const vec1<const T> X{x};
  const vec1<T> Y{y};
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

}  // namespace

void vector_copy(int n, const double* x, int incx, double* y, int incy) {
  copy_elements(n, x, incx, y, incy);
}

void vector_copy(int n, const int* x, int incx, int* y, int incy) { copy_elements(n, x, incx, y, incy); }

void vector_fill(int n, double a, double* x, int incx) {
  if (n <= 0) return;
  const vec1<double> X{x};
  for (int i = 1, ix = 1; i <= n; ++i, ix += incx) X(ix) = a;
}

void vector_scale(int n, double a, double* x, int incx) {
  if (n <= 0) return;
  const vec1<double> X{x};
  for (int i = 1, ix = 1; i <= n; ++i, ix += incx) X(ix) = a * X(ix);
}

double dot_product(int n, const double* x, int incx, const double* y, int incy) {
  double sum = 0.0;
  if (n <= 0) return sum;
  const vec1<const double> X{x};
  const vec1<const double> Y{y};
  int ix = start_index(n, incx);
  int iy = start_index(n, incy);
  for (int i = 1; i <= n; ++i) {
    sum += X(ix) * Y(iy);
    ix += incx;
    iy += incy;
  }
  return sum;
}

void add_scaled_vector(int n, double a, const double* x, int incx, double* y, int incy) {
  // a = 0 leaves y untouched, also where x holds infinities or NaNs.
  if (n <= 0 || a == 0.0) return;
  const vec1<const double> X{x};
  const vec1<double> Y{y};
  int ix = start_index(n, incx);
  int iy = start_index(n, incy);
  for (int i = 1; i <= n; ++i) {
    Y(iy) = a * X(ix) + Y(iy);
    ix += incx;
    iy += incy;
  }
}

double abs_sum(int n, const double* x, int incx) {
  double sum = 0.0;
  if (n <= 0) return sum;
  const vec1<const double> X{x};
  for (int i = 1, ix = 1; i <= n; ++i, ix += incx) sum += std::fabs(X(ix));
  return sum;
}

int max_abs_index(int n, const double* x, int incx) {
  if (n <= 0) return 0;
  if (n == 1) return 1;
  const vec1<const double> X{x};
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

// Knuth's error-free sum of x and the accumulator, renormalised so that
// |lo| stays within half a unit in the last place of hi.
void dd_accumulate(double x, dd_accumulator& acc) {
  const double s = x + acc.hi;
  const double v = x - s;
  const double err = ((v + acc.hi) + (x - (s + v))) + acc.lo;
  acc.hi = s + err;
  acc.lo = (s - acc.hi) + err;
}

// Dekker's exact product: each factor is split into two 26-bit halves, so
// that the partial products are exact and prod + err = a * b. Factors near
// the top of the range are scaled down by 2^54 (so that the split cannot
// overflow) and factors near the bottom scaled up (so that the low halves
// do not underflow); the scaling is undone on the two parts of the product.
void dd_accumulate_product(double a, double b, dd_accumulator& acc) {
  constexpr double kLarge = 1.3390779e+300;
  constexpr double kSmall = 4.0092665e-292;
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

  double prod = p * q;
  double err = 0.0;
  if (hp * hq != 0.0) err = lp * lq + ((hq * lp + hp * lq) + (hp * hq - prod));

  if (e != 0 && !(prod == 0.0 && err == 0.0)) {
    // 2^(54e) is a power of two: one exact factor, one rounding per part.
    const double scale = std::ldexp(1.0, 54 * e);
    prod *= scale;
    err *= scale;
  }
  dd_accumulate(prod, acc);
  dd_accumulate(err, acc);
}

void dd_value(const dd_accumulator& acc, double& result) { result = acc.hi + acc.lo; }

double extended_dot_product(int n, double acc, const double* x, int incx, const double* y, int incy) {
  dd_accumulator sum;
  dd_accumulate(acc, sum);
  double result;
  dd_value(sum, result);
  if (n <= 0) return result;
  const vec1<const double> X{x};
  const vec1<const double> Y{y};
  int ix = start_index(n, incx);
  int iy = start_index(n, incy);
  for (int i = 1; i <= n; ++i) {
    dd_accumulate_product(X(ix), Y(iy), sum);
    ix += incx;
    iy += incy;
  }
  dd_value(sum, result);
  return result;
}

// ---------------------------------------------------- machine constants

namespace {

// The quiet NaN whose only set bits are the exponent and the top mantissa bit.
constexpr double kQuietNaN = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});

constexpr double kMachineConstants[8] = {
    0x1p-1022,                                 // smallest positive normalised number
    0x1.fffffffffffffp+1023,                   // largest finite number
    0x1p-53,                                   // smallest relative spacing
    0x1p-52,                                   // largest relative spacing (machine epsilon)
    0x1.34413509f79ffp-2,                      // log10(2), decimal digits per bit
    kQuietNaN,                                 // not-a-number
    std::numeric_limits<double>::infinity(),   // positive infinity
    -std::numeric_limits<double>::infinity(),  // negative infinity
};

}  // namespace

double DMACH(int n) {
  if (n >= 1 && n <= 8) return kMachineConstants[n - 1];
  // A terminal error: printed now, and the program stops when the context
  // is left, so the NaN never reaches a caller in a real run.
  E1PSH("DMACH");
  set_message_int(1, n);
  E1MES(kTerminal, 5, "The argument must be between 1 and 8 inclusive. N = %(I1)");
  const double result = kQuietNaN;
  E1POP("DMACH");
  return result;
}

namespace {
bool fast_paths_enabled = true;
bool extensions_enabled = true;
}  // namespace

void detail::set_fast_paths(bool enabled) { fast_paths_enabled = enabled; }
bool detail::fast_paths() { return fast_paths_enabled; }
void detail::set_processor_extensions(bool enabled) { extensions_enabled = enabled; }

bool detail::has_fused_multiply_add() {
#if SPLINELIB_FMA_DISPATCH
  static const bool available = __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
  return available && extensions_enabled;
#elif defined(FP_FAST_FMA)
  return extensions_enabled;
#else
  return false;
#endif
}

}  // namespace splinelib
