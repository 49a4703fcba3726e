// The spectral filter of velmor: removal of the line through the first and
// last points, the normalised forward transform and its modulus, the square
// or parabolic cut of the spectrum, the backward transform and the value
// written for each point.
//
// Arrays are passed as pointers to their first element and read as 1-based
// vectors of n elements. Spectrum entry i holds frequency index k = i - 1;
// entry n - i + 2 holds its mirror n - k. Entry 1 is the mean of the series.
//
// Thread safety: the steps keep no state, so they may run on several
// threads at once with different arrays (the transforms as fft.hpp says).
//
// Non-finite input is not checked: a NaN or infinite value spreads through
// the transform to every value of the result. velmor reads only finite
// numbers; the Python module refuses non-finite series.
#pragma once

#include <complex>

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace spectral {

// The slope of the line through the first and last points,
// (y(n) - y(1)) / (t(n) - t(1)), and the series that is transformed: with
// rotate, rotated(i) = y(i) - y(1) - (t(i) - t(1)) * slope, which starts at
// zero and ends at zero up to rounding; without, rotated(i) = y(i).
// rotate   in   whether the line is removed
// n        in   number of points, n >= 2 (the slope needs two abscissae)
// t, y     in   abscissae and values, n each
// rotated  out  n values
// Returns the slope, computed whatever rotate says.
double rotate_series(bool rotate, int n, const double* t, const double* y, double* rotated);

// spectrum = DFFTCF of (rotated(i), 0) divided by n, so that spectrum(1) is
// the mean of rotated; modulus(i) = |spectrum(i)|.
// n         in   number of points, n >= 1
// rotated   in   n values
// spectrum  out  n complex coefficients
// modulus   out  n values; may be null, and the modulus is then not
//                computed (the spectrum is the same)
void transform_forward(int n, const double* rotated, std::complex<double>* spectrum, double* modulus);
// The same, with the complex copy of rotated that the transform reads held
// in work (n complex values, overwritten) rather than in memory of its own.
void transform_forward(int n, const double* rotated, std::complex<double>* spectrum, double* modulus,
                       std::complex<double>* work);

// The cut of the spectrum at point cut, built afresh from spectrum:
// frequency k and its mirror n - k keep weight 1 (square, any filter_type
// but 1) or 1 - (k / cut)^2 (parabolic, filter_type 1) for k = 0..cut-1;
// every other entry is zero, among them entry half + 1 and, for odd n, its
// mirror half + 2. A frequency and its mirror get the same weight, so the
// filtered spectrum of a real series stays conjugate-symmetric.
// n            in   number of points
// half         in   n / 2 rounded down
// filter_type  in   1 parabolic, anything else square
// cut          in   the last point kept, 1 <= cut <= half (a larger cut is
//                   taken as half, a smaller one keeps only the mean)
// spectrum     in   n complex coefficients, unchanged
// filtered     out  n complex coefficients
void filter_spectrum(int n, int half, int filter_type, int cut, const std::complex<double>* spectrum,
                     std::complex<double>* filtered);

// restored = DFFTCB of the given spectrum (no scaling: the forward transform
// has divided by n already).
// n         in   number of points, n >= 1
// spectrum  in   n complex coefficients (the filtered or the unfiltered one)
// restored  out  n complex values
void transform_backward(int n, const std::complex<double>* spectrum, std::complex<double>* restored);

// The value written for point i: the real part of restored(i), plus the
// removed line y(1) + (t(i) - t(1)) * slope when the series was rotated.
// The sign is kept; the imaginary part, zero up to rounding for a real
// series, is not part of the value.
// i          in   point number, 1 <= i <= n
// rotated    in   whether rotate_series removed the line
// t, y       in   abscissae and values (entries 1 and i are read)
// slope      in   as returned by rotate_series
// restored   in   the restored series (entry i is read)
double result_value(int i, bool rotated, const double* t, const double* y, double slope,
                    const std::complex<double>* restored);

}  // namespace spectral
#pragma GCC visibility pop
