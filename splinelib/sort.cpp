// Sort with permutation: Singleton's quicksort (Comm. ACM 12, 1969,
// Algorithm 347) with a pivot taken at a varying fraction of the segment,
// median-of-three ordering, the larger part stacked and the smaller handled
// first, and straight insertion for segments of fewer than 12 elements.
// O(N log N) expected, in place, no allocation. The relative order of equal
// values is the one this exact sequence of exchanges leaves; callers that
// report equal abscissae name positions that depend on it.
//
// Values that are distinct and free of NaNs have only one sorted order and
// one permutation, whatever the algorithm. For them two faster ways give
// the quicksort's result exactly: values already strictly increasing stay
// as they are, and longer vectors are radix-sorted as (value, position)
// pairs, a byte of an order-preserving integer image of each value per
// pass, in O(N) time and 32 N bytes of scratch memory. As soon as a NaN or
// two equal values show up (-0.0 equals 0.0), the quicksort runs on the
// untouched input instead.
#include "splinelib/sort.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "core/cancellation.hpp"
#include "core/views.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/kernels_detail.hpp"
#include "splinelib/sort_detail.hpp"
#include "splinelib/work_memory.hpp"

namespace splinelib {

using views::vec1;

namespace {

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
        // A cancelled call stops before a long partition; RB and IPERM
        // stay a permutation of what they were.
        if (J - I >= core::kCancellationPiece && core::cancel_requested()) return;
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

// The unsigned image of a double that orders as the values do: negative
// values reversed below the positive ones, -0.0 just below 0.0.
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
std::uint64_t order_key(double x) {
  const auto u = std::bit_cast<std::uint64_t>(x);
  return (u & kSignBit) != 0 ? ~u : u | kSignBit;
}
double key_value(std::uint64_t key) {
  return std::bit_cast<double>((key & kSignBit) != 0 ? key & ~kSignBit : ~key);
}

// A value's key and its position in the input, moved together.
struct keyed_position {
  std::uint64_t key;
  std::uint64_t position;
};

constexpr int kDigitBits = 8;
constexpr int kBuckets = 1 << kDigitBits;
constexpr int kPasses = 64 / kDigitBits;

}  // namespace

void detail::exact_quicksort(int N, double* RB, int* IPERM) {
  if (N > 1) singleton_sort(N, vec1<double>{RB, N}, vec1<int>{IPERM, N});
}

std::size_t detail::sort_scratch_bytes(int N) {
  return 2 * static_cast<std::size_t>(N) * sizeof(keyed_position);
}

bool detail::sort_distinct(int N, double* RB, int* IPERM, void* scratch, std::size_t bytes) {
  if (N < 2) return N == 1;
  // The pairs, twice, for the passes to go back and forth: in the lent
  // scratch when it is large enough.
  const std::size_t n = static_cast<std::size_t>(N);
  const bool lent = scratch != nullptr && bytes >= sort_scratch_bytes(N);
  const work_buffer<keyed_position> pairs(lent ? 0 : 2 * n);
  if (!pairs) return false;
  keyed_position* from = lent ? static_cast<keyed_position*>(scratch) : pairs.get();
  keyed_position* to = from + n;

  // All digit counts in one sweep, which also turns away NaNs.
  std::array<std::array<std::size_t, kBuckets>, kPasses> count{};
  for (std::size_t i = 0; i < n; ++i) {
    const double x = RB[i];
    if (x != x) return false;
    const std::uint64_t key = order_key(x);
    from[i] = {key, i};
    for (int d = 0; d < kPasses; ++d) ++count[d][(key >> (d * kDigitBits)) & (kBuckets - 1)];
  }

  // Least significant digit first; each pass is stable, so the order of
  // the digits already sorted is kept. A digit that all keys share leaves
  // the order as it is and is skipped.
  for (int d = 0; d < kPasses; ++d) {
    if (core::cancel_requested()) return false;
    const int shift = d * kDigitBits;
    std::array<std::size_t, kBuckets>& next = count[d];
    if (next[(from[0].key >> shift) & (kBuckets - 1)] == n) continue;
    std::size_t sum = 0;
    for (std::size_t& c : next) {
      const std::size_t bucket_size = c;
      c = sum;
      sum += bucket_size;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const keyed_position pair = from[i];
      to[next[(pair.key >> shift) & (kBuckets - 1)]++] = pair;
    }
    std::swap(from, to);
  }

  // Equal neighbours (the only equal values with different keys are -0.0
  // and 0.0) leave the order to the quicksort.
  if (core::cancel_requested()) return false;
  for (std::size_t i = 1; i < n; ++i) {
    if (key_value(from[i - 1].key) == key_value(from[i].key)) return false;
  }
  // IPERM is read in full before it is written: the pairs take its values.
  if (core::cancel_requested()) return false;
  for (std::size_t j = 0; j < n; ++j) {
    from[j].position = static_cast<std::uint64_t>(static_cast<std::int64_t>(IPERM[from[j].position]));
  }
  for (std::size_t j = 0; j < n; ++j) {
    RB[j] = key_value(from[j].key);
    IPERM[j] = static_cast<int>(static_cast<std::int64_t>(from[j].position));
  }
  return true;
}

void DSVRGP(int N, const double* RA, double* RB, int* IPERM) {
  detail::sort_with_scratch(N, RA, RB, IPERM, nullptr, 0);
}

void detail::sort_with_scratch(int N, const double* RA, double* RB, int* IPERM, void* scratch,
                               std::size_t bytes) {
  const error_context context("DSVRGP ");
  vector_copy(N, RA, 1, RB, 1);
  if (N < 1) {
    set_message_int(1, N);
    E1MES(
        kTerminal, 1,
        "The length of vectors RA, RB and IPERM must be greater than or equal to one.  On input the length, N, is given as %(I1).");
  }
  if (N1RCD(0) != 0) return;

  if (detail::fast_paths()) {
    // Strictly increasing values are their own sorted order.
    int i = 2;
    while (i <= N && RB[i - 2] < RB[i - 1]) ++i;
    if (i > N) return;
    if (N >= detail::kRadixSortThreshold && detail::sort_distinct(N, RB, IPERM, scratch, bytes)) return;
    if (detail::post_if_cancelled()) return;
  }
  detail::exact_quicksort(N, RB, IPERM);
  detail::post_if_cancelled();
}

}  // namespace splinelib
