// The two ways of DSVRGP's sort and its form with lent scratch memory, for
// the library's routines and tests; not installed.
#pragma once

#include <cstddef>

#include "splinelib/sort.hpp"

namespace splinelib::detail {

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

}  // namespace splinelib::detail
