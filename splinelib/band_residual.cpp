// Residuals of iterative refinement for band systems: r = A x - b (or
// A' x - b) row by row, each row a dot product accumulated in double-double
// arithmetic from -b(i), exactly as extended_dot_product forms it. Rows of
// the full band width go four at a time, so that their accumulations
// overlap: side by side in scalar code, or one row in each lane of a vector
// on processors with AVX and FMA, where a fused multiply-add gives the
// error term of every product in its exact range (Dekker's split for the
// others). Every way gives the same bits. Cost O(N * (NLCA + NUCA)).
#include <algorithm>

#include "core/views.hpp"
#include "splinelib/band_solver.hpp"
#include "splinelib/band_solver_detail.hpp"
#include "splinelib/kernel_bodies.hpp"
#include "splinelib/kernels.hpp"

#if SPLINELIB_FMA_DISPATCH
#include <immintrin.h>
#endif

namespace splinelib {

using views::mat1;
using views::vec1;

namespace {

// Where the products of row i start in A and x, and how they are stepped.
struct band_rows {
  int N, lower, upper, a_step, NUCA, IPATH;
  mat1<const double> a;
  vec1<const double> x;

  band_rows(int N_, const double* A, int LDA, int NLCA, int NUCA_, int IPATH_, const double* X)
      : N(N_),
        lower(IPATH_ == 1 ? NLCA : NUCA_),
        upper(IPATH_ == 1 ? NUCA_ : NLCA),
        a_step(IPATH_ == 1 ? LDA - 1 : 1),
        NUCA(NUCA_),
        IPATH(IPATH_),
        a{A, LDA, N_},
        x{X, N_} {}

