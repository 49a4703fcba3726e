// The operations of the spectral filter: rotation, normalised forward
// transform, the square and parabolic cuts, and the value written per point,
// checked against hand values and against properties the smoother must
// have (a straight line is removed exactly, the unfiltered spectrum gives
// the series back, the cut at point 1 keeps only the mean).
#include "programs/spectral/spectral_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using cplx = std::complex<double>;
constexpr double eps = std::numeric_limits<double>::epsilon();

// Gives the abscissae 1, 2, ..., n: point i sits at t = i, and the end points of a series are n -
// 1 apart.
std::vector<double> sample_numbers(int n) {
  std::vector<double> t(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) t[static_cast<std::size_t>(i - 1)] = i;
  return t;
}

// A spectrum whose entries are all different and non-zero, so that a weight
// applied to the wrong entry shows.
std::vector<cplx> distinct_spectrum(int n) {
  std::vector<cplx> s(static_cast<std::size_t>(n));
  // Entry 1 is 1.25 - 0.5i, entry 2 is 2.25 - i. Quarters and halves are exact in binary, which
  // lets the cut tests compare weighted entries with EXPECT_EQ.
  for (int i = 1; i <= n; ++i) s[static_cast<std::size_t>(i - 1)] = cplx(i + 0.25, -0.5 * i);
  return s;
}

// Applies one cut to a copy of nothing but the given spectrum. The output starts at 99 + 99i, a
// value no test expects, so an entry the filter fails to write shows up instead of passing as a
// zero.
std::vector<cplx> filter(int n, int filter_type, int cut, const std::vector<cplx>& spectrum) {
  std::vector<cplx> filtered(static_cast<std::size_t>(n), cplx(99, 99));
  spectral::filter_spectrum(n, n / 2, filter_type, cut, spectrum.data(), filtered.data());
  return filtered;
}

// ------------------------------------------------------------ rotation

TEST(RotateSeries, StraightLineRotatesToZeroAndHasNoSpectrum) {
  struct row {
    const char* name;
    double a, b;  // y = a + b t
    double tol;
  };
  // Dyadic coefficients make every operation exact; the others leave
  // rounding of the order of the values.
  for (const row& r : {row{"dyadic", 2.5, -0.75, 0.0}, row{"thirds", 0.1, 1.0 / 3.0, 64 * eps}}) {
    SCOPED_TRACE(r.name);
    const int n = 9;
    const auto t = sample_numbers(n);
    // The 99 in rotated makes an entry left unwritten fail the comparison with zero below.
    std::vector<double> y(t.size()), rotated(t.size(), 99.0), modulus(t.size());
    for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = r.a + r.b * t[static_cast<std::size_t>(i)];
    const double slope = spectral::rotate_series(true, n, t.data(), y.data(), rotated.data());
    // The slope comes from the end points alone. In the dyadic row y runs from 1.75 at t = 1 to
    // -4.25 at t = 9, and -6 / 8 = -0.75.
    EXPECT_NEAR(slope, r.b, 4 * eps);
    for (double v : rotated) EXPECT_NEAR(v, 0.0, r.tol);

    std::vector<cplx> spectrum(t.size());
    spectral::transform_forward(n, rotated.data(), spectrum.data(), modulus.data());
    // With the tolerance 0.0 of the dyadic row this demands moduli of exactly zero, which holds
    // because the rotated input is itself exactly zero.
    for (double m : modulus) EXPECT_NEAR(m, 0.0, r.tol);
  }
}

TEST(RotateSeries, WithoutRotationTheSeriesIsCopiedAndTheSlopeStillComputed) {
  const std::vector<double> y = {4.0, -1.0, 7.5, 10.0};
  const auto t = sample_numbers(4);
  std::vector<double> rotated(4);
  const double slope = spectral::rotate_series(false, 4, t.data(), y.data(), rotated.data());
  EXPECT_EQ(slope, 2.0);  // (10 - 4) / (4 - 1)
  EXPECT_EQ(rotated, y);
}

