// Piecewise cubic interpolation: the cubic spline with end conditions
// (not-a-knot by default), Akima's local interpolant, and the
// shape-preserving (monotone) cubic Hermite interpolant, and the facade's
// method routines for them (types 1 to 3).
//
// Each routine takes NDATA points (XDATA(i), FDATA(i)) in any order with
// distinct abscissae and returns the interpolant in the Taylor form that
// DC21GD evaluates: break points BREAK(1..NDATA), the sorted abscissae, and
// CSCOEF(4, NDATA), column by column, where CSCOEF(1..4, i) are the value
// and the first three derivatives at BREAK(i) from the right, so that on
// [BREAK(i), BREAK(i+1)]
//   s(x) = c1 + c2 h + c3 h^2/2 + c4 h^3/6,  h = x - BREAK(i),  ck = CSCOEF(k, i).
// Column NDATA holds the value and derivatives at BREAK(NDATA) from the
// left (the last cubic at its right end); DC21GD with NINTV = NDATA - 1
// never reads it. All three interpolate: s(XDATA(i)) = FDATA(i).
//
// Arrays are passed as a pointer to their first element; indices below are
// 1-based.
//
// Thread safety: the routines keep no state of their own (errors are the
// calling thread's), so calls on different threads with different arrays
// may run at once.
#pragma once

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// Cubic spline interpolation with end conditions: s is twice continuously
// differentiable and, at each end, satisfies the condition its code gives:
//   0  not-a-knot: the third derivative is continuous at the second (or
//      last but one) abscissa, so the first two (last two) pieces are one
//      cubic; the value D is not read
//   1  the first derivative at the end abscissa is D
//   2  the second derivative at the end abscissa is D
// With NDATA = 2 a not-a-knot end takes the slope of the chord as its first
// derivative (two not-a-knot ends give the straight line); with NDATA = 3
// and two not-a-knot ends s is the parabola through the three points.
// The slopes at the abscissae solve a tridiagonal system, handed to the
// band solver DL2ARB (factor with pivoting, condition estimate, refinement).
// Cost O(NDATA) after the sort.
//   NDATA    in   number of points, >= 2
//   XDATA    in   NDATA abscissae, distinct, any order
//   FDATA    in   NDATA ordinates
//   ILEFT    in   condition at the left end, 0..2;  DLEFT  in  its value
//   IRIGHT   in   condition at the right end, 0..2; DRIGHT in  its value
//   BREAK    out  NDATA break points (the sorted abscissae)
//   CSCOEF   out  4 x NDATA Taylor coefficients
//   WK       work 11 * NDATA
//   IWK      work NDATA integers
// Errors (context "DC2DEC"), the argument checks all made: (5, 1)
// NDATA < 2; (5, 2) ILEFT outside 0..2; (5, 3) IRIGHT outside 0..2; then
// (4, 4) two equal abscissae, naming their positions in XDATA and the
// common value; then those of the band solver (a singular system, or the
// warning of an ill-conditioned one), which leave CSCOEF untouched when the
// solve fails.
void DC2DEC(int NDATA, const double* XDATA, const double* FDATA, int ILEFT, double DLEFT, int IRIGHT,
            double DRIGHT, double* BREAK, double* CSCOEF, double* WK, int* IWK);

// Cubic spline interpolation with not-a-knot conditions at both ends: the
// first two and the last two pieces are each one cubic. NDATA = 2 gives the
// straight line, NDATA = 3 the parabola through the points. DC2DEC with
// both end codes 0.
//   NDATA, XDATA, FDATA, BREAK, CSCOEF, WK, IWK  as for DC2DEC
// Errors (context "DC2INT"): (5, 1) NDATA < 2; those of DC2DEC.
void DC2INT(int NDATA, const double* XDATA, const double* FDATA, double* BREAK, double* CSCOEF, double* WK,
            int* IWK);

