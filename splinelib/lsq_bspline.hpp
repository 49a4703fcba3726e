// Least-squares B-spline approximation on fixed knots and with knots moved
// to reduce the residual, the rules the facade uses for the number of
// coefficients and the knots, and the facade's method routines for them
// (types 10 to 15).
//
// The fit of order KORDER with NCOEF coefficients on knots
// XKNOT(1..NCOEF + KORDER) is the spline s = sum_j BSCOEF(j) B_j that
// minimises the residual sum of squares
//   RSS = sum_i (FDATA(i) - s(XDATA(i)))^2
// over the NDATA points. It is unique when the Schoenberg-Whitney
// conditions hold: there are abscissae x(i_1) < ... < x(i_NCOEF) with
// B_j(x(i_j)) > 0, that is XKNOT(j) < x(i_j) < XKNOT(j + KORDER) (<= on the
// left for j = 1 and on the right for j = NCOEF). Every polynomial of
// degree below KORDER is a spline on any knots, so data on such a
// polynomial are reproduced (up to rounding).
//
// Arrays are passed as a pointer to their first element; indices below are
// 1-based.
//
// Thread safety: the routines keep no state of their own (errors and the
// interval search's remembered start are the calling thread's), so calls on
// different threads with different arrays may run at once.
#pragma once

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// The facade's number of coefficients for NDATA points and order KORDER:
//   NCOEF = max(KORDER, min(NDATA, NDATA / 4))   (integer division),
// about one coefficient for every four points, at least one polynomial
// piece. The facade's counts guarantee KORDER <= NDATA, so NCOEF <= NDATA.
int lsq_coefficient_count(int NDATA, int KORDER);

// The facade's knots for NCOEF coefficients of order KORDER on the data
// XDATA (any order, distinct): NCOEF abscissae are picked evenly by rank
// from the sorted data, the i-th of rank
//   1 + round((i - 1) (NDATA - 1) / (NCOEF - 1))   (halves rounded up),
// so that the first and the last abscissa are among them and the rest sit
// at evenly spaced quantiles; the knots are the not-a-knot knots of DB2NAK
// for those NCOEF abscissae: KORDER copies of the smallest abscissa, the
// interior knots at the picked abscissae (even order) or midway between
// neighbouring picked ones (odd order), leaving out KORDER/2 of them at
// each end, and KORDER copies of a point just right of the largest
// abscissa. Each B-spline then holds a picked abscissa of its own, so the
// Schoenberg-Whitney conditions hold.
//   NDATA    in   number of points, >= NCOEF
//   XDATA    in   NDATA distinct abscissae
//   KORDER   in   order, >= 2
//   NCOEF    in   number of coefficients, KORDER..NDATA
//   XKNOT    out  NCOEF + KORDER knots
//   WK       work NDATA + 2 * NCOEF
//   IWK      work NDATA integers
// No checks of its own; unmet preconditions surface as errors of DB2NAK.
void lsq_knots(int NDATA, const double* XDATA, int KORDER, int NCOEF, double* XKNOT, double* WK, int* IWK);

// Least-squares fit on given knots: the triangular factor of the banded
// observation matrix (one row of KORDER B-spline values per point, the
// points taken in increasing order) is built by Givens rotations, row by
// row (Lawson and Hanson, Solving Least Squares Problems, ch. 27), then
// solved by back substitution. The rotations never form the normal
// equations, so the condition of the problem is not squared. Cost
// O(NDATA KORDER^2) after the sort.
//   NDATA    in   number of points
//   XDATA    in   NDATA distinct abscissae, any order, all in
//                 [XKNOT(KORDER), XKNOT(NCOEF + 1)]
//   FDATA    in   NDATA ordinates
//   KORDER   in   order, >= 1
//   NCOEF    in   number of coefficients, KORDER..NDATA
//   XKNOT    in   NCOEF + KORDER knots, nondecreasing, none repeated more
//                 than KORDER times
//   BSCOEF   out  NCOEF coefficients
//   RSS      out  the residual sum of squares of the fit
//   WK       work 2 * NDATA + (KORDER + 1) * NCOEF + 3 * KORDER
//   IWK      work NDATA integers
// Errors (context "DB2LSQ"), the three argument checks all made: (5, 1)
// KORDER < 1; (5, 2) NCOEF < KORDER; (5, 3) NDATA < NCOEF; then those of
// DB3INT on the knots; (4, 4) two equal abscissae, naming their positions
// and the common value; (4, 5) an abscissa outside [XKNOT(KORDER),
// XKNOT(NCOEF + 1)]; (4, 6) too few distinct abscissae inside the knot
// intervals (the Schoenberg-Whitney conditions fail, naming the first
// B-spline left without an abscissa of its own); (4, 7) a system rank
// deficient to working precision, a diagonal element of the factor at most
// 2^-52 times the largest; (4, 8) a system rank deficient to working
// precision although no diagonal element shows it: LINPACK's estimate of
// the reciprocal L1 condition number of the triangular factor (a lower
// bound on the condition, from two triangular solves) is at most 2^-52.
// The B-splines sum to one, so such a system holds a spline of the data's
// size that the data do not see, and its coefficients would be set by
// rounding (ten abscissae 1e-12 apart and one at 1, order 4). BSCOEF and
// RSS are untouched on any error.
void DB2LSQ(int NDATA, const double* XDATA, const double* FDATA, int KORDER, int NCOEF, const double* XKNOT,
            double* BSCOEF, double& RSS, double* WK, int* IWK);

