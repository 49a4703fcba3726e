// Sort with permutation.
//
// Thread safety: the sorts keep no state (errors and the test switch of
// kernels.hpp are the calling thread's), so calls on different threads with
// different arrays may run at once.
#pragma once

#include <cstddef>

namespace splinelib {

// Sorts RA(1..N) into RB in ascending order and permutes IPERM exactly as RB,
// so that a caller who sets IPERM(i) = i gets IPERM(j) = the position in RA
// of RB(j). Singleton's quicksort (ACM Algorithm 347); the relative order of
// equal values is the one that algorithm leaves. N < 1 is a terminal error
// (5, 1) and nothing is sorted. Context "DSVRGP ". RA and RB may be the same
// array. With NaNs in RA the order is unspecified, but RB stays a
// permutation of RA carried by IPERM. A cancelled call (cancel_hook,
// errors.hpp) posts (4, kCancelled) with RB a permutation of RA carried by
// IPERM but not sorted.
void DSVRGP(int N, const double* RA, double* RB, int* IPERM);

namespace detail {

// The two ways DSVRGP sorts RB(1..N) in place, carrying IPERM (tests
// compare them). exact_quicksort is Singleton's algorithm, for any values.
// sort_distinct gives the same result when the values are distinct and
// none is a NaN, and returns true; otherwise it returns false and leaves
// RB and IPERM untouched (also when its scratch memory cannot be had, or
// the call is cancelled between its passes).
// sort_distinct takes the memory for its pairs from scratch when that holds
// at least sort_scratch_bytes(N) bytes (8-byte aligned), so that a caller
// can lend it work space it writes later anyway; otherwise it obtains its
// own for the call.
void exact_quicksort(int N, double* RB, int* IPERM);
bool sort_distinct(int N, double* RB, int* IPERM, void* scratch = nullptr, std::size_t bytes = 0);
std::size_t sort_scratch_bytes(int N);

// DSVRGP, with scratch lent to sort_distinct as above.
void sort_with_scratch(int N, const double* RA, double* RB, int* IPERM, void* scratch, std::size_t bytes);

// The length from which DSVRGP tries sort_distinct first.
inline constexpr int kRadixSortThreshold = 128;

}  // namespace detail

}  // namespace splinelib
