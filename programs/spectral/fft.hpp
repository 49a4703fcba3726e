// Complex discrete Fourier transforms of any length, forward and backward.
//
// Both transforms are unnormalised (neither divides by n nor by sqrt(n));
// the forward one carries the minus sign in the exponent. Every length
// n >= 1 is accepted, primes included, at O(n log n) cost. The input array
// is left unchanged; input and output must not overlap.
//
// Thread safety: the transforms may run on several threads at once with
// different arrays (the making of their plans is serialised inside, the
// transforms themselves run side by side); FFTW's planner being one per
// process, other code of the process must not call FFTW's planner while
// they run.
#pragma once

#include <complex>

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace spectral {

// Forward transform of c(1..n) into F(1..n):
//   F(k+1) = sum over j = 0..n-1 of c(j+1) * exp(-2 pi i j k / n),  k = 0..n-1.
// n       in   number of points (a length below 1 leaves F untouched)
// c       in   n complex values, unchanged
// F       out  n complex coefficients
void DFFTCF(int n, const std::complex<double>* c, std::complex<double>* F);

// Backward transform of F(1..n) into c(1..n):
//   c(j+1) = sum over k = 0..n-1 of F(k+1) * exp(+2 pi i j k / n),  j = 0..n-1.
// DFFTCB after DFFTCF gives back the sequence multiplied by n.
// n       in   number of points (a length below 1 leaves c untouched)
// F       in   n complex coefficients, unchanged
// c       out  n complex values
void DFFTCB(int n, const std::complex<double>* F, std::complex<double>* c);

}  // namespace spectral
#pragma GCC visibility pop
