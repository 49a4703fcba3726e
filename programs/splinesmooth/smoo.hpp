// SMOO: the natural cubic smoothing spline of a weighted series.
//
// Among all functions s with
//   sum over i = 1..N of ((s(X(i)) - Y(i)) / DY(i))^2 <= S
// SMOO finds the one with the least integral of s''(x)^2 over [X(1), X(N)]
// (Reinsch 1967). The result is a natural cubic spline with a knot at every
// abscissa; on [X(i), X(i+1)]
//   s(x) = A(i) + B(i) (x - X(i)) + C(i) (x - X(i))^2 + D(i) (x - X(i))^3.
//
// The multiplier of the residual term is found by Reinsch's Newton
// iteration from p = 0, exactly as the routine always ran it, so that the
// results of a series are those it always gave. That iteration can stop
// plainly wrong: far past S where the residual sum has flat stretches in p,
// or far short of it where rounding makes the sum stop growing. So when its
// residual sum is more than a factor 1.25 either way from the residual it
// can reach, min(S, the residual of the weighted least-squares line), a
// bracketed finish takes over and meets the bound (or the line's limit);
// within that factor (a smoothing equivalent to a deviation within about
// 12% of the one given) the iteration's result stands.
//
// Thread safety: SMOO keeps no state; calls on different threads with
// different arrays do not interfere, each writing its messages to its own
// thread's message output (messages.hpp) and asking its own thread's
// cancellation poll.
#pragma once

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinesmooth {

// Arguments, in order (arrays indexed from 1, all storage from the caller):
//   N        in   number of points; at least 3
//   X(N)     in   abscissae, strictly increasing
//   Y(N)     in   ordinates
//   DY(N)    in   standard deviation of each ordinate (|DY| is used)
//   S        in   bound on the weighted residual sum of squares; not negative
//   A(N)     out  smoothed values at X(i)
//   B(N)     work, out  linear coefficients; B(N) = 0
//   C(N)     out  quadratic coefficients; C(1) = C(N) = 0
//   D(N)     work, out  cubic coefficients; D(N) = 0
//   R(N+2)   work, out  elements 1..N: smoothed value at X(i)
//   R1(N+2)  work, out  elements 1..N: first derivative at X(i)
//   R2(N+2)  work, out  elements 1..N: second derivative at X(i); R2(1) = R2(N) = 0
//   T, T1, U, V (N+2 each)  work
//   IER      out  1 = success, 2 = input rejected, 3 = cancelled,
//                 4 = no finite result
// Rejected input (N < 3, S < 0, or X(i) <= X(i-1) for some i) writes the two
// lines "IN SMOO, EITHER N IS LESS THAN 3, S IS NEGATIVE," and "OR THE X-AXIS
// VALUES ARE MISORDERED" on the console, sets IER = 2 and leaves every other
// output untouched. S = 0, or DY = 0 everywhere, gives the interpolating
// spline (A = Y). Abscissae, ordinates or deviations that are not finite
// numbers, or an iteration that breaks down on values that are not numbers
// (a DY whose fourth power overflows, S not a number), end the call with
// IER = 4 and every result NaN, writing nothing on the console: no result
// that is not finite comes with IER = 1.
//
// SMOO asks the calling thread's cancellation poll (core/cancellation.hpp,
// installed by splinelib::cancel_hook) before and after each factorization
// of its iteration and before each step of its refinement, a few tenths
// of a second apart at ten million points. When it answers true SMOO
// returns at once with IER = 3, writing nothing on the console, its outputs
// unspecified. With no poll installed nothing changes.
void SMOO(int N, const double* X, const double* Y, const double* DY, double S, double* A, double* B,
          double* C, double* D, double* R, double* R1, double* R2, double* T, double* T1, double* U,
          double* V, int& IER);

struct smoo_options {
  // Run the bracketed finish every time, so that the residual sum meets S
  // (to a billionth of it) or the line's limit, not only where the
  // iteration's result is plainly wrong.
  bool exact_bound = false;
};

struct smoo_outcome {
  // The finish ran after the iteration (the iteration's result did not
  // stand, or the caller asked for the bound to be met every time).
  bool finished = false;
  // The weighted residual sum of squares where Reinsch's iteration stopped,
  // and that of the result.
  double iteration_residual = 0;
  double residual = 0;
  // Factorizations made by the iteration and by the finish.
  int iterations = 0;
  int finish_iterations = 0;
};

// SMOO with options, telling how the result was reached. SMOO itself is
// this with the default options.
void SMOO(int N, const double* X, const double* Y, const double* DY, double S, double* A, double* B,
          double* C, double* D, double* R, double* R1, double* R2, double* T, double* T1, double* U,
          double* V, int& IER, const smoo_options& options, smoo_outcome& outcome);

}  // namespace splinesmooth
#pragma GCC visibility pop
