// The fitting facade: one entry that fits a spline to data by the method
// its type selects and evaluates the fit, or one of its derivatives, at
// given abscissae.
//
//   ITYPE   method routine   fit
//   4..8    DS6LEZ           not-a-knot B-spline interpolation of order
//                            ITYPE - 2 (2 to 6)
//   9       DS7LEZ           cubic smoothing spline, smoothing chosen by
//                            generalized cross-validation
//   1..3, 10..15             not available in this library
//
// Arrays are passed as a pointer to their first element; indices below are
// 1-based.
#pragma once

namespace splinelib {

// VALUE(i) := the IDER-th derivative of the spline fitted to the NDATA
// points (XDATA, FDATA) by method ITYPE, at XVEC(i), i = 1..N. Data and
// evaluation points may come in any order; each value is returned at the
// position of its abscissa. No input is changed. Work space is obtained for
// the call and released before it returns.
//   NDATA   in   number of points
//   XDATA   in   NDATA abscissae, distinct
//   FDATA   in   NDATA ordinates
//   ITYPE   in   method type, 1..15
//   IDER    in   derivative order, >= 0
//   N       in   number of evaluation points, >= 1
//   XVEC    in   N abscissae, distinct
//   VALUE   out  N values (untouched on any error before the fit)
// Errors (context "DSPLEZ"), every failing check posted: (5, 1) N < 1;
// (5, 2) IDER < 0; (5, 3) ITYPE outside 1..15; (5, 4)..(5, 8) too few
// points for the type (types 4..8: fewer than ITYPE - 2; type 9: fewer
// than 4). Then (5, 10) for a method type this library does not provide;
// (5, 9) when the work space cannot be obtained; those of DS2LEZ.
void DSPLEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE);

// The checks of DSPLEZ again, the sort of data and evaluation abscissae with
// (4, 1) for equal data abscissae and (4, 2) for equal evaluation abscissae
// (naming their positions and the common value), then the method routine.
//   RWK     work (5 NDATA + 3) K + 2 NDATA + 4 N + 2 doubles for types 4..8
//           (K = ITYPE - 2), 14 NDATA + 4 N + 14 for type 9
//   IWK     work max(NDATA, N) + N integers
// Abscissae or ordinates of extreme magnitude (the largest outside 2^-64
// to 2^65) are fitted on copies divided by a power of two, which is exact,
// and the results multiplied back; values and slopes are then computed
// wherever they are representable. The copies take 2 NDATA + N doubles
// obtained for the call.
// Context "DS2LEZ"; (5, 10) for a method type not provided, before
// anything is written to RWK or IWK; (5, 9) when the copies cannot be
// obtained.
void DS2LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* RWK, int* IWK);

// Not-a-knot interpolation of order K = ITYPE - 2 and its evaluation.
//   W1      work NDATA (coefficients)
//   W2      work NDATA + K (knots)
//   W3      work the rest of DS2LEZ's RWK from element 2 NDATA + K + 1
//   IWK     work max(NDATA, N) + N integers
// Context "DS6LEZ"; errors are those of the fitting and evaluation routines.
void DS6LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK);

// Cross-validated cubic smoothing spline and its evaluation.
//   W1      work NDATA (break points)
//   W2      work 4 NDATA (piecewise-polynomial coefficients)
//   W3      work the rest of DS2LEZ's RWK from element 5 NDATA + 1
//   IWK     work max(NDATA, N) + N integers
// Context "DS7LEZ".
void DS7LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK);

}  // namespace splinelib