TEST(RotateSeries, RemovesTheLineThroughTheEndPoints) {
  // Line through (1, 1) and (5, 9): slope 2; rotated = y - 1 - 2 (t - 1).
  const std::vector<double> y = {1.0, 4.0, 2.0, 8.0, 9.0};
  const auto t = sample_numbers(5);
  std::vector<double> rotated(5);
  EXPECT_EQ(spectral::rotate_series(true, 5, t.data(), y.data(), rotated.data()), 2.0);
  // The third point, for example, gives 2 - 1 - 2 * 2 = -3. Both end points lie on the removed
  // line and so become 0.
  EXPECT_EQ(rotated, (std::vector<double>{0.0, 1.0, -3.0, 1.0, 0.0}));
}

// ------------------------------------------------------ forward transform

TEST(TransformForward, IsDividedByNAndStartsWithTheMean) {
  // DFT of 1, 2, 3, 4 is 10, -2+2i, -2, -2-2i; divided by 4.
  const std::vector<double> rotated = {1, 2, 3, 4};
  std::vector<cplx> spectrum(4);
  std::vector<double> modulus(4);
  spectral::transform_forward(4, rotated.data(), spectrum.data(), modulus.data());
  const std::vector<cplx> expected = {{2.5, 0}, {-0.5, 0.5}, {-0.5, 0}, {-0.5, -0.5}};
  // The modulus is taken after the division by n: |-0.5 + 0.5i| = sqrt(0.25 + 0.25) = sqrt(0.5).
  const std::vector<double> expected_modulus = {2.5, std::sqrt(0.5), 0.5, std::sqrt(0.5)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(std::abs(spectrum[static_cast<std::size_t>(i)] - expected[static_cast<std::size_t>(i)]), 0.0,
                8 * eps);
    EXPECT_NEAR(modulus[static_cast<std::size_t>(i)], expected_modulus[static_cast<std::size_t>(i)], 8 * eps);
  }
}

// ------------------------------------------------------------------- cut

TEST(TransformForward, WithoutTheModulusGivesTheSameSpectrumBitForBit) {
  // The Python module asks for no modulus; its spectrum, and so its values,
  // stay those velmor computes, whatever the length (powers of two, primes).
  for (const int n : {1, 2, 7, 64, 1000, 4099, 65536}) {
    std::vector<double> rotated(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) rotated[static_cast<std::size_t>(i)] = std::sin(0.37 * i) + 0.001 * (i % 17);
    std::vector<cplx> with(static_cast<std::size_t>(n)), without(static_cast<std::size_t>(n), cplx(99, 99));
    std::vector<double> modulus(static_cast<std::size_t>(n));
    spectral::transform_forward(n, rotated.data(), with.data(), modulus.data());
    spectral::transform_forward(n, rotated.data(), without.data(), nullptr);
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      ASSERT_EQ(std::memcmp(&with[k], &without[k], sizeof(cplx)), 0) << "n " << n << ", entry " << i;
      ASSERT_EQ(modulus[k], std::hypot(with[k].real(), with[k].imag()));
    }
  }
}

TEST(FilterSpectrum, ParabolicWeightsForCutFour) {
  const int n = 16;
  const auto s = distinct_spectrum(n);
  // The weight of point i is 1 - ((i - 1) / cut)^2, so with cut 4 point 3 gets 1 - (2/4)^2 = 3/4.
  const auto f = filter(n, 1, 4, s);
  // Points 1 to 4 and their mirrors 16, 15, 14 (point 1 has none).
  const double w[] = {1.0, 15.0 / 16.0, 3.0 / 4.0, 7.0 / 16.0};
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    EXPECT_EQ(f[static_cast<std::size_t>(i - 1)], w[i - 1] * s[static_cast<std::size_t>(i - 1)]);
    if (i > 1) {
      // Point i mirrors point n - i + 2, which is index n - i + 1 counted from zero: point 2 pairs
      // with point 16, index 15. Both must carry the same weight.
      EXPECT_EQ(f[static_cast<std::size_t>(n - i + 1)], w[i - 1] * s[static_cast<std::size_t>(n - i + 1)]);
    }
  }
  // Zero from point 5 to its mirror, point 13.
  for (int i = 5; i <= 13; ++i) EXPECT_EQ(f[static_cast<std::size_t>(i - 1)], cplx(0, 0)) << "point " << i;
}

