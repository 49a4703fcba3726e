// The residual ways of the band solver's refinement, for the solver and its
// tests; not installed.
#pragma once

namespace splinelib::detail {

// The ways DLFIRB forms its residual for data free of NaNs: with Dekker's
// exact products, with the fused form of them, and with the fused form for
// four rows at once. DLFIRB takes the fastest this processor has; tests
// name the others.
enum class residual_way { dekker, fused, fused_vector };
residual_way fastest_residual_way();
// RES(i) := (A x - b)(i) for IPATH 1, (A' x - b)(i) for IPATH 2, each as
// extended_dot_product gives it from -B(i) over the band of row i; A, B
// and X hold no NaN, and way is not beyond fastest_residual_way().
void band_residual(residual_way way, int N, const double* A, int LDA, int NLCA, int NUCA, const double* B,
                   int IPATH, const double* X, double* RES);

}  // namespace splinelib::detail
