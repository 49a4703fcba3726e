// Evaluation of a piecewise cubic in Taylor form on a list of points.
//
// Thread safety: DC21GD keeps no state of its own (errors and the interval
// search's remembered start are the calling thread's), so calls on
// different threads with different arrays may run at once.
#pragma once

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// Evaluates the IDERIV-th derivative of the piecewise cubic whose interval
// i (i = 1..NINTV) starts at BRKPT(i) and carries in column i of PPCOEF the
// value and the first three derivatives there:
//   s(x) = c1 + c2 h + c3 h^2/2 + c4 h^3/6,  h = x - BRKPT(i),
// the form DC2SCV produces. Points left of BRKPT(1) or at or right of
// BRKPT(NINTV) are evaluated on the first or last interval; derivatives of
// order 4 or more are 0.
//
//   IDERIV  in   order of the derivative, 0 for values
//   N       in   number of points
//   XVEC    in   N points, strictly increasing
//   NINTV   in   number of intervals
//   BRKPT   in   NINTV + 1 break points, increasing
//   PPCOEF  in   4 x NINTV coefficients (only columns 1..NINTV are read)
//   VALS    out  N values; 0 when the call is rejected
//   IWK     work N integers: interval of each point
//   WK1     work N doubles: offset of each point in its interval
//   WK2     work N doubles: coefficient fetched for each point
//
// Errors, in the context "DC21GD " (the three argument checks are all made):
//   (5, 1) NINTV < 1   (5, 2) IDERIV < 0   (5, 3) N <= 0
//   (4, 4) XVEC not strictly increasing, naming the first pair
void DC21GD(int IDERIV, int N, const double* XVEC, int NINTV, const double* BRKPT, const double* PPCOEF,
            double* VALS, int* IWK, double* WK1, double* WK2);

}  // namespace splinelib
#pragma GCC visibility pop