TEST(FilterSpectrum, SquareCutAtHalfOfEvenLengthRemovesOnlyTheMiddle) {
  const int n = 10;
  const auto s = distinct_spectrum(n);
  const auto f = filter(n, 0, 5, s);
  for (int i = 1; i <= n; ++i) {
    // Cut 5 keeps points 1 to 5 and the mirrors 10 down to 7. Point 6 is its own mirror (10 - 6 +
    // 2 = 6) and lies just past the cut.
    EXPECT_EQ(f[static_cast<std::size_t>(i - 1)], i == 6 ? cplx(0, 0) : s[static_cast<std::size_t>(i - 1)])
        << "point " << i;
  }
}

TEST(FilterSpectrum, OddLengthLosesBothMiddleEntriesWhateverTheCut) {
  const int n = 11;  // half = 5: points 6 and 7 are frequencies 5 and 6
  const auto s = distinct_spectrum(n);
  // Type 7 is neither the square cut (0) nor the parabolic one (1); the two middle entries must
  // vanish for it too.
  for (int filter_type : {0, 1, 7}) {
    for (int cut = 1; cut <= 5; ++cut) {
      SCOPED_TRACE("filter " + std::to_string(filter_type) + ", cut " + std::to_string(cut));
      const auto f = filter(n, filter_type, cut, s);
      EXPECT_EQ(f[5], cplx(0, 0));
      EXPECT_EQ(f[6], cplx(0, 0));
    }
  }
  // The square cut at half keeps every other entry.
  const auto f = filter(n, 0, 5, s);
  for (int i = 1; i <= n; ++i) {
    if (i != 6 && i != 7) {
      EXPECT_EQ(f[static_cast<std::size_t>(i - 1)], s[static_cast<std::size_t>(i - 1)]) << "point " << i;
    }
  }
}

TEST(FilterSpectrum, CutAtOneKeepsOnlyTheMean) {
  // Length 2 is the edge case where half is 1, so the cut at 1 is also the largest one within
  // half.
  for (int n : {2, 7, 16}) {
    for (int filter_type : {0, 1}) {
      const auto s = distinct_spectrum(n);
      const auto f = filter(n, filter_type, 1, s);
      EXPECT_EQ(f[0], s[0]);
      for (int i = 2; i <= n; ++i) EXPECT_EQ(f[static_cast<std::size_t>(i - 1)], cplx(0, 0)) << "n " << n;
    }
  }
}

TEST(FilterSpectrum, RepeatedCutsStartFromTheUnfilteredSpectrum) {
  const int n = 12;
  const auto s = distinct_spectrum(n);
  std::vector<cplx> f(static_cast<std::size_t>(n));
  spectral::filter_spectrum(n, 6, 1, 2, s.data(), f.data());
  // Writes into the same f as the parabolic cut before it. That cut gave point 2 the weight 1 -
  // (1/2)^2 = 3/4 and zeroed the middle; working on from its result would leave both visible in
  // the two comparisons below.
  spectral::filter_spectrum(n, 6, 0, 6, s.data(), f.data());
  EXPECT_EQ(f, filter(n, 0, 6, s));
  EXPECT_EQ(f[1], s[1]);
}

TEST(FilterSpectrum, CutBeyondHalfStaysInsideTheSpectrum) {
  // Out-of-range cuts are refused by the dialogue; the filter itself still
  // never reaches outside 1..n (the sanitizer build checks the indices).
  const int n = 9;
  const auto s = distinct_spectrum(n);
  // For n = 9 half is 4, so a cut of 9 or 40000 has to act exactly like a cut of 4.
  EXPECT_EQ(filter(n, 0, 9, s), filter(n, 0, 4, s));
  EXPECT_EQ(filter(n, 0, 40000, s), filter(n, 0, 4, s));
}

// ------------------------------------------------- the whole smoothing chain

struct chain {
  std::vector<double> t, y, rotated, modulus;
  std::vector<cplx> spectrum, filtered, restored;
  double slope = 0;

