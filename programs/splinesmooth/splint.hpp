// SPLINT: values and derivatives of a cubic spline given by its values and
// second derivatives at its knots, at a list of abscissae.
//
// Thread safety: SPLINT keeps no state; calls on different threads with
// different arrays do not interfere, each writing its messages to its own
// thread's message output (messages.hpp).
//
// Non-finite input is not checked: an abscissa, value or second derivative
// that is NaN or infinite gives NaN or infinite results where it enters,
// as arithmetic carries it (a NaN abscissa is then neither inside nor
// outside). Callers that need finite results check their inputs: ostrand
// reads only finite numbers and checks the grid's results before writing.
#pragma once

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinesmooth {

// On [X(k), X(k+1)] the spline is the cubic with values Y(k), Y(k+1) and
// second derivatives D2(k), D2(k+1) at the ends; outside [X(1), X(N)] the
// first or last cubic is extended.
//
// Arguments, in order (arrays indexed from 1):
//   X(N)     in   knots, increasing (not checked)
//   Y(N)     in   values at the knots
//   D2(N)    in   second derivatives at the knots
//   N        in   number of knots; at least 2 (not checked)
//   XI(M)    in   abscissae, evaluated in the order 1..M
//   YI(M)    out  values
//   YPI(M)   out  first derivatives
//   YPPI(M)  out  second derivatives
//   M        in   number of abscissae
//   IER      out  1 = every abscissa inside [X(1), X(N)]; 2 = at least one
//                 outside (extrapolated, no message); 3 = M < 1
// M < 1 writes the two lines "IN SPLINT,THE REQUESTED NUMBER OF
// INTERPOLATIONS" and "  WAS NOT POSITIVE" on the console and evaluates
// nothing.
//
// Interval choice: the first abscissa, and any abscissa smaller than the one
// before it, is located by bisection (a knot X(k), 1 < k < N, falls in
// interval k); a larger one by scanning forward from the previous interval
// (a knot reached this way closes the interval before it); an equal one
// reuses the previous interval.
void SPLINT(const double* X, const double* Y, const double* D2, int N, const double* XI, double* YI,
            double* YPI, double* YPPI, int M, int& IER);

}  // namespace splinesmooth
#pragma GCC visibility pop
