// Sort with permutation.
//
// Thread safety: the sorts keep no state (errors and the test switch of
// kernels.hpp are the calling thread's), so calls on different threads with
// different arrays may run at once.
#pragma once

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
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

}  // namespace splinelib
#pragma GCC visibility pop
