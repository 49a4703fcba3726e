// The fitting facade: one entry that fits a spline to data by the method
// its type selects and evaluates the fit, or one of its derivatives, at
// given abscissae.
//
//   ITYPE   method routine   fit
//   1       DS3LEZ           cubic spline interpolation, not-a-knot ends
//                            (DC2INT; cubic_interp.hpp)
//   2       DS4LEZ           Akima's cubic interpolation (DC2AKM)
//   3       DS5LEZ           shape-preserving (monotone) cubic Hermite
//                            interpolation (DC2CON)
//   4..8    DS6LEZ           not-a-knot B-spline interpolation of order
//                            ITYPE - 2 (2 to 6)
//   9       DS7LEZ           cubic smoothing spline, smoothing chosen by
//                            generalized cross-validation
//   10..12  DS8LEZ           least-squares B-spline of order ITYPE - 8
//                            (2 to 4) on knots at data quantiles (DB2LSQ;
//                            lsq_bspline.hpp)
//   13..15  DS9LEZ           least-squares B-spline of order ITYPE - 11
//                            (2 to 4) with variable knots (DB2VLS)
//
// Arrays are passed as a pointer to their first element; indices below are
// 1-based.
//
// Thread safety: DSPLEZ may be called from any number of threads at once;
// each call takes its errors, settings and cancellation from its own thread
// and gives the same results and messages as on a thread of its own.
#pragma once

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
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
// than 4; types 1 and 3: fewer than ITYPE + 1; type 2 and 10..12: fewer
// than 4; 13..15: fewer than ITYPE - 10). Then (5, 9) when the work space
// cannot be obtained; those of DS2LEZ.
void DSPLEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE);

// The checks of DSPLEZ again, then (5, 11) an abscissa, (5, 12) an
// ordinate and (5, 13) an evaluation point that is not a finite number (NaN
// or infinite), the first of each named (no result is then computed, so
// none is NaN for want of a check), the sort of data and evaluation abscissae with
// (4, 1) for equal data abscissae and (4, 2) for equal evaluation abscissae
// (naming their positions and the common value), then the method routine,
// which for every type but 9 takes the abscissae so sorted from RWK and
// IWK rather than sorting them again, with the same results.
//   RWK     work 16 NDATA + 4 N doubles for type 1, 7 NDATA + 4 N for
//           types 2 and 3, (5 NDATA + 3) K + 2 NDATA + 4 N + 2 for types
//           4..8 (K = ITYPE - 2), 14 NDATA + 4 N + 14 for type 9,
//           lsq_method_work(ITYPE, NDATA, N) for types 10..15
//   IWK     work max(NDATA, N) + N integers
// The method routine receives W1 = RWK from element 1 and W2, W3 from
// elements NDATA + 1 and 5 NDATA + 1 (types 1..3), NCOEF + 1 and
// 2 NCOEF + K + 1 (types 10..15, NCOEF = lsq_coefficient_count(NDATA, K)).
// Abscissae or ordinates of extreme magnitude (the largest outside 2^-64
// to 2^65) are fitted on copies divided by a power of two, which is exact,
// and the results multiplied back; values and slopes are then computed
// wherever they are representable. The copies take 2 NDATA + N doubles
// obtained for the call.
// Context "DS2LEZ"; (5, 9) when the copies cannot be obtained.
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
#pragma GCC visibility pop
