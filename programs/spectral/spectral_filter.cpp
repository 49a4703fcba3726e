// Spectral smoothing by a low-pass cut: the series, optionally rotated onto
// the line through its end points so that its periodic extension has no
// jump, is transformed, its low frequencies are kept with a square or a
// parabolic (Welch) weight, and the result is transformed back. Each step is
// one pass over n points apart from the two O(n log n) transforms.
#include "programs/spectral/spectral_filter.hpp"

#include <cmath>
#include <vector>

#include "core/views.hpp"
#include "programs/spectral/fft.hpp"

namespace spectral {

using cplx = std::complex<double>;
using views::vec1;

double rotate_series(bool rotate, int n, const double* t_in, const double* y_in, double* rotated_out) {
  const vec1<const double> t{t_in, n};
  const vec1<const double> y{y_in, n};
  const vec1<double> rotated{rotated_out, n};

  const double slope = (y(n) - y(1)) / (t(n) - t(1));
  for (int i = 1; i <= n; ++i) {
    rotated(i) = rotate ? y(i) - y(1) - (t(i) - t(1)) * slope : y(i);
  }
  return slope;
}

void transform_forward(int n, const double* rotated_in, cplx* spectrum_out, double* modulus_out) {
  std::vector<cplx> work(static_cast<std::size_t>(n));
  transform_forward(n, rotated_in, spectrum_out, modulus_out, work.data());
}

void transform_forward(int n, const double* rotated_in, cplx* spectrum_out, double* modulus_out, cplx* work) {
  const vec1<const double> rotated{rotated_in, n};
  const vec1<cplx> spectrum{spectrum_out, n};

  // The real series packed as complex values with zero imaginary parts.
  for (int i = 1; i <= n; ++i) work[i - 1] = cplx(rotated(i), 0.0);
  DFFTCF(n, work, spectrum_out);

  const double dn = n;
  for (int i = 1; i <= n; ++i) spectrum(i) = cplx(spectrum(i).real() / dn, spectrum(i).imag() / dn);
  if (modulus_out == nullptr) return;
  const vec1<double> modulus{modulus_out, n};
  for (int i = 1; i <= n; ++i) modulus(i) = std::hypot(spectrum(i).real(), spectrum(i).imag());
}

void filter_spectrum(int n, int half, int filter_type, int cut, const cplx* spectrum_in, cplx* filtered_out) {
  const vec1<const cplx> spectrum{spectrum_in, n};
  const vec1<cplx> filtered{filtered_out, n};

  // Frequencies cut..half and their mirrors are removed, among them the
  // frequency half (point half + 1, the Nyquist frequency when n is even)
  // and, for odd n, its mirror half + 1 (point half + 2).
  for (int i = 1; i <= n; ++i) filtered(i) = cplx(0.0, 0.0);

  // A cut beyond half would reach past the mirror frequencies; it is taken
  // as half so that no entry outside 1..n is touched.
  const int last = cut < half ? cut : half;

  // The mean passes unweighted.
  filtered(1) = spectrum(1);
  // Frequencies k = i - 1 below the cut and their mirrors n - k.
  for (int i = 2; i <= last; ++i) {
    double w = 1.0;
    if (filter_type == 1) {
      const double r = static_cast<double>(i - 1) / static_cast<double>(cut);
      w = 1.0 - r * r;
    }
    filtered(i) = w * spectrum(i);
    filtered(n - i + 2) = w * spectrum(n - i + 2);
  }
}

void transform_backward(int n, const cplx* spectrum, cplx* restored) { DFFTCB(n, spectrum, restored); }

double result_value(int i, bool rotated, const double* t_in, const double* y_in, double slope,
                    const cplx* restored_in) {
  const vec1<const double> t{t_in, i};
  const vec1<const double> y{y_in, i};
  const vec1<const cplx> restored{restored_in, i};

  if (rotated) return y(1) + restored(i).real() + (t(i) - t(1)) * slope;
  return restored(i).real();
}

}  // namespace spectral
