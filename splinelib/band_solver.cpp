// General band solver: the column-by-column band LU with partial pivoting
// (LAPACK's unblocked band factorisation, multipliers stored negated as in
// LINPACK), LINPACK's band condition estimator, LINPACK's band solve with
// the triangular part done by the level-2 BLAS band solve, and iterative
// refinement with residuals in double-double arithmetic. Pivots are tested
// against the safe minimum rather than against exact zero.
// Cost: O(N * NLCA * (NLCA + NUCA)) for the factorisation, O(N * (NLCA +
// NUCA)) for the estimate and for each solve and refinement pass.
// The refinement residuals are formed in band_residual.cpp.
#include "splinelib/band_solver.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "core/views.hpp"
#include "splinelib/band_solver_detail.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/kernel_bodies.hpp"
#include "splinelib/kernels.hpp"

namespace splinelib {

using views::mat1;
using views::vec1;

namespace {

// ------------------------------------------------------------ options store

struct solver_options {
  // Only the third and fourth entries matter to DL2ARB: the third is a count of extra rows for the
  // leading dimension of FAC, the fourth the number whose multiples call for them. The defaults 0
  // and 1 therefore add nothing.
  int factor_layout[4] = {1, 16, 0, 1};  // option 16
  // DL2CRB reads the second entry: 1 skips the condition estimate and leaves RCOND at 1, 2
  // computes it.
  int condition[2] = {1, 2};             // option 17
  int block_size[1] = {1};               // option 21
};

// The calling thread's store: options put on one thread hold for the calls
// made on that thread only.
solver_options& options() {
  thread_local solver_options store;
  return store;
}

// The caller's array must have room for the whole option, since IUMAG copies all its values: four
// for option 16, two for 17, one for 21.
void get_option(int option, int* values) { IUMAG("MATH", 1, 1, 1, &option, values); }

// Smallest magnitude whose reciprocal does not overflow.
double safe_minimum() {
  const double tiny = DMACH(1);
  const double huge = DMACH(2);
  // With IEEE doubles tiny is 2^-1022 and huge just under 2^1024, so the product is nearly 4 and
  // tiny itself is returned. The other branch serves an arithmetic where 1 / tiny would exceed
  // huge.
  return tiny * huge < 1.0 ? 1.0 / huge : tiny;
}

// ------------------------------------------------------------ shared messages

constexpr const char* kOrderPositive = "The order of the matrix must be positive while N = %(I1) is given.";
constexpr const char* kLowerRange =
    "The number of lower codiagonals must be greater than or equal to zero and less than N while NLCA = %(I1) is given.";
constexpr const char* kUpperRange =
    "The number of upper codiagonals must be greater than or equal to zero and less than N while NUCA = %(I1) is given.";
constexpr const char* kRowsOfA =
    "The number of rows of matrix A must be less than or equal to its leading dimension while NLCA + NUCA + 1 = %(I1) and LDA = %(I2) are given.";
constexpr const char* kRowsOfFac =
    "The number of rows of matrix FAC must be less than or equal to its leading dimension while 2*NLCA + NUCA + 1 = %(I1) and LDFAC = %(I2) are given.";
constexpr const char* kIpath = "IPATH must be either 1 or 2 while a value of %(I1) is given.";
constexpr const char* kSingularClose =
    "The input matrix is singular.  Some of the diagonal elements of the upper triangular matrix U of the LU factorization are close to zero.";

// The parameter is set before E1MES is called because the text refers to it as %(I1).
void post_int(int type, int code, const char* text, int i1) {
  set_message_int(1, i1);
  E1MES(type, code, text);
}

void post_int2(int type, int code, const char* text, int i1, int i2) {
  set_message_int(1, i1);
  set_message_int(2, i2);
  E1MES(type, code, text);
}

bool lower_out_of_range(int N, int NLCA) { return NLCA < 0 || NLCA >= N; }
bool upper_out_of_range(int N, int NUCA) { return NUCA < 0 || NUCA >= N; }

// The checks of the order and the band widths that the factorization and
// solve routines share, in their order: N >= 1 (code 1), 0 <= NLCA < N
// (code 2), 0 <= NUCA < N (code 3), the first that fails posted as a
// terminal error. Whether one failed.
bool band_order_rejected(int N, int NLCA, int NUCA) {
  // N has to be tested first, as both width tests compare with it: for N = 0 even NLCA = 0 would
  // be out of range and be reported as code 2 instead of code 1.
  if (N < 1) {
    post_int(kTerminal, 1, kOrderPositive, N);
  } else if (lower_out_of_range(N, NLCA)) {
    post_int(kTerminal, 2, kLowerRange, NLCA);
  } else if (upper_out_of_range(N, NUCA)) {
    post_int(kTerminal, 3, kUpperRange, NUCA);
  } else {
    return false;
  }
  return true;
}

// The factor's diagonal u(k, k).
double pivot(const mat1<const double>& fac, int kv, int k) { return fac(kv + 1, k); }

}  // namespace

// ------------------------------------------------------------------ IUMAG

void IUMAG(std::string_view PRODNM, int ICHP, int IACT, int NUMOPT, const int* IOPTS, int* IVALS) {
  const error_context context("IUMAG");
  while (!PRODNM.empty() && PRODNM.back() == ' ') PRODNM.remove_suffix(1);
  // Trailing blanks are gone by now, so a blank-padded product name matches as well; the
  // comparison is still case-sensitive.
  if (PRODNM != "MATH" || ICHP != 1) {
    set_message_text(1, PRODNM);
    post_int(
        kTerminal, 1,
        "The options store holds only chapter 1 of product MATH, while %(L1) chapter %(I1) is asked for.",
        ICHP);
    return;
  }
  if (IACT != 1 && IACT != 2) {
    post_int(kTerminal, 2, "The action must be 1 (get) or 2 (put) while IACT = %(I1) is given.", IACT);
    return;
  }
  solver_options& store = options();
  // Runs on from one option to the next, so the values of several options lie end to end in IVALS.
  // For IOPTS = {16, 17} option 16 takes IVALS[0] to IVALS[3] and option 17 takes IVALS[4] and
  // IVALS[5].
  int position = 0;
  for (int o = 0; o < NUMOPT; ++o) {
    int* values = nullptr;
    int count = 0;
    switch (IOPTS[o]) {
      case 16:
        values = store.factor_layout;
        count = 4;
        break;
      case 17:
        values = store.condition;
        count = 2;
        break;
      case 21:
        values = store.block_size;
        count = 1;
        break;
      default:
        // The options are handled one by one, so those listed before the unknown one have already
        // been read or stored when this returns.
        post_int(kTerminal, 3, "The options store has no option %(I1) in chapter 1.", IOPTS[o]);
        return;
    }
    for (int v = 0; v < count; ++v, ++position) {
      if (IACT == 1) {
        IVALS[position] = values[v];
      } else {
        values[v] = IVALS[position];
      }
    }
  }
}

// ------------------------------------------------------------------ DNR1RB

void DNR1RB(int N, const double* A, int LDA, int NLCA, int NUCA, double& ANORM) {
  const error_context context("DNR1RB");
  if (N < 1) {
    post_int(kTerminal, 1, kOrderPositive, N);
    return;
  }
  if (NUCA + NLCA + 1 > LDA) {
    post_int2(
        kTerminal, 2,
        "The number of upper codiagonals plus the number of lower codiagonals plus 1 must be less than or equal to its leading dimension while NUCA+NLCA+1 = %(I1) and LDA = %(I2) are given.",
        NUCA + NLCA + 1, LDA);
    return;
  }
  if (lower_out_of_range(N, NLCA)) {
    post_int2(
        kTerminal, 3,
        "The number of lower codiagonals must be greater than or equal to zero and less than N while NLCA = %(I1) and N = %(I2) are given.",
        NLCA, N);
    return;
  }
  if (upper_out_of_range(N, NUCA)) {
    post_int2(
        kTerminal, 4,
        "The number of upper codiagonals must be greater than or equal to zero and less than N while NUCA = %(I1) and N = %(I2) are given.",
        NUCA, N);
    return;
  }
  const mat1<const double> a{A, LDA, N};
  ANORM = 0.0;
  for (int j = 1; j <= N; ++j) {
    // Element (i, j) lies in row NUCA + 1 + i - j, and the corners of the array outside the matrix
    // are not read. With N = 5, NLCA = 1, NUCA = 2, column 1 starts at row 3, its diagonal, and
    // has 2 elements; column 5 starts at row 1 and has 3.
    const int first = std::max(1, NUCA + 2 - j);
    const int count = std::min(N, j + NLCA) - std::max(1, j - NUCA) + 1;
    ANORM = std::max(ANORM, detail::abs_sum(count, a.at(first, j), 1));
  }
}

// ------------------------------------------------------------------ dL2TRB

void dL2TRB(int N, const double* A, int LDA, int NLCA, int NUCA, double* FAC, int LDFAC, int* IPVT,
            double* /*WK*/) {
  const error_context context("dL2TRB");
  int nb = 0;
  get_option(21, &nb);
  if (nb < 1) {
    post_int(kTerminal, 1, "The working block size must be positive while NB = %(I1) is given.", nb);
  } else if (!band_order_rejected(N, NLCA, NUCA)) {
    if (NLCA + NUCA + 1 > LDA) {
      post_int2(
          kTerminal, 4,
          "The band-width must not exceed the leading dimension of A, while NLCA + NUCA + 1 = %(I1) and LDA = %(I2) are given.",
          NLCA + NUCA + 1, LDA);
    } else if (2 * NLCA + NUCA + 1 > LDFAC) {
      post_int2(
          kTerminal, 5,
          "The factored band-width must not exceed the leading dimension of FAC, while 2*NLCA + NUCA + 1 = %(I1) and LDFAC = %(I2) are given.",
          2 * NLCA + NUCA + 1, LDFAC);
    }
  }
  // The checks above post their error without returning, so this one test is what keeps bad sizes
  // away from the arrays.
  if (N1RTY(0) != 0) return;

  const mat1<const double> a{A, LDA, N};
  const mat1<double> fac{FAC, LDFAC, N};
  const vec1<int> ipvt{IPVT, N};
  const int kv = NLCA + NUCA;

  // The matrix elements of each column, moved down by NLCA rows to leave
  // room for the fill-in of interchanges.
  for (int j = 1; j <= N; ++j) {
    // The limits leave out the unused corners. With N = 5, NLCA = 1, NUCA = 2, column 5 copies
    // rows 1 to 3 of A to rows 2 to 4 of FAC, which puts the diagonal in row 4 = kv + 1, where it
    // lies for every column.
    const int first = std::max(1, NUCA + 2 - j);
    const int last = std::min(NLCA + NUCA + 1, N + NUCA + 1 - j);
    for (int r = first; r <= last; ++r) fac(NLCA + r, j) = a(r, j);
  }

  const double sfmin = safe_minimum();
  int info = 0;
  if (N > 1) {
    // Fill-in positions of the first columns start at zero.
    for (int j = NUCA + 2; j <= std::min(kv, N); ++j) {
      // Rows above kv - j + 2 would stand for matrix rows before the first. With NLCA = 2, NUCA =
      // 1 (kv = 3) and j = 3 only row 2 is cleared, the place of u(1, 3), which an interchange of
      // rows 1 and 3 can fill.
      for (int i = kv - j + 2; i <= NLCA; ++i) fac(i, j) = 0.0;
    }
    // The last column reached by any pivot row so far. It never moves back, because a row swapped
    // down earlier keeps its longer reach until it is eliminated.
    int ju = 1;
    for (int j = 1; j <= N; ++j) {
      if (j + kv <= N) {
        // Step j can reach column j + NUCA + NLCA = j + kv at the furthest, so clearing that
        // column's fill-in rows now is just in time: later swaps and updates read them as matrix
        // zeros.
        for (int i = 1; i <= NLCA; ++i) fac(i, j + kv) = 0.0;
      }
      // The pivot: the first element of largest magnitude on and below
      // the diagonal.
      const int km = std::min(NLCA, N - j);
      // jp counts from 1 at the diagonal, so jp = 1 means no interchange. ipvt(j) holds the matrix
      // row instead: j = 4 with jp = 3 gives 6. km shrinks to 0 in the last column, which keeps
      // the search inside the matrix.
      const int jp = detail::max_abs_index(km + 1, fac.at(kv + 1, j), 1);
      ipvt(j) = j + jp - 1;
      if (std::fabs(fac(kv + jp, j)) >= sfmin) {
        // The pivot row j + jp - 1 extends NUCA columns to the right of its own diagonal. With j =
        // 4, jp = 3 and NUCA = 1 it is row 6 and reaches column 7, so swap and update must run
        // that far.
        ju = std::max(ju, std::min(j + NUCA + jp - 1, N));
        if (jp != 1) {
          // Rows j + jp - 1 and j in columns j..ju: one column to the
          // right is one row up in band storage.
          for (int c = j; c <= ju; ++c) std::swap(fac(kv + jp - (c - j), c), fac(kv + 1 - (c - j), c));
        }
        if (km > 0) {
          // Storing the multipliers negated turns every later elimination into an addition: a
          // pivot of 4 above an element 2 stores -0.5, and adding -0.5 times the pivot row clears
          // the 2. The solves and the condition estimate depend on this sign.
          detail::vector_scale(km, -1.0 / fac(kv + 1, j), fac.at(kv + 2, j), 1);
          for (int c = j + 1; c <= ju; ++c) {
            // Element (j, c) of the pivot row, already swapped into place. It sits one row higher
            // for each column to the right, and the target of the update moves up with it.
            const double t = fac(kv + 1 - (c - j), c);
            detail::add_scaled_vector(km, t, fac.at(kv + 2, j), 1, fac.at(kv + 2 - (c - j), c), 1);
          }
        }
      } else {
        // The column is left without elimination and the loop goes on, so info ends as the last
        // column with a negligible pivot. A NaN pivot also fails the comparison and lands here.
        info = j;
      }
    }
  }
  // For N = 1 the loop above is skipped, so the last interchange index and the test of the last
  // pivot are supplied here.
  ipvt(N) = N;
  if (std::fabs(fac(kv + 1, N)) < sfmin) info = N;
  if (info != 0) {
    E1MES(
        kFatal, 2,
        "The input matrix is singular.  Some of the diagonal elements of the upper triangular matrix U of the LU factorization are equal to zero.");
  }
}

// ------------------------------------------------------------------ DL2CRB

namespace {

// LINPACK's estimate of the reciprocal L1 condition number of the band
// matrix with 1-norm anorm from its LU factor: solve A' y = e with the
// signs of e chosen to make y large, then A z = y; the estimate is
// (|z| / |y|) / anorm, 1 when anorm is negligible. WK (N) ends holding z.
double condition_estimate(int N, int NLCA, int NUCA, const double* FAC, int LDFAC, const int* IPVT,
                          double anorm, double* WK) {
  const double sfmin = safe_minimum();
  const mat1<const double> fac{FAC, LDFAC, N};
  const vec1<const int> ipvt{IPVT, N};
  const vec1<double> z{WK, N};
  const int kv = NLCA + NUCA;
  const int m = kv + 1;
  const int row_step = LDFAC - 1;  // along a row of U in band storage
  auto u = [&](int i, int j) { return fac(kv + 1 + i - j, j); };

  // U' w = e.
  double ek = 1.0;
  detail::vector_fill(N, 0.0, WK, 1);
  int ju = 0;
  for (int k = 1; k <= N; ++k) {
    const double ukk = pivot(fac, kv, k);
    // ek takes the sign opposite to z(k), so that the two add up in magnitude: z(k) = 0.5 turns ek
    // into -1, and ek - z(k) is -1.5 rather than 0.5.
    if (z(k) != 0.0) ek = -z(k) >= 0.0 ? std::fabs(ek) : -std::fabs(ek);
    if (std::fabs(ek - z(k)) > std::fabs(ukk)) {
      // Scaling the whole vector together with ek keeps the coming quotient at most 1 in
      // magnitude. With |ek - z(k)| = 8 and |ukk| = 2, s is 0.25, the difference becomes 2 and the
      // quotient 1.
      const double s = std::fabs(ukk) / std::fabs(ek - z(k));
      detail::vector_scale(N, s, WK, 1);
      ek = s * ek;
    }
    // The two possible values of this component, for e = +ek and e = -ek. s and sm gather how
    // large each makes the remaining right-hand side, and the larger one wins.
    double wk = ek - z(k);
    double wkm = -ek - z(k);
    double s = std::fabs(wk);
    double sm = std::fabs(wkm);
    if (std::fabs(ukk) > sfmin) {
      wk /= ukk;
      wkm /= ukk;
    } else {
      wk = 1.0;
      wkm = 1.0;
    }
    // Follows the reach of row k of U after the interchanges, as ju does in the factorization, so
    // that the fill-in to the right is included.
    ju = std::min(std::max(ju, NUCA + ipvt(k)), N);
    if (k + 1 <= ju) {
      const int count = ju - k;
      // The sum for wkm is formed without storing anything, while the next call applies wk for
      // good. If wkm turns out better, adding the difference wkm - wk times the row corrects z
      // without undoing the first update.
      for (int j = k + 1; j <= ju; ++j) sm += std::fabs(z(j) + wkm * u(k, j));
      detail::add_scaled_vector(count, wk, fac.at(kv, k + 1), row_step, z.at(k + 1), 1);
      s += detail::abs_sum(count, z.at(k + 1), 1);
      if (s < sm) {
        const double t = wkm - wk;
        wk = wkm;
        detail::add_scaled_vector(count, t, fac.at(kv, k + 1), row_step, z.at(k + 1), 1);
      }
    }
    z(k) = wk;
  }
  detail::vector_scale(N, 1.0 / detail::abs_sum(N, WK, 1), WK, 1);

  // L' y = w.
  for (int k = N; k >= 1; --k) {
    const int lm = std::min(NLCA, N - k);
    // The plus sign is right because the multipliers are stored negated. In the transposed solve
    // the interchange follows the elimination and k runs downwards, the reverse of the
    // factorization.
    if (k < N && lm > 0) z(k) += detail::dot_product(lm, fac.at(m + 1, k), 1, z.at(k + 1), 1);
    if (std::fabs(z(k)) > 1.0) detail::vector_scale(N, 1.0 / std::fabs(z(k)), WK, 1);
    std::swap(z(ipvt(k)), z(k));
  }
  detail::vector_scale(N, 1.0 / detail::abs_sum(N, WK, 1), WK, 1);
  // y now has 1-norm 1. From here ynorm takes every factor applied to the vector, so that at the
  // end the unscaled z has norm 1 / ynorm.
  double ynorm = 1.0;

  // L v = y.
  for (int k = 1; k <= N; ++k) {
    const double t = z(ipvt(k));
    z(ipvt(k)) = z(k);
    z(k) = t;
    const int lm = std::min(NLCA, N - k);
    if (k < N && lm > 0) detail::add_scaled_vector(lm, t, fac.at(m + 1, k), 1, z.at(k + 1), 1);
    if (std::fabs(z(k)) > 1.0) {
      const double s = 1.0 / std::fabs(z(k));
      detail::vector_scale(N, s, WK, 1);
      ynorm = s * ynorm;
    }
  }
  double s = 1.0 / detail::abs_sum(N, WK, 1);
  detail::vector_scale(N, s, WK, 1);
  ynorm = s * ynorm;

  // U z = v.
  for (int k = N; k >= 1; --k) {
    const double ukk = pivot(fac, kv, k);
    if (std::fabs(z(k)) > std::fabs(ukk)) {
      s = std::fabs(ukk) / std::fabs(z(k));
      detail::vector_scale(N, s, WK, 1);
      ynorm = s * ynorm;
    }
    // After the scaling above the quotient is at most 1 in magnitude. A negligible pivot gives 1
    // instead of a division that could overflow.
    z(k) = std::fabs(ukk) > sfmin ? z(k) / ukk : 1.0;
    // The number of elements of U above the diagonal in column k, at most kv: with m = 5 it is 2
    // for k = 3 and 4 from k = 5 on.
    const int lm = std::min(k, m) - 1;
    detail::add_scaled_vector(lm, -z(k), fac.at(m - lm, k), 1, z.at(k - lm), 1);
  }
  s = 1.0 / detail::abs_sum(N, WK, 1);
  detail::vector_scale(N, s, WK, 1);
  ynorm = s * ynorm;

  return anorm > sfmin ? ynorm / anorm : 1.0;
}

}  // namespace

// Factors A into FAC and IPVT through dL2TRB and, when option 17 asks for it, estimates RCOND from
// the 1-norm of A and the factor. WK needs N elements for the estimate.
void DL2CRB(int N, const double* A, int LDA, int NLCA, int NUCA, double* FAC, int LDFAC, int* IPVT,
            double& RCOND, double* WK) {
  const error_context context("DL2CRB");
  if (!band_order_rejected(N, NLCA, NUCA)) {
    if (NLCA + NUCA + 1 > LDA) {
      post_int2(kTerminal, 4, kRowsOfA, NLCA + NUCA + 1, LDA);
    } else if (2 * NLCA + NUCA + 1 > LDFAC) {
      post_int2(kTerminal, 5, kRowsOfFac, 2 * NLCA + NUCA + 1, LDFAC);
    }
  }
  if (N1RTY(0) != 0) return;

  // This value stands when the estimate is switched off or the factorization fails, so a caller
  // cannot read RCOND = 1 as proof of a well-conditioned matrix.
  RCOND = 1.0;
  int condition[2] = {0, 0};
  get_option(17, condition);
  const int flag = condition[1];
  if (flag != 1 && flag != 2) {
    post_int(kTerminal, 4,
             "The flag value for computing the matrix condition number must be 1 or 2 while %(I1) is given.",
             flag);
    return;
  }

  double anorm = 0.0;
  if (flag == 2) DNR1RB(N, A, LDA, NLCA, NUCA, anorm);

  dL2TRB(N, A, LDA, NLCA, NUCA, FAC, LDFAC, IPVT, WK);
  // A singular factor stops here, before the estimate. A small RCOND further down is only a
  // warning, and the factor stays usable.
  if (N1RTY(1) == kFatal) return;

  if (flag == 2) RCOND = condition_estimate(N, NLCA, NUCA, FAC, LDFAC, IPVT, anorm, WK);

  if (RCOND <= DMACH(4)) {
    set_message_double(1, RCOND);
    E1MES(
        kWarning, 1,
        "The matrix is algorithmically singular.  An estimate of the reciprocal of its L1 condition number is RCOND = %(D1).");
  }
}

// ------------------------------------------------------------------ DTBSV

void DTBSV(char UPLO, char TRANS, char DIAG, int N, int NCODA, const double* A, int LDA, double* X,
           int INCX) {
  const char uplo = static_cast<char>(std::toupper(static_cast<unsigned char>(UPLO)));
  const char trans = static_cast<char>(std::toupper(static_cast<unsigned char>(TRANS)));
  const char diag = static_cast<char>(std::toupper(static_cast<unsigned char>(DIAG)));

  auto report = [](int code, const char* text, auto&& set_parameters) {
    const error_context context("DTBSV");
    set_parameters();
    E1MES(kTerminal, code, text);
  };
  // The one-character text of an argument (the parameters outlive the report).
  auto letter = [](const char& c) { return std::string_view(&c, 1); };
  if (N < 0) {
    report(1, "N must be greater than or equal to zero while %(I1) is given.",
           [&] { set_message_int(1, N); });
    return;
  }
  if (N >= 1 && NCODA < 0) {
    report(2, "NCODA must be greater than or equal to zero while %(I1) is given.",
           [&] { set_message_int(1, NCODA); });
    return;
  }
  if (LDA <= NCODA) {
    report(3, "LDA must be greater than NCODA while LDA = %(I1) and NCODA = %(I2) are given.", [&] {
      set_message_int(1, LDA);
      set_message_int(2, NCODA);
    });
    return;
  }
  if (INCX == 0) {
    report(4, "INCX must not be equal to zero while %(I1) is given.", [&] { set_message_int(1, INCX); });
    return;
  }
  if (trans != 'N' && trans != 'T' && trans != 'C') {
    report(5, "TRANS must be set equal to N or T or C while %(L1) is given.",
           [&] { set_message_text(1, letter(TRANS)); });
    return;
  }
  if (uplo != 'U' && uplo != 'L') {
    report(6, "UPLO must be set equal to U or L while %(L1) is given.",
           [&] { set_message_text(1, letter(UPLO)); });
    return;
  }
  if (diag != 'U' && diag != 'N') {
    report(7, "DIAG must be set equal to U or N while %(L1) is given.",
           [&] { set_message_text(1, letter(DIAG)); });
    return;
  }
  if (N == 0) return;

  const mat1<const double> a{A, LDA, N};
  // Element i of x; a negative stride walks X from its far end.
  const long kx = INCX > 0 ? 0 : -static_cast<long>(N - 1) * INCX;
  // With N = 4 and INCX = -2, kx is 6, so x(1) is X[6] and x(4) is X[0].
  auto x = [&](int i) -> double& { return X[kx + static_cast<long>(i - 1) * INCX]; };
  const bool nounit = diag == 'N';
  const int k = NCODA;
  const int kplus1 = k + 1;

  if (trans == 'N') {
    if (uplo == 'U') {
      for (int j = N; j >= 1; --j) {
        // A zero component changes no other one, so its column is skipped, the division by its
        // diagonal included.
        if (x(j) != 0.0) {
          // Offset that makes a(l + i, j) the matrix element (i, j): with k = 2, j = 5 and i = 4
          // it is row 2, just above the diagonal in row 3. In lower storage the diagonal is row 1,
          // hence l = 1 - j there.
          const int l = kplus1 - j;
          if (nounit) x(j) /= a(kplus1, j);
          const double temp = x(j);
          for (int i = j - 1; i >= std::max(1, j - k); --i) x(i) -= temp * a(l + i, j);
        }
      }
    } else {
      for (int j = 1; j <= N; ++j) {
        if (x(j) != 0.0) {
          const int l = 1 - j;
          if (nounit) x(j) /= a(1, j);
          const double temp = x(j);
          for (int i = j + 1; i <= std::min(N, j + k); ++i) x(i) -= temp * a(l + i, j);
        }
      }
    }
  } else {
    // The transpose of an upper triangle is a lower one, so the solve runs forwards, each x(j)
    // being reduced by a dot product with the components already found. TRANS = C does the same as
    // T, the elements being real.
    if (uplo == 'U') {
      for (int j = 1; j <= N; ++j) {
        double temp = x(j);
        const int l = kplus1 - j;
        for (int i = std::max(1, j - k); i <= j - 1; ++i) temp -= a(l + i, j) * x(i);
        if (nounit) temp /= a(kplus1, j);
        x(j) = temp;
      }
    } else {
      for (int j = N; j >= 1; --j) {
        double temp = x(j);
        const int l = 1 - j;
        for (int i = std::min(N, j + k); i >= j + 1; --i) temp -= a(l + i, j) * x(i);
        if (nounit) temp /= a(1, j);
        x(j) = temp;
      }
    }
  }
}

// ------------------------------------------------------------------ DLFSRB

void DLFSRB(int N, const double* FAC, int LDFAC, int NLCA, int NUCA, const int* IPVT, const double* B,
            int IPATH, double* X) {
  const error_context context("DLFSRB");
  if (!band_order_rejected(N, NLCA, NUCA) && 2 * NLCA + NUCA + 1 > LDFAC) {
    post_int2(kTerminal, 4, kRowsOfFac, 2 * NLCA + NUCA + 1, LDFAC);
  }
  if (N1RTY(0) != 0) return;

  const mat1<const double> fac{FAC, LDFAC, N};
  const vec1<const int> ipvt{IPVT, N};
  const vec1<double> x{X, N};
  const int kv = NLCA + NUCA;
  const int m = kv + 1;
  const double sfmin = safe_minimum();

  // From here on only X is worked on. DLFIRB relies on this when it passes RES as both right-hand
  // side and solution.
  detail::copy_elements(N, B, 1, X, 1);
  if (IPATH == 1) {
    // L y = P b, then U x = y; the pivots are tested while their columns
    // are read for L.
    bool singular = std::fabs(pivot(fac, kv, N)) <= sfmin;
    for (int k = 1; k <= N - 1; ++k) {
      singular = singular || std::fabs(pivot(fac, kv, k)) <= sfmin;
      // Without lower codiagonals there is nothing to eliminate, but the loop still has to visit
      // each column to test its pivot.
      if (NLCA == 0) continue;
      const int lm = std::min(NLCA, N - k);
      const int l = ipvt(k);
      const double t = x(l);
      if (l != k) {
        x(l) = x(k);
        x(k) = t;
      }
      detail::add_scaled_vector(lm, t, fac.at(m + 1, k), 1, x.at(k + 1), 1);
    }
    if (singular) {
      E1MES(kTerminal, 6, kSingularClose);
      return;
    }
    // U has kv = NLCA + NUCA codiagonals, not NUCA, because the interchanges widen it.
    DTBSV('U', 'N', 'N', N, kv, FAC, LDFAC, X, 1);
  } else if (IPATH == 2) {
    // U' y = b, then L' P x = y.
    for (int k = 1; k <= N; ++k) {
      // All pivots are tested before the solve, as the transposed solve divides by every one of
      // them.
      if (std::fabs(pivot(fac, kv, k)) <= sfmin) {
        E1MES(kTerminal, 7, kSingularClose);
        return;
      }
    }
    DTBSV('U', 'T', 'N', N, kv, FAC, LDFAC, X, 1);
    if (NLCA != 0) {
      for (int k = N - 1; k >= 1; --k) {
        const int lm = std::min(NLCA, N - k);
        x(k) = detail::dot_product(lm, fac.at(m + 1, k), 1, x.at(k + 1), 1) + x(k);
        const int l = ipvt(k);
        if (l != k) std::swap(x(l), x(k));
      }
    }
  } else {
    post_int(kTerminal, 5, kIpath, IPATH);
  }
}

// ------------------------------------------------------------------ DLFIRB

void DLFIRB(int N, const double* A, int LDA, int NLCA, int NUCA, const double* FAC, int LDFAC,
            const int* IPVT, const double* B, int IPATH, double* X, double* RES) {
  const error_context context("DLFIRB");
  if (!band_order_rejected(N, NLCA, NUCA)) {
    if (NUCA + NLCA + 1 > LDA) {
      post_int2(
          kTerminal, 4,
          "The number of rows of matrix A must be less than or equal to its leading dimension while NUCA + NLCA + 1 = %(I1) and LDA = %(I2) are given.",
          NUCA + NLCA + 1, LDA);
    } else if (2 * NLCA + NUCA + 1 > LDFAC) {
      post_int2(kTerminal, 5, kRowsOfFac, 2 * NLCA + NUCA + 1, LDFAC);
    } else if (IPATH != 1 && IPATH != 2) {
      post_int(kTerminal, 6, kIpath, IPATH);
    }
  }
  if (N1RTY(0) != 0) return;

  DLFSRB(N, FAC, LDFAC, NLCA, NUCA, IPVT, B, IPATH, X);
  if (N1RTY(1) == kTerminal) return;

  const vec1<double> x{X, N};
  const vec1<double> res{RES, N};
  const double eps = DMACH(4);
  // Starting from the largest number lets the first finite ratio below it pass the test for a
  // shrinking correction.
  double previous = DMACH(2);
  // A zero first solution is returned unrefined, and RES is then left unset.
  if (x(detail::max_abs_index(N, X, 1)) == 0.0) return;

  const detail::residual_way way = detail::fastest_residual_way();
  for (int pass = 1; pass <= 50; ++pass) {
    // r = A x - b (or A' x - b), each element a dot product accumulated
    // in double-double from -b(i).
    detail::band_residual(way, N, A, LDA, NLCA, NUCA, B, IPATH, X, RES);
    // The correction d solves A d = r; x := x - d.
    DLFSRB(N, FAC, LDFAC, NLCA, NUCA, IPVT, RES, IPATH, RES);
    // The minus sign belongs to the residual being A x - b rather than b - A x.
    detail::add_scaled_vector(N, -1.0, RES, 1, X, 1);

    const double correction = std::fabs(res(detail::max_abs_index(N, RES, 1)));
    const double size = std::fabs(x(detail::max_abs_index(N, X, 1)));
    // With x = 0 a nonzero correction gives DMACH(7), which ends the loop with the warning, and a
    // zero correction gives 0, which counts as converged.
    const double ratio = size > 0.0 ? correction / size : (correction > 0.0 ? DMACH(7) : 0.0);
    if (ratio >= previous) break;  // the correction no longer shrinks
    if (ratio <= eps) return;      // converged
    previous = ratio;
  }
  // Reached when the correction stops shrinking or after 50 passes without convergence. X keeps
  // the last correction, since it is applied before the ratio is tested.
  E1MES(kWarning, 2, "The matrix is too ill-conditioned for iterative refinement to be effective.");
}

// ------------------------------------------------------------------ DL2ARB

void DL2ARB(int N, const double* A, int LDA, int NLCA, int NUCA, const double* B, int IPATH, double* X,
            double* FAC, int* IPVT, double* WK) {
  const error_context context("DL2ARB");
  if (N < 1) {
    post_int(kTerminal, 1, "The number of equations must be positive while N = %(I1) is given.", N);
    return;
  }
  if (lower_out_of_range(N, NLCA)) {
    post_int(kTerminal, 2, kLowerRange, NLCA);
    return;
  }
  if (upper_out_of_range(N, NUCA)) {
    post_int(kTerminal, 3, kUpperRange, NUCA);
    return;
  }
  if (NLCA + NUCA + 1 > LDA) {
    post_int2(kTerminal, 4, kRowsOfA, NLCA + NUCA + 1, LDA);
    return;
  }
  if (IPATH != 1 && IPATH != 2) {
    post_int(kTerminal, 5, kIpath, IPATH);
    return;
  }

  int layout[4] = {1, 16, 0, 1};
  get_option(16, layout);
  // Refusing a fourth value of 0 also protects the remainder taken below from a division by zero.
  if (layout[2] < 0 || layout[3] <= 0) {
    post_int2(
        kTerminal, 4,
        "The option values 3,4 must be respectively not less than zero, and non-negative while %(I1) and %(I2) are given.",
        layout[2], layout[3]);
    return;
  }
  const int height = 2 * NLCA + NUCA + 1;
  // With the third value 1 and the fourth 16, a height of 16 becomes 17 while 15 stays 15. The
  // caller's FAC must hold ldfac * N elements, so changing option 16 can change the size it needs.
  const int ldfac = height + (height % layout[3] == 0 ? layout[2] : 0);

  double rcond = 1.0;
  DL2CRB(N, A, LDA, NLCA, NUCA, FAC, ldfac, IPVT, rcond, WK);
  if (N1RTY(1) == kFatal) return;
  // WK served as z in the estimate and is now overwritten as the residual vector, so N elements
  // are enough for both.
  DLFIRB(N, A, LDA, NLCA, NUCA, FAC, ldfac, IPVT, B, IPATH, X, WK);

  if (rcond <= DMACH(4)) {
    set_message_double(1, rcond);
    E1MES(
        kWarning, 1,
        "The matrix is too ill-conditioned.  An estimate of the reciprocal of its L1 condition number is RCOND = %(D1).  The solution might not be accurate.");
  }
}

}  // namespace splinelib
