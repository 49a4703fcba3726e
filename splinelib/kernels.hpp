// Vector kernels and machine constants of the spline library.
//
// The kernels follow the level-1 routines of the reference BLAS: a vector is
// a start element (the pointer passed), a count n and a stride inc; element i
// is x[(i - 1) * inc]. For the kernels that accept any non-zero stride
// (vector_copy, dot_product, add_scaled_vector, extended_dot_product) a
// vector with inc < 0 starts at element (1 - n) * inc + 1 and is walked
// backwards; inc = 0 uses the same element n times. vector_fill,
// vector_scale, abs_sum and max_abs_index take a positive stride only.
// Additions are made in plain element order.
//
// Thread safety: the kernels keep no state, and the test switches below are
// the calling thread's, so calls on different threads may run at once.
#pragma once

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// y(i) := x(i). n <= 0: nothing.
void vector_copy(int n, const double* x, int incx, double* y, int incy);
void vector_copy(int n, const int* x, int incx, int* y, int incy);
// x(i) := a. n <= 0: nothing.
void vector_fill(int n, double a, double* x, int incx);
// x(i) := a * x(i), with no shortcut for a = 0 or 1. n <= 0: nothing.
void vector_scale(int n, double a, double* x, int incx);
// Sum of x(i) * y(i) from 0.0 in element order; n <= 0 gives 0.0.
double dot_product(int n, const double* x, int incx, const double* y, int incy);
// y(i) := a * x(i) + y(i); n <= 0 or a = 0 leaves y untouched.
void add_scaled_vector(int n, double a, const double* x, int incx, double* y, int incy);
// Sum of |x(i)| in element order; n <= 0 gives 0.0.
double abs_sum(int n, const double* x, int incx);
// Index (1..n) of the first element of largest |x(i)|; n <= 0 gives 0,
// n = 1 gives 1 without reading x.
int max_abs_index(int n, const double* x, int incx);

// Double-double accumulator: hi + lo is the accumulated value exactly.
struct dd_accumulator {
  double hi = 0.0;
  double lo = 0.0;
};
void dd_accumulate(double x, dd_accumulator& acc);
// Adds the exact product a * b (Dekker's split, with scaling of very large
// and very small factors).
void dd_accumulate_product(double a, double b, dd_accumulator& acc);
void dd_value(const dd_accumulator& acc, double& result);

// acc + sum of x(i) * y(i), accumulated in double-double arithmetic and
// rounded to double once at the end. The accumulator is local to the call.
double extended_dot_product(int n, double acc, const double* x, int incx, const double* y, int incy);

// IEEE double constants: 1 smallest normalised, 2 largest finite, 3 2^-53,
// 4 2^-52 (machine epsilon), 5 log10(2), 6 quiet NaN, 7 +inf, 8 -inf.
// N outside 1..8 is a terminal error (5, 5) that stops the program.
double DMACH(int n);

}  // namespace splinelib
#pragma GCC visibility pop