  // Runs the steps that do not depend on the cut: rotation first, since the transform reads
  // rotated and value() later needs the slope. restored holds no result until cut() or
  // unfiltered() has run.
  chain(const std::vector<double>& values, bool rotate) : y(values) {
    const int n = static_cast<int>(y.size());
    t = sample_numbers(n);
    rotated.resize(y.size());
    modulus.resize(y.size());
    spectrum.resize(y.size());
    filtered.resize(y.size());
    restored.resize(y.size());
    slope = spectral::rotate_series(rotate, n, t.data(), y.data(), rotated.data());
    spectral::transform_forward(n, rotated.data(), spectrum.data(), modulus.data());
  }
  int n() const { return static_cast<int>(y.size()); }
  // Reads spectrum and writes only filtered and restored, so one chain can go through many cuts in
  // a row, each independent of the one before.
  void cut(int filter_type, int c) {
    spectral::filter_spectrum(n(), n() / 2, filter_type, c, spectrum.data(), filtered.data());
    spectral::transform_backward(n(), filtered.data(), restored.data());
  }
  // Bypasses the filter altogether. Even the widest square cut would not do for an odd length,
  // because it zeroes the two middle entries.
  void unfiltered() { spectral::transform_backward(n(), spectrum.data(), restored.data()); }
  // i counts from 1. rotate must be the flag given to the constructor, so that the line is added
  // back only if it was removed.
  double value(int i, bool rotate) const {
    return spectral::result_value(i, rotate, t.data(), y.data(), slope, restored.data());
  }
};

const std::vector<double> mixed_signs = {3.5, -2.25, 0.75, -4.0, 1.0, 6.5, 0.5};

TEST(ResultValue, UnfilteredSpectrumGivesTheSignedSeriesBack) {
  for (bool rotate : {false, true}) {
    SCOPED_TRACE(rotate ? "rotated" : "not rotated");
    chain c(mixed_signs, rotate);
    c.unfiltered();
    for (int i = 1; i <= c.n(); ++i) {
      // No factor n appears here: the forward transform has already divided by n, so the backward
      // one returns the rotated series itself.
      EXPECT_NEAR(c.value(i, rotate), mixed_signs[static_cast<std::size_t>(i - 1)], 64 * eps)
          << "point " << i;
    }
  }
}

TEST(ResultValue, CutAtOneGivesTheMeanPlusTheRemovedLine) {
  // Slope (0.5 - 3.5) / 6 = -0.5; rotated = y - 3.5 + 0.5 (t - 1)
  // = 0, -5.25, -1.75, -6, -0.5, 5.5, 0, whose mean is -8/7.
  chain c(mixed_signs, true);
  // The expected values below have this slope written into them, so a different one would make the
  // loop meaningless.
  ASSERT_EQ(c.slope, -0.5);
  c.cut(1, 1);
  for (int i = 1; i <= c.n(); ++i) {
    const double expected = 3.5 - 8.0 / 7.0 + (i - 1) * -0.5;
    EXPECT_NEAR(c.value(i, true), expected, 64 * eps) << "point " << i;
  }
}

TEST(ResultValue, SymmetricCutsGiveARealSeries) {
  chain c({0.3, 1.7, -2.2, 4.1, 0.9, -1.3, 2.8, 3.3, -0.4, 1.1, 0.6}, true);
  for (int filter_type : {0, 1}) {
    for (int cut = 1; cut <= 5; ++cut) {
      c.cut(filter_type, cut);
      // The spectrum of a real series has conjugate mirror entries. Equal weights on both keep
      // that symmetry, and the imaginary parts cancel up to rounding.
      for (const cplx& r : c.restored) EXPECT_NEAR(r.imag(), 0.0, 64 * eps);
    }
  }
}

TEST(ResultValue, ConstantSeriesIsKeptByEveryCut) {
  // A constant has all its content in point 1, whose weight is 1 for either filter. Rotation stays
  // off because it would subtract the constant and leave the filter nothing but zeros.
  chain c(std::vector<double>(8, -2.75), false);
  for (int filter_type : {0, 1}) {
    for (int cut = 1; cut <= 4; ++cut) {
      c.cut(filter_type, cut);
      for (int i = 1; i <= c.n(); ++i) EXPECT_NEAR(c.value(i, false), -2.75, 16 * eps);
    }
  }
}

}  // namespace
