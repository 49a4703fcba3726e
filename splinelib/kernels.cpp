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
#include "splinelib/kernels_detail.hpp"

namespace splinelib {

// The arithmetic is in kernel_bodies.hpp, where the library's own loops
// inline it; these are its entry points for callers outside.

void vector_copy(int n, const double* x, int incx, double* y, int incy) {
  detail::copy_elements(n, x, incx, y, incy);
}

void vector_copy(int n, const int* x, int incx, int* y, int incy) {
  detail::copy_elements(n, x, incx, y, incy);
}

void vector_fill(int n, double a, double* x, int incx) { detail::vector_fill(n, a, x, incx); }

void vector_scale(int n, double a, double* x, int incx) { detail::vector_scale(n, a, x, incx); }

double dot_product(int n, const double* x, int incx, const double* y, int incy) {
  return detail::dot_product(n, x, incx, y, incy);
}

void add_scaled_vector(int n, double a, const double* x, int incx, double* y, int incy) {
  detail::add_scaled_vector(n, a, x, incx, y, incy);
}

double abs_sum(int n, const double* x, int incx) { return detail::abs_sum(n, x, incx); }

int max_abs_index(int n, const double* x, int incx) { return detail::max_abs_index(n, x, incx); }

void dd_accumulate(double x, dd_accumulator& acc) { detail::dd_accumulate(x, acc); }

void dd_accumulate_product(double a, double b, dd_accumulator& acc) {
  detail::dd_accumulate_product<false>(a, b, acc);
}

void dd_value(const dd_accumulator& acc, double& result) { result = detail::dd_value(acc); }

double extended_dot_product(int n, double acc, const double* x, int incx, const double* y, int incy) {
  return detail::extended_dot_product<false>(n, acc, x, incx, y, incy);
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
// Test switches, each thread's own.
thread_local bool fast_paths_enabled = true;
thread_local bool extensions_enabled = true;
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
