// Sort with permutation: Singleton's quicksort (Comm. ACM 12, 1969,
// Algorithm 347) with a pivot taken at a varying fraction of the segment,
// median-of-three ordering, the larger part stacked and the smaller handled
// first, and straight insertion for segments of fewer than 12 elements.
// O(N log N) expected, in place, no allocation. The relative order of equal
// values is the one this exact sequence of exchanges leaves; callers that
// report equal abscissae name positions that depend on it.
#include "splinelib/sort.hpp"

#include <utility>

#include "console/views.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/kernels.hpp"

namespace splinelib {
namespace {

using views::vec1;

// Sorts RB(1..N) ascending, making every exchange or move of RB entries on
// IPERM at the same positions.
void singleton_sort(int N, vec1<double> RB, vec1<int> IPERM) {
  // The smaller part of every partition is at most half of its segment, so
  // the stack never holds more than log2(N) < 32 segments for any N.
  int IL[32];
  int IU[32];
  int m = 0;  // segments on the stack

  const auto exchange = [&](int a, int b) {
    std::swap(RB(a), RB(b));
    std::swap(IPERM(a), IPERM(b));
  };

  int I = 1;
  int J = N;
  double R = 0.375;
  enum class step { new_fraction, partition, choose, next_segment };
  step next = step::new_fraction;
  for (;;) {
    switch (next) {
      case step::new_fraction:
        // Vary the pivot fraction between segments that start at element 1.
        if (I == J) {
          next = step::next_segment;
          break;
        }
        if (R <= 0.5898437) {
          R += 0.0390625;
        } else {
          R -= 0.21875;
        }
        next = step::partition;
        break;

      case step::partition: {
        // Order RB(I), the pivot element and RB(J) so that
        // RB(I) <= T <= RB(J); these bound the scans below.
        const int IJ = I + static_cast<int>((J - I) * R);
        double T = RB(IJ);
        if (RB(I) > T) {
          exchange(IJ, I);
          T = RB(IJ);
        }
        if (RB(J) < T) {
          exchange(IJ, J);
          T = RB(IJ);
          if (RB(I) > T) {
            exchange(IJ, I);
            T = RB(IJ);
          }
        }
        // Move L down to an element not above T and K up to one not below
        // it, and exchange them, until K passes L. Two elements equal to
        // the pivot are left where they are.
        int K = I;
        int L = J;
        for (;;) {
          do --L;
          while (RB(L) > T);
          do ++K;
          while (RB(K) < T);
          if (K > L) break;
          if (RB(L) != RB(K)) exchange(L, K);
        }
        // Stack the larger part (the right one when they are equal) and go
        // on with the smaller.
        if (L - I > J - K) {
          IL[m] = I;
          IU[m] = L;
          I = K;
        } else {
          IL[m] = K;
          IU[m] = J;
          J = L;
        }
        ++m;
        next = step::choose;
        break;
      }

      case step::choose:
        if (J - I >= 11) {
          next = step::partition;
        } else if (I == 1) {
          // No element before the segment to stop the insertion.
          next = step::new_fraction;
        } else {
          // Straight insertion; RB(I - 1) is not above any element of the
          // segment and stops every backward scan. A NaN compares false
          // with everything and voids that guarantee (a partition around a
          // NaN pivot orders nothing), so the scan is also bounded by
          // element 1; for ordered values the bound is never reached.
          for (int i = I; i < J; ++i) {
            const double T = RB(i + 1);
            const int TP = IPERM(i + 1);
            if (RB(i) <= T) continue;
            int k = i;
            do {
              RB(k + 1) = RB(k);
              IPERM(k + 1) = IPERM(k);
              --k;
            } while (k >= 1 && T < RB(k));
            RB(k + 1) = T;
            IPERM(k + 1) = TP;
          }
          next = step::next_segment;
        }
        break;

      case step::next_segment:
        if (m == 0) return;
        --m;
        I = IL[m];
        J = IU[m];
        next = step::choose;
        break;
    }
  }
}

}  // namespace

void DSVRGP(int N, const double* RA, double* RB, int* IPERM) {
  error_context context("DSVRGP ");
  vector_copy(N, RA, 1, RB, 1);
  if (N < 1) {
    set_message_int(1, N);
    E1MES(kTerminal, 1,
          "The length of vectors RA, RB and IPERM must be greater than or equal to one.  On input the "
          "length, N, is given as %(I1).");
  }
  if (N1RCD(0) != 0) return;
  singleton_sort(N, vec1<double>{RB, N}, vec1<int>{IPERM, N});
}

}  // namespace splinelib
