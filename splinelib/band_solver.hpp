// Real general band systems: LU factorisation with partial pivoting by
// rows, an estimate of the reciprocal L1 condition number, solution with
// A x = b or A' x = b, and iterative refinement with residuals accumulated
// in double-double arithmetic.
//
// Band storage of A (order N, NLCA sub- and NUCA super-diagonals): an array
// with leading dimension LDA >= NLCA + NUCA + 1 and N columns, element
// a(i, j) at A(NUCA + 1 + i - j, j) for max(1, j - NUCA) <= i <=
// min(N, j + NLCA). Array positions outside the matrix are never read.
//
// Factor storage FAC: leading dimension LDFAC >= 2 * NLCA + NUCA + 1, N
// columns. With KV = NLCA + NUCA and M = KV + 1, u(i, j) of the upper
// triangular factor is at FAC(KV + 1 + i - j, j) (the diagonal is row M);
// the multipliers of step k are at FAC(M + r, k), r = 1..min(NLCA, N - k),
// with their signs reversed; rows 1..NLCA take the fill-in of interchanges.
// IPVT(k) is the row interchanged with row k at step k; IPVT(N) = N.
//
// IPATH = 1 solves A x = b, IPATH = 2 solves A' x = b. Arrays are passed
// as a pointer to their first element; indices below are 1-based.
//
// Thread safety: the routines keep no state between calls apart from the
// calling thread's options store (IUMAG), so calls on different threads
// with different arrays may run at once.
#pragma once

#include <string_view>

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// Factors A, estimates its condition, solves and refines.
//   N, A, LDA, NLCA, NUCA  in  the band matrix
//   B        in   N right-hand side values
//   IPATH    in   1 or 2
//   X        out  N solution values (untouched when A is singular)
//   FAC      out  the factor, LDFAC x N with LDFAC = 2 * NLCA + NUCA + 1
//                 (plus the enlargement of solver option 16, zero by default)
//   IPVT     out  N pivot indices
//   WK       work N
// Errors (context "DL2ARB"), argument checks stopping at the first failure:
// (5, 1) N < 1; (5, 2) NLCA outside 0..N-1; (5, 3) NUCA outside 0..N-1;
// (5, 4) NLCA + NUCA + 1 > LDA; (5, 5) IPATH not 1 or 2; (5, 4) invalid
// values of option 16. Then those of DL2CRB and DLFIRB, and the warning
// (3, 1) when the reciprocal condition estimate is at most 2^-52.
void DL2ARB(int N, const double* A, int LDA, int NLCA, int NUCA, const double* B, int IPATH, double* X,
            double* FAC, int* IPVT, double* WK);

// Factors A into FAC and IPVT and estimates RCOND = 1 / (|A|_1 |A^-1|_1)
// (skipped when solver option 17 asks so; RCOND is then 1).
//   WK       work N
// Errors (context "DL2CRB"): (5, 1) N < 1; (5, 2) / (5, 3) NLCA / NUCA out
// of range; (5, 4) band height > LDA; (5, 5) 2 NLCA + NUCA + 1 > LDFAC;
// (5, 4) invalid option 17; those of DNR1RB and dL2TRB; the warning (3, 1)
// "algorithmically singular" when RCOND <= 2^-52.
void DL2CRB(int N, const double* A, int LDA, int NLCA, int NUCA, double* FAC, int LDFAC, int* IPVT,
            double& RCOND, double* WK);

// Copies A into FAC and factors it in place (Gaussian elimination with
// partial pivoting, the first of equal candidates being the pivot).
//   WK       work N (not used by the unblocked elimination)
// Errors (context "dL2TRB"): (5, 1) block size below 1 or N < 1; (5, 2) /
// (5, 3) NLCA / NUCA out of range; (5, 4) band height > LDA; (5, 5) factor
// height > LDFAC; (4, 2) a pivot below the safe minimum (singular matrix).
void dL2TRB(int N, const double* A, int LDA, int NLCA, int NUCA, double* FAC, int LDFAC, int* IPVT,
            double* WK);

// ANORM := |A|_1, the largest column sum of absolute values.
// Errors (context "DNR1RB"): (5, 1) N < 1; (5, 2) band height > LDA;
// (5, 3) NLCA, (5, 4) NUCA out of range.
void DNR1RB(int N, const double* A, int LDA, int NLCA, int NUCA, double& ANORM);

// Solves with the factor, then refines X while the relative correction
// shrinks, at most 50 passes; residuals A x - b in double-double.
//   RES      work N
// Errors (context "DLFIRB"): (5, 1)..(5, 5) as DL2CRB, (5, 4) reading "rows
// of matrix A"; (5, 6) IPATH not 1 or 2; those of DLFSRB; the warning
// (3, 2) when refinement stops shrinking the correction or needs more than
// 50 passes (X keeps its last refined value).
void DLFIRB(int N, const double* A, int LDA, int NLCA, int NUCA, const double* FAC, int LDFAC,
            const int* IPVT, const double* B, int IPATH, double* X, double* RES);

// One solve with the factor; B and X may be the same array.
// Errors (context "DLFSRB"): (5, 1) N < 1; (5, 2) / (5, 3) NLCA / NUCA out
// of range; (5, 4) factor height > LDFAC; (5, 6) / (5, 7) a diagonal of U
// at most the safe minimum (IPATH 1 / 2); (5, 5) IPATH not 1 or 2.
void DLFSRB(int N, const double* FAC, int LDFAC, int NLCA, int NUCA, const int* IPVT, const double* B,
            int IPATH, double* X);

// Triangular band solve in place, T x = b (TRANS 'N') or T' x = b ('T' or
// 'C'), T upper ('U') or lower ('L') with NCODA off-diagonals in band
// storage (upper: diagonal in row NCODA + 1), unit ('U') or stored ('N')
// diagonal; X walked with stride INCX (from its far end when negative). The
// letters may be lower case. Enters its context "DTBSV" only to report,
// first failure only: (5, 1) N < 0; (5, 2) NCODA < 0 (when N >= 1); (5, 3)
// LDA <= NCODA; (5, 4) INCX = 0; (5, 5) TRANS, (5, 6) UPLO, (5, 7) DIAG
// not one of its letters.
void DTBSV(char UPLO, char TRANS, char DIAG, int N, int NCODA, const double* A, int LDA, double* X, int INCX);

// The store of solver options: product "MATH", chapter 1. IACT = 1 gets,
// IACT = 2 puts the values of the NUMOPT options IOPTS(1..NUMOPT); their
// values follow one another in IVALS. Options and defaults:
//   16  four values (1, 16, 0, 1): values 3 and 4 enlarge the factor's
//       leading dimension by value 3 when 2 NLCA + NUCA + 1 is a multiple
//       of value 4 (the caller of DL2ARB must then provide the larger FAC)
//   17  two values (1, 2): value 2 = 2 estimates the condition, 1 skips it
//   21  one value (1): working block size of the factorisation (any value
//       >= 1 gives the same, unblocked, elimination)
// The store is the calling thread's: options put on a thread hold for the
// calls made on that thread, and a new thread starts with the defaults. The
// library itself only gets options; nothing in the suite puts them.
// Errors (context "IUMAG"): (5, 1) another product or chapter, (5, 2) an
// action other than 1 or 2, (5, 3) an unknown option.
void IUMAG(std::string_view PRODNM, int ICHP, int IACT, int NUMOPT, const int* IOPTS, int* IVALS);

}  // namespace splinelib
#pragma GCC visibility pop
