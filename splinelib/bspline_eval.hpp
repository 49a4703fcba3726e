// B-spline evaluation on a grid and the interval search shared with the
// piecewise-cubic evaluation.
//
// A spline of order KORDER in B-spline form (knots XKNOT(1..NCOEF+KORDER),
// coefficients BSCOEF(1..NCOEF)) is converted to piecewise-polynomial form:
// L pieces with breakpoints BREAK(1..L+1), strictly increasing, and
// PPCOEF(KORDER, L) column by column, where PPCOEF(j, l) is the (j-1)-th
// derivative of the spline at BREAK(l) from the right, so that on piece l
//   s(x) = sum_{j=1..KORDER} PPCOEF(j, l) (x - BREAK(l))^(j-1) / (j-1)!.
// The end polynomials extend the spline beyond BREAK(1) and BREAK(L+1).
//
// All arrays are passed as a pointer to their first element and indexed
// from 1 in the descriptions below.
//
// Thread safety: the remembered start of the interval search and the error
// state are the calling thread's, so calls on different threads with
// different arrays may run at once and give what they give on one thread.
#pragma once

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// de Boor's interval search with a remembered start index (one for each
// thread, initially 1). Returns in LEFT the index with XT(LEFT) <= X < XT(LEFT+1)
// inside the range, 1 left of XT(1), LXT at or right of XT(LXT). The first
// argument is not read. XT points at XT(1).
void search_interval(int unused, int LXT, const double* XT, double X, int& LEFT);

// Values of the IDERIV-th derivative of the spline at N strictly increasing
// points: VALUE(i) for XVEC(i), i = 1..N. A derivative of order KORDER or
// more is zero.
//   IDERIV   in   derivative order, >= 0
//   N        in   number of points, >= 1
//   XVEC     in   N points, strictly increasing
//   KORDER   in   order of the spline, >= 1
//   XKNOT    in   NCOEF + KORDER knots, nondecreasing
//   NCOEF    in   number of coefficients, >= KORDER
//   BSCOEF   in   NCOEF coefficients
//   VALUE    out  N values
//   PPCOEF   work KORDER * (NCOEF - KORDER + 1)
//   BREAK    work NCOEF - KORDER + 2
//   LEFT     work N integers (the piece of each point)
//   H        work N (offset of each point from its breakpoint)
//   CWORK    work N
//   WK       work KORDER * (KORDER + 3)
// Errors (context "DB21GD"), all checks made and posted before returning
// without touching VALUE: (5, 2) N < 1; (5, 4) IDERIV < 0; (5, 1)
// KORDER < 1; (4, 5) for each i with XVEC(i-1) >= XVEC(i); (5, 3)
// NCOEF < KORDER; then those of DB2CPP.
void DB21GD(int IDERIV, int N, const double* XVEC, int KORDER, const double* XKNOT, int NCOEF,
            const double* BSCOEF, double* VALUE, double* PPCOEF, double* BREAK, int* LEFT, double* H,
            double* CWORK, double* WK);

// Conversion from B-spline to piecewise-polynomial form, after checking the
// order, the count and the knots.
//   KORDER, XKNOT, NCOEF, BSCOEF  in   the spline, as for DB21GD
//   NPPCF    out  number of pieces L (at most NCOEF - KORDER + 1)
//   BREAK    out  L + 1 breakpoints
//   PPCOEF   out  KORDER x L coefficients, leading dimension KORDER
//   WK       work KORDER * (KORDER + 3)
// Errors (context "DB2CPP"), first failure only: (5, 1) KORDER <= 0;
// (5, 3) NCOEF < KORDER; those of DB3INT on the knots.
void DB2CPP(int KORDER, const double* XKNOT, int NCOEF, const double* BSCOEF, int& NPPCF, double* BREAK,
            double* PPCOEF, double* WK);

// The conversion itself, de Boor's algorithm: at the left end of every knot
// interval of positive length, the derivatives of the spline from the
// differenced coefficients and the B-spline values of rising order.
//   BIATX, DELTAL, DELTAR  work KORDER each;  SCRTCH  work KORDER x KORDER
// No checks (context "DB3CPP").
void DB3CPP(int KORDER, const double* XKNOT, int NCOEF, const double* BSCOEF, int& NPPCF, double* BREAK,
            double* PPCOEF, double* BIATX, double* DELTAL, double* DELTAR, double* SCRTCH);

}  // namespace splinelib
#pragma GCC visibility pop