// Least squares with variable knots: starting from the fit on the given
// knots, the interior knots are redistributed (de Boor, A Practical Guide
// to Splines, ch. XII) and the data fitted again, for at most 8 rounds:
//   1. the KORDER-th derivative of the data is estimated from the jumps of
//      the fit's (KORDER-1)-th derivative, which is constant on each piece:
//      d(l) = |jump at BREAK(l+1)| / (BREAK(l+2) - BREAK(l)), and on piece l
//      the density q(l) = ((d(l-1) + d(l)) / 2)^(1/KORDER) (d(0) = d(1),
//      d(L) = d(L-1));
//   2. NCOEF abscissae are picked so that they split the integral of q into
//      equal parts: the first and the last abscissa, and for i = 2..NCOEF-1
//      the abscissa nearest to the point where the integral from the first
//      abscissa reaches (i - 1) / (NCOEF - 1) of the whole; where that is not
//      above the one picked before, the next one above it is taken; where
//      it is above it by less than 2^-10 of its distance to the point (the
//      top of a cluster picked again across a gap, the same site at the
//      scale of the knots), the next one above it; never one so high that
//      fewer than NCOEF - i are left above it;
//   3. the new knots are the not-a-knot knots of DB2NAK for the picked
//      abscissae (as in lsq_knots, which picks them evenly by rank), so the
//      Schoenberg-Whitney conditions hold again, and the data are fitted on
//      them.
// A round is kept only when it lowers the residual sum of squares by more
// than one part in a million and its coefficients stay within the data's
// range widened by twice that range on either side (by 2^-26 of the
// largest ordinate's magnitude at least) or within the range of the
// starting fit's coefficients: a spline lies between its smallest and
// largest coefficient, so a kept round never takes the fit out of the
// scale of the data or of the fit it starts from. The rounds stop at the
// first round not kept, when the knots do not change, or when the fit has
// no interior break or no KORDER-th derivative to follow (data on a
// polynomial of degree below KORDER). The result is the best fit met, so
// its residual is never larger than the fit on the starting knots. Cost
// O(NDATA KORDER^2) per round.
//   NDATA, XDATA, FDATA, NCOEF  as for DB2LSQ
//   KORDER   in   order, >= 2
//   XKNOT    in/out  NCOEF + KORDER knots: the starting knots, then those of
//                 the fit returned
//   BSCOEF   out  NCOEF coefficients
//   RSS      out  the residual sum of squares of the fit returned
//   WK       work 2 * NDATA + (2 * KORDER + 8) * NCOEF + 5 * KORDER + 5
//   IWK      work NDATA integers
// Errors (context "DB2VLS"): those of DB2LSQ on the starting knots, with
// (5, 1) for KORDER < 2. A redistribution whose system is rank deficient to
// working precision (as for (4, 7) or (4, 8)) ends the rounds without an
// error.
void DB2VLS(int NDATA, const double* XDATA, const double* FDATA, int KORDER, int NCOEF, double* XKNOT,
            double* BSCOEF, double& RSS, double* WK, int* IWK);

// The facade's method routines: DS8LEZ (types 10 to 12, DB2LSQ, order
// K = ITYPE - 8) and DS9LEZ (types 13 to 15, DB2VLS, order K = ITYPE - 11),
// both with NCOEF = lsq_coefficient_count(NDATA, K) coefficients on the
// knots of lsq_knots (DS9LEZ's starting knots), then the IDER-th
// derivative of the fit at the N points XVEC (any order, distinct) by
// DB21GD at the sorted points, each value returned at the position of its
// abscissa. Derivatives of order K or more are 0.
//   NDATA, XDATA, FDATA, ITYPE, IDER, N, XVEC, VALUE  as for DSPLEZ
//   W1       work NCOEF (coefficients)
//   W2       work NCOEF + K (knots)
//   W3       work lsq_method_work(ITYPE, NDATA, N) - 2 NCOEF - K: the
//            largest of the knots' work, the fit's and the evaluation's
//   IWK      work max(NDATA, N) + N integers
// Contexts "DS8LEZ", "DS9LEZ"; errors are those of the fit and of DB21GD;
// a failed fit leaves VALUE untouched.
void DS8LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK);
void DS9LEZ(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
            const double* XVEC, double* VALUE, double* W1, double* W2, double* W3, int* IWK);

// The double work space of DS8LEZ (ITYPE 10..12) or DS9LEZ (13..15):
// 2 NCOEF + K for W1 and W2, then the largest of NDATA + 2 NCOEF (knots),
// the work of DB2LSQ or DB2VLS, and 3 N + K (NCOEF - K + 1) + NCOEF - K + 2
// + K (K + 3) (evaluation), then N (the evaluation points sorted; DS2LEZ
// sorts them there once for the checks and the evaluation).
long long lsq_method_work(int ITYPE, long long NDATA, long long N);

}  // namespace splinelib
#pragma GCC visibility pop