  int first(int i) const { return std::max(1, i - lower); }
  int count(int i) const { return std::min(N, i + upper) - first(i) + 1; }
  const double* row(int i, int first) const {
    return IPATH == 1 ? a.at(NUCA + 1 + i - first, first) : a.at(NUCA + 1 + first - i, i);
  }
  // The first and last rows of the full band width.
  int full_first() const { return lower + 1; }
  int full_last() const { return N - upper; }
  int width() const { return lower + upper + 1; }
};

template <bool kFused>
[[gnu::always_inline]] inline void one_row(const band_rows& rows, const vec1<const double>& b,
                                           const vec1<double>& res, int i) {
  const int first = rows.first(i);
  res(i) = detail::extended_dot_product<kFused>(rows.count(i), -b(i), rows.row(i, first), rows.a_step,
                                                rows.x.at(first), 1);
}

// Four rows of full width side by side; row i + 1 starts one element
// further along x than row i.
template <bool kFused>
inline void rows_residual(const band_rows& rows, const double* B, double* RES) {
  const vec1<const double> b{B, rows.N};
  const vec1<double> res{RES, rows.N};
  const int lower = rows.lower;
  int i = 1;
  for (; i < rows.full_first() && i <= rows.N; ++i) one_row<kFused>(rows, b, res, i);
  for (; i + 3 <= rows.full_last(); i += 4) {
    const double* const a0 = rows.row(i, i - lower);
    const double* const a1 = rows.row(i + 1, i + 1 - lower);
    const double* const a2 = rows.row(i + 2, i + 2 - lower);
    const double* const a3 = rows.row(i + 3, i + 3 - lower);
    const double* const x0 = rows.x.at(i - lower);
    dd_accumulator s0, s1, s2, s3;
    detail::dd_accumulate(-b(i), s0);
    detail::dd_accumulate(-b(i + 1), s1);
    detail::dd_accumulate(-b(i + 2), s2);
    detail::dd_accumulate(-b(i + 3), s3);
    for (int t = 0; t < rows.width(); ++t) {
      const int at = t * rows.a_step;
      detail::dd_accumulate_product<kFused>(a0[at], x0[t], s0);
      detail::dd_accumulate_product<kFused>(a1[at], x0[t + 1], s1);
      detail::dd_accumulate_product<kFused>(a2[at], x0[t + 2], s2);
      detail::dd_accumulate_product<kFused>(a3[at], x0[t + 3], s3);
    }
    res(i) = detail::dd_value(s0);
    res(i + 1) = detail::dd_value(s1);
    res(i + 2) = detail::dd_value(s2);
    res(i + 3) = detail::dd_value(s3);
  }
  for (; i <= rows.N; ++i) one_row<kFused>(rows, b, res, i);
}

[[gnu::flatten]] SPLINELIB_TARGET_FMA void fused_band_residual(const band_rows& rows, const double* B,
                                                               double* RES) {
  rows_residual<true>(rows, B, RES);
}

#if SPLINELIB_FMA_DISPATCH
// Lanes with low < f <= high.
[[gnu::always_inline]] SPLINELIB_TARGET_FMA inline __m256d within(__m256d f, __m256d low, __m256d high) {
  return _mm256_and_pd(_mm256_cmp_pd(f, low, _CMP_GT_OQ), _mm256_cmp_pd(f, high, _CMP_LE_OQ));
}

// The rows of full width four at a time, one row in each lane: every lane
// takes the steps of dd_accumulate_product<true> on its own row, a lane
// whose product is outside the fused range getting its two parts from
// Dekker's steps. (The zeros of the band's corners keep most products of a
// group in the fused range: a zero factor is one of its cases.)
[[gnu::flatten]] SPLINELIB_TARGET_FMA void vector_band_residual(const band_rows& rows, const double* B,
                                                                double* RES) {
  const vec1<const double> b{B, rows.N};
  const vec1<double> res{RES, rows.N};
  const int lower = rows.lower;
  const int lda = rows.a.ld;

  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d small = _mm256_set1_pd(detail::kDekkerSmall);
  const __m256d large = _mm256_set1_pd(detail::kDekkerLarge);
  const __m256d low = _mm256_set1_pd(detail::kFusedLow);
  const __m256d high = _mm256_set1_pd(detail::kFusedHigh);
  const __m256d largest = _mm256_set1_pd(detail::kLargest);
  const __m256d zeros = _mm256_setzero_pd();

  int i = 1;
  for (; i < rows.full_first() && i <= rows.N; ++i) one_row<true>(rows, b, res, i);
  for (; i + 3 <= rows.full_last(); i += 4) {
    // Row i + r starts LDA elements after row i in A and r after it in x.
    const double* const a0 = rows.row(i, i - lower);
    const double* const x0 = rows.x.at(i - lower);
    __m256d hi = _mm256_setzero_pd();
    __m256d lo = _mm256_setzero_pd();
    detail::dd_sum<__m256d>(-_mm256_loadu_pd(b.at(i)), hi, lo);
    for (int t = 0; t < rows.width(); ++t) {
      const double* const at = a0 + t * rows.a_step;
      const __m256d av = _mm256_set_pd(at[3 * lda], at[2 * lda], at[lda], at[0]);
      const __m256d xv = _mm256_loadu_pd(x0 + t);
      __m256d prod = av * xv;
      __m256d err = _mm256_fmsub_pd(av, xv, prod);
      const __m256d fp = _mm256_and_pd(prod, magnitude);
      const __m256d fa = _mm256_and_pd(av, magnitude);
      const __m256d fx = _mm256_and_pd(xv, magnitude);
      const __m256d regular = _mm256_and_pd(
          _mm256_and_pd(within(fa, small, large), within(fx, small, large)),
          _mm256_and_pd(_mm256_cmp_pd(fp, low, _CMP_GE_OQ), _mm256_cmp_pd(fp, high, _CMP_LE_OQ)));
      const __m256d zero = _mm256_and_pd(
          _mm256_or_pd(_mm256_cmp_pd(av, zeros, _CMP_EQ_OQ), _mm256_cmp_pd(xv, zeros, _CMP_EQ_OQ)),
          _mm256_and_pd(_mm256_cmp_pd(fa, largest, _CMP_LE_OQ), _mm256_cmp_pd(fx, largest, _CMP_LE_OQ)));
      const __m256d fused = _mm256_or_pd(regular, zero);
      if (const int lanes = _mm256_movemask_pd(fused); lanes != 0xF) {
        for (int r = 0; r < 4; ++r) {
          if ((lanes & (1 << r)) == 0) {
            double p, e;
            detail::dekker_product(av[r], xv[r], p, e);
            prod[r] = p;
            err[r] = e;
          }
        }
      }
      detail::dd_sum(prod, hi, lo);
      detail::dd_sum(err, hi, lo);
    }
    _mm256_storeu_pd(res.at(i), hi + lo);
  }
  for (; i <= rows.N; ++i) one_row<true>(rows, b, res, i);
}
#endif

}  // namespace

detail::residual_way detail::fastest_residual_way() {
  if (!has_fused_multiply_add()) return residual_way::dekker;
  return SPLINELIB_FMA_DISPATCH ? residual_way::fused_vector : residual_way::fused;
}

void detail::band_residual(residual_way way, int N, const double* A, int LDA, int NLCA, int NUCA,
                           const double* B, int IPATH, const double* X, double* RES) {
  const band_rows rows(N, A, LDA, NLCA, NUCA, IPATH, X);
  switch (way) {
    case residual_way::fused_vector:
#if SPLINELIB_FMA_DISPATCH
      vector_band_residual(rows, B, RES);
      return;
#endif
    case residual_way::fused:
      fused_band_residual(rows, B, RES);
      return;
    case residual_way::dekker:
      break;
  }
  rows_residual<false>(rows, B, RES);
}

}  // namespace splinelib
