// The nested multiplication shared by the evaluation routines and the fit
// object, and the interval search's reset for tests; not installed.
#pragma once

namespace splinelib::detail {

// Puts the calling thread's remembered start of search_interval back to 1
// (tests only).
void reset_search_start();

// search_interval(0, LXT, XT, X[i], LEFT[i]) for i = 0..N-1 in turn (0-based
// arrays), the remembered start read once and stored back at the end.
void search_intervals(int LXT, const double* XT, int N, const double* X, int* LEFT);

// The IDERIV-th derivative of the local Taylor polynomials at N points, by
// nested multiplication: for point i (0-based) the piece LEFT[i] (1-based)
// of PPCOEF (KORDER x pieces, derivatives at the piece's start), at
// distance H[i] from its start, added to VALUE[i]: value := c + (value / w)
// h for c from row KORDER down to row IDERIV + 1 and w from KORDER - IDERIV
// down by one. CWORK[i] takes the last c; nothing is done for IDERIV >=
// KORDER.
void taylor_sums(int N, int KORDER, int IDERIV, const double* PPCOEF, const int* LEFT, const double* H,
                 double* VALUE, double* CWORK);

}  // namespace splinelib::detail