// Akima's local cubic interpolation (Akima, J. ACM 17 (1970) 589-602): the
// slope at each abscissa is a weighted mean of the chord slopes m(i-1) and
// m(i) on either side,
//   t(i) = (|m(i+1) - m(i)| m(i-1) + |m(i-1) - m(i-2)| m(i)) / (|m(i+1) - m(i)| + |m(i-1) - m(i-2)|),
// with two chord slopes added beyond each end by Akima's linear
// extrapolation (m(0) = 2 m(1) - m(2), m(-1) = 2 m(0) - m(1), alike on the
// right). Where both weights vanish (or their sum is at most 1e-9 of the
// largest sum over the data, which is rounding noise on collinear runs) the
// slope is the plain mean of m(i-1) and m(i). The interpolant is once
// continuously differentiable and follows straight runs of the data
// exactly. Cost O(NDATA) after the sort.
//   NDATA    in   number of points, >= 4
//   XDATA, FDATA, BREAK, CSCOEF  as for DC2DEC
//   WK       work 2 * NDATA
//   IWK      work NDATA integers
// Errors (context "DC2AKM"): (5, 1) NDATA < 4; (4, 2) two equal abscissae,
// naming their positions and the common value.
void DC2AKM(int NDATA, const double* XDATA, const double* FDATA, double* BREAK, double* CSCOEF, double* WK,
            int* IWK);

// Shape-preserving cubic interpolation: the monotone piecewise cubic
// Hermite interpolant of Fritsch and Carlson (SIAM J. Numer. Anal. 17
// (1980) 238-246) with the slopes of Fritsch and Butland (1984). At an
// interior abscissa where the chord slopes m(i-1) and m(i) have the same
// strict sign the slope is their weighted harmonic mean
//   1 / t(i) = (w1 / m(i-1) + w2 / m(i)) / (w1 + w2),
//   w1 = h(i-1) + 2 h(i),  w2 = 2 h(i-1) + h(i),  h(i) = x(i+1) - x(i);
// otherwise (a local extremum or a flat chord) it is 0. The end slopes are
// the one-sided three-point estimates, set to 0 when their sign differs
// from the end chord's and limited to three times the end chord slope when
// the first two chords differ in sign. The interpolant is once continuously
// differentiable, monotone on every run where the data are monotone, and
// never leaves the range of the two data values of any interval. Cost
// O(NDATA) after the sort.
//   NDATA    in   number of points, >= 4
//   XDATA, FDATA, BREAK, CSCOEF  as for DC2DEC
//   WK       work 2 * NDATA
//   IWK      work NDATA integers
// Errors (context "DC2CON"): (5, 1) NDATA < 4; (4, 2) two equal abscissae,
// naming their positions and the common value.
void DC2CON(int NDATA, const double* XDATA, const double* FDATA, double* BREAK, double* CSCOEF, double* WK,
            int* IWK);

// The facade's method routines for types 1 (DS3LEZ: DC2INT), 2 (DS4LEZ:
// DC2AKM) and 3 (DS5LEZ: DC2CON): the fit, then its IDER-th derivative at
// the N points XVEC (any order, distinct) by DC21GD at the sorted points,
// each value returned at the position of its abscissa. Derivatives of
// order 4 or more are 0; points outside the data are evaluated on the end
// cubics.
//   NDATA, XDATA, FDATA, ITYPE, IDER, N, XVEC, VALUE  as for DSPLEZ
//   W1       work NDATA (break points)
//   W2       work 4 * NDATA (Taylor coefficients)
//   W3       work 11 * NDATA + 4 * N for DS3LEZ, 2 * NDATA + 4 * N for
//            DS4LEZ and DS5LEZ (the fit's work, then the evaluation's)
//   IWK      work max(NDATA, N) + N integers
// Contexts "DS3LEZ", "DS4LEZ", "DS5LEZ"; errors are those of the fit and
// of DC21GD; a failed fit leaves VALUE untouched.
void DS3LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK);
void DS4LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK);
void DS5LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK);

}  // namespace splinelib
#pragma GCC visibility pop
