// Steps the facade's method routines and the fit object share: the
// checks of the counts, the data sorted with their ordinates and checked
// for distinct abscissae, and the evaluation of a fit at points in any
// order (sorted, evaluated, put back in the caller's order). Not part of
// the library's contract; not installed. They keep no state, so calls on
// different threads with different arrays may run at once.
#pragma once

#include <span>

namespace splinelib::detail {

// The checks of DSPLEZ and DS2LEZ on their counts, which the fit object
// makes too: (5, 1) N < 1, (5, 2) IDER < 0, (5, 3) ITYPE outside 1..15,
// then (5, 4) to (5, 8) too few points for the type. Every failing check
// posts its own terminal error under the caller's context.
void post_argument_errors(int NDATA, int ITYPE, int IDER, int N);

// Posts the terminal error (5, code) "The values must be finite, but
// what(i) = v." for the first value of v that is not finite, under the
// caller's context; returns whether it did.
bool post_non_finite(int code, std::span<const double> v, const char* what);

// The checks of DSPLEZ and DS2LEZ on their data, after the counts: (5, 11)
// an abscissa XDATA, (5, 12) an ordinate FDATA and (5, 13) an evaluation
// point XVEC that is not finite, the first of each posted.
void post_non_finite_data(int NDATA, const double* XDATA, const double* FDATA, int N, const double* XVEC);

// XS(1..NDATA) := XDATA in ascending order, FS(i) := the ordinate of
// XS(i), IWK(i) := the position of XS(i) in XDATA. Two equal abscissae
// post the fatal error (4, CODE) "Points in the data point abscissas array,
// XDATA, must be distinct, ..." under the caller's context, naming their
// positions and the common value, and make the result false. NDATA >= 1.
bool sort_points(int NDATA, const double* XDATA, const double* FDATA, double* XS, double* FS, int* IWK,
                 int CODE);

// VALUE(i) := the IDER-th derivative at XVEC(i), i = 1..N (any order,
// distinct), of the piecewise cubic in the Taylor form of DC21GD with
// NINTV intervals; VALUE is untouched when DC21GD fails.
//   W    work 4 * N;  IWK  work 2 * N integers
void evaluate_cubic_pieces(int IDER, int N, const double* XVEC, double* VALUE, int NINTV, const double* BRKPT,
                           const double* PPCOEF, double* W, int* IWK);

// The same for the spline of order KORDER with knots XKNOT(1..NCOEF +
// KORDER) and coefficients BSCOEF(1..NCOEF), evaluated by DB21GD.
//   W    work bspline_evaluation_work(N, KORDER, NCOEF);  IWK  work 2 * N integers
void evaluate_bspline(int IDER, int N, const double* XVEC, double* VALUE, int KORDER, const double* XKNOT,
                      int NCOEF, const double* BSCOEF, double* W, int* IWK);
// 4 N + KORDER (NCOEF - KORDER + 1) + NCOEF - KORDER + 2 + KORDER (KORDER + 3).
long long bspline_evaluation_work(long long N, long long KORDER, long long NCOEF);

// evaluate_bspline at points the caller has sorted: XS(1..N) increasing,
// POS(j) the position in the caller's order of XS(j); VALUE(POS(j)) gets
// the value at XS(j).
//   W    work bspline_evaluation_work(N, KORDER, NCOEF) - N;  LEFT  work N integers
void evaluate_bspline_sorted(int IDER, int N, const double* XS, const int* POS, double* VALUE, int KORDER,
                             const double* XKNOT, int NCOEF, const double* BSCOEF, double* W, int* LEFT);

}  // namespace splinelib::detail
