// Cross-validated cubic smoothing spline.
//
// DC2SCV fits a natural cubic smoothing spline to N points of equal weight
// and chooses the smoothing parameter rho itself, by minimising the
// generalized cross-validation score. rho near 0 gives the interpolating
// spline, a very large rho the least-squares straight line. The result is
// the N break points and a 4 x N array of Taylor coefficients, evaluated by
// DC21GD (ppoly_eval.hpp).
//
// Arrays are passed as pointers to their first element and indexed from 1
// in the descriptions; two-dimensional arrays are column-major.
#pragma once

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// The smoothing parameter the search chose and its score: the rho of the
// spline returned (on the abscissae scaled by their mean spacing, with
// d = rho / (1 + rho) the weight of the residual term) and its generalized
// cross-validation score.
struct cv_choice {
  double rho = 0.0;
  double score = 0.0;
};

// Fits the cross-validated smoothing spline.
//
//   NDATA   in   number of points N, at least 3
//   XDATA   in   N abscissae in any order, pairwise distinct
//   YDATA   in   N ordinates
//   IFLAG   in   not read (the facade passes 0)
//   BRKPT   out  N break points: XDATA in increasing order
//   PPCOEF  out  4 x N; column i (i < N) holds value, first, second and
//                third derivative at BRKPT(i) from the right, so that on
//                [BRKPT(i), BRKPT(i+1)] with h = x - BRKPT(i)
//                s(x) = c1 + c2 h + c3 h^2/2 + c4 h^3/6. Column N is
//                (smoothed value at BRKPT(N), 0, 0, 0); PPCOEF(3,1) = 0.
//   WK      work 7 (N + 2) doubles
//   SWK     work 2 N doubles
//   IWK     work N integers (sort permutation)
//   choice  out  when not null: the chosen rho and its score (untouched
//                when no spline is computed)
//
// The parameter search scores several trial parameters at once, those it
// may want after the one it wants now, and takes their scores in its own
// order: the parameters scored, the scores and the spline are bit for bit
// those of the search one score after the other. Four parameters are
// scored in one pass, side by side in the lanes of a vector register (with
// AVX where the processor has it), and such passes run at once on helper
// threads. The count of threads is search_thread_count(N)
// (search_threads.hpp): the calling thread's set_search_threads count when
// it has one; otherwise SPLINELIB_THREADS when it is a valid count (1: no
// helper threads; above 16 it counts as 16); when it is not set, and when
// it is invalid (0, negative, not a number, empty), the cores the process
// may run on up to 4 (up to 8 from 420000 points), and 1 below 10000
// points. An invalid setting posts
// no error; thread_setting_from_environment() lets a caller check it. Each
// pass takes 20 (N + 2) doubles of its own; where more than two passes at
// once would take more than 256 MiB (a million points on four threads),
// each thread scores one parameter at a time instead, in 5 (N + 2)
// doubles of its own, and so does the search when the memory for the
// passes cannot be had. Without the threads or that memory either, it
// scores one parameter after the other.
// The helpers compute scores only, from the set-up and vectors of their
// own: they post no errors and read no setting, and errors, cancellation
// and the test hook below stay with the calling thread.
//
// Thread safety: DC2SCV may run on several threads at once with different
// arrays; each call takes its count of scores at once, its errors and its
// cancellation from its own thread.
//
// Errors, in the context "DC2SCV":
//   (4, 2) two equal abscissae, naming their positions in XDATA and the
//          value; returns at once (BRKPT and row 1 of PPCOEF may be filled)
//   (5, 1) from DC3SCV: N < 3; no spline is computed
void DC2SCV(int NDATA, const double* XDATA, const double* YDATA, int IFLAG, double* BRKPT, double* PPCOEF,
            double* WK, double* SWK, int* IWK, cv_choice* choice = nullptr);

// ------------------------------------------------------------------------
// The three inner steps of DC2SCV, exposed for DC2SCV and its tests. They
// share the layout of DC2SCV's arrays: WK holds seven vectors of N + 2
// elements R, R1, R2, T, T1, U, V, indexed from 0 to N + 1; SWK(1..N) the
// slope differences (later the smoothed values) and SWK(N+1..2N) the
// weights W; PPCOEF row 1 the ordinates and, during the search, rows 2 to 4
// the weighted second difference operator WQ by columns (r_i, r1_i, r2_i,
// i = 2..N-1: the entries of column i at rows i+1, i, i-1).

// Scales the abscissae by their mean spacing havg and the weights by their
// root mean square wscale, and sets up the system: slope differences A_i
// in SWK(i); T, the Gram matrix of the second derivatives, by t1_i (a third
// of the scaled spacing i, i = 1..N-1) in T1, its diagonal being
// 2 (t1_{i-1} + t1_i); the reciprocal scaled spacings in T; the operator
// WQ in R, R1, R2 and in rows 2 to 4 of PPCOEF.
// Error (5, 1) when N < 3, in the context "DC3SCV ".
void DC3SCV(int N, const double* BRKPT, double* PPCOEF, double* WK, double* SWK, double& havg,
            double& wscale);

// Generalized cross-validation score of the smoothing spline with parameter
// rho: factorizes M = d Q'W^2Q + e T (d = rho/(1+rho), e = 1/(1+rho)) from
// the rows of sqrt(d) WQ and pieces of T, solves it for U, forms the
// weighted residual terms V and the trace of the inverse times Q'W^2Q, and
// returns N S / T^2 (S the residual sum of squares, T the trace). Leaves d,
// e, U and V for cv_spline_coefficients; R, R1, R2 are overwritten. Linear
// in N; reports no errors.
double gcv_score(int N, double rho, const double* PPCOEF, double* WK, const double* SWK, double& d,
                 double& e);

// From the last gcv_score call: the smoothed values in SWK(1..N) and the
// polynomial coefficients (first derivative, half the second, a sixth of
// the third) in rows 2 to 4 of columns 1..N-1 of PPCOEF.
void cv_spline_coefficients(int N, const double* BRKPT, double* PPCOEF, double* WK, double* SWK, double havg,
                            double d, double e);

}  // namespace splinelib
#pragma GCC visibility pop
