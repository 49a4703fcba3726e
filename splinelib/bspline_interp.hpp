// Not-a-knot B-spline interpolation.
//
// Given NDATA points (x(i), f(i)) with distinct abscissae and an order
// KORDER (degree KORDER - 1), DB2NAK builds the not-a-knot knot sequence and
// DB2INT the coefficients of the B-spline of that order on those knots that
// interpolates the data:
//   s(x) = sum_{j=1..NDATA} BSCOEF(j) B_j(x),
// B_j the j-th normalised B-spline of order KORDER on XKNOT, supported on
// [XKNOT(j), XKNOT(j+KORDER)]. The collocation matrix a(i, j) = B_j(x_i) of
// the sorted abscissae is banded with KORDER - 1 codiagonals on each side.
//
// All arrays are passed as a pointer to their first element and indexed
// from 1 in the descriptions below.
//
// Thread safety: the routines keep no state of their own (errors and solver
// options are the calling thread's), so calls on different threads with
// different arrays may run at once.
#pragma once

#include <string_view>

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// Not-a-knot knots for interpolation of order KORDER at XDATA (any order):
// KORDER copies of the smallest abscissa, the interior knots (the abscissae
// S(K/2+1)..S(N-K/2) for even order, midpoints of neighbouring abscissae for
// odd order), and KORDER copies of a point just right of the largest
// abscissa.
//   NDATA    in   number of points, >= KORDER
//   XDATA    in   NDATA distinct abscissae
//   KORDER   in   order, >= 2
//   XKNOT    out  NDATA + KORDER knots
//   XSRT     work NDATA (the sorted abscissae)
//   IPERM    work NDATA integers
// Errors (context "DB2NAK"): (5, 1) KORDER <= 1 and, independently, (5, 2)
// NDATA < KORDER; (4, 4) two equal neighbours in increasing data; (5, 5) two
// equal abscissae found after sorting, naming their positions in XDATA.
void DB2NAK(int NDATA, const double* XDATA, int KORDER, double* XKNOT, double* XSRT, int* IPERM);

// Coefficients of the interpolating B-spline on given knots.
//   NDATA, XDATA, FDATA  in  the points, abscissae in any order
//   KORDER   in   order
//   XKNOT    in   NDATA + KORDER knots
//   BSCOEF   out  NDATA coefficients
//   WK1      work (5 * KORDER - 2) * NDATA: the band matrix
//                 ((2 * KORDER - 1) * NDATA), the solver's vector (NDATA),
//                 its factor ((3 * KORDER - 2) * NDATA)
//   WK2, WK3 work NDATA each (sorted abscissae, their ordinates)
//   IWK      work NDATA integers (sort permutation, then pivots)
// Errors (context "DB2INT"): those of DB3INT; (4, 3) equal abscissae,
// naming their positions; those of check_interpolation_conditions; the band
// solver's, which leave BSCOEF as the solver left it.
void DB2INT(int NDATA, const double* XDATA, const double* FDATA, int KORDER, const double* XKNOT,
            double* BSCOEF, double* WK1, double* WK2, double* WK3, int* IWK);

// Checks a knot sequence for a spline of order KORDER with NDATA
// coefficients; first failure only (context "DB3INT"): (5, 1) KORDER <= 0;
// (5, 2) NDATA < KORDER; (4, 4) a knot repeated more than KORDER times;
// (4, 5) a knot smaller than the one before.
void DB3INT(int KORDER, const double* XKNOT, int NDATA);

// Checks order, count, knots and the Schoenberg-Whitney conditions
// XKNOT(i) < X(i) < XKNOT(i + KORDER) (with <= at the two ends) for the
// sorted abscissae X. L1 names the direction ("X"), L2 the order argument
// ("KORDER"). Posts under the caller's context, first failure only: (5, 10)
// KORDER < 1; (5, 11) NDATA < KORDER; (4, 13) knot multiplicity above
// KORDER; (4, 14) decreasing knots; (4, 17) first abscissa, (4, 15) an
// interior one, (4, 16) the last one outside its knot interval.
void check_interpolation_conditions(std::string_view L1, std::string_view L2, int NDATA, const double* X,
                                    int KORDER, const double* XKNOT);

// Solves the collocation system for sorted, distinct abscissae XS.
//   NDATA, XS, FS, KORDER, XKNOT  in  as for DB2INT
//   BSCOEF   out  NDATA coefficients
//   A        work LDA x NDATA band matrix, LDA = 2 * KORDER - 1
//   WORK     work (3 * KORDER - 1) * NDATA
//   IPVT     work NDATA integers
// Context "DB5INT"; failures are those of the band solver.
void DB5INT(int NDATA, const double* XS, const double* FS, int KORDER, const double* XKNOT, double* BSCOEF,
            double* A, int LDA, double* WORK, int* IPVT);

// de Boor's recurrence: the JHIGH B-splines of order JHIGH that can be
// nonzero at X, where T(LEFT) <= X < T(LEFT+1). BIATX(r) belongs to
// B_{LEFT - JHIGH + r}; the values are non-negative and sum to one.
//   DELTAR, DELTAL  work JHIGH each. No checks, no context.
void basis_function_values(const double* T, int JHIGH, double X, int LEFT, double* BIATX, double* DELTAR,
                           double* DELTAL);

}  // namespace splinelib
#pragma GCC visibility pop
