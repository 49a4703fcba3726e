// DFFTCF and DFFTCB against a hand calculation, against the defining sum
// evaluated directly in long double, and through the round trip
// DFFTCB(DFFTCF(c)) = n c, for small, prime and capacity-sized lengths.
#include "programs/spectral/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using cplx = std::complex<double>;
constexpr double eps = std::numeric_limits<double>::epsilon();

// A reproducible sequence of complex values in [-1, 1) x [-1, 1).
std::vector<cplx> test_sequence(int n, std::uint32_t seed) {
  std::vector<cplx> c(static_cast<std::size_t>(n));
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 23) - 1.0;
  };
  for (auto& v : c) {
    const double re = next();
    v = cplx(re, next());
  }
  return c;
}

// The defining sum with the sign of the exponent given, in long double and
// with the angle reduced exactly through (j k) mod n.
std::vector<cplx> direct_sum(const std::vector<cplx>& c, int sign) {
  const long n = static_cast<long>(c.size());
  std::vector<cplx> out(c.size());
  for (long k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (long j = 0; j < n; ++j) {
      const long double angle =
          sign * 2.0L * std::numbers::pi_v<long double> * static_cast<long double>((j * k) % n) / n;
      const long double cr = c[static_cast<std::size_t>(j)].real(),
                        ci = c[static_cast<std::size_t>(j)].imag();
      re += cr * std::cos(angle) - ci * std::sin(angle);
      im += cr * std::sin(angle) + ci * std::cos(angle);
    }
    out[static_cast<std::size_t>(k)] = cplx(static_cast<double>(re), static_cast<double>(im));
  }
  return out;
}

double max_abs_diff(const std::vector<cplx>& a, const std::vector<cplx>& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

bool bitwise_equal(const std::vector<cplx>& a, const std::vector<cplx>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].real() == b[i].real() && a[i].imag() == b[i].imag())) return false;
  }
  return true;
}

TEST(DFFTCF, FourPointsByHand) {
  // F(k+1) = sum_j c(j+1) (-i)^(jk): 10, -2+2i, -2, -2-2i.
  const std::vector<cplx> c = {1, 2, 3, 4};
  std::vector<cplx> F(4);
  spectral::DFFTCF(4, c.data(), F.data());
  const std::vector<cplx> expected = {{10, 0}, {-2, 2}, {-2, 0}, {-2, -2}};
  EXPECT_LE(max_abs_diff(F, expected), 16 * eps);

  // The backward transform has the plus sign: it gives back 4 c.
  std::vector<cplx> back(4);
  spectral::DFFTCB(4, F.data(), back.data());
  const std::vector<cplx> four_c = {4, 8, 12, 16};
  EXPECT_LE(max_abs_diff(back, four_c), 32 * eps);
}

TEST(DFFTCF, SinglePointIsTheIdentity) {
  const std::vector<cplx> c = {{-3.25, 0.5}};
  std::vector<cplx> F(1), back(1);
  spectral::DFFTCF(1, c.data(), F.data());
  spectral::DFFTCB(1, F.data(), back.data());
  EXPECT_EQ(F[0], c[0]);
  EXPECT_EQ(back[0], c[0]);
}

// Small lengths, primes among them, against the defining sums; the input is
// left as it was.
TEST(DFFTCF, MatchesTheDirectSumForSmallAndPrimeLengths) {
  for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 16, 17, 30, 31, 64, 97, 101, 127, 210, 257}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<cplx> c = test_sequence(n, 12345u + static_cast<std::uint32_t>(n));
    double scale = 0;
    for (const auto& v : c) scale += std::abs(v);
    const double tol = 8 * eps * scale;

    const std::vector<cplx> c_before = c;
    std::vector<cplx> F(c.size());
    spectral::DFFTCF(n, c.data(), F.data());
    EXPECT_TRUE(bitwise_equal(c, c_before)) << "DFFTCF changed its input";
    const double forward_err = max_abs_diff(F, direct_sum(c, -1));
    EXPECT_LE(forward_err, tol) << "forward error " << forward_err;

    std::vector<cplx> b(c.size());
    spectral::DFFTCB(n, c.data(), b.data());
    EXPECT_TRUE(bitwise_equal(c, c_before)) << "DFFTCB changed its input";
    const double backward_err = max_abs_diff(b, direct_sum(c, +1));
    EXPECT_LE(backward_err, tol) << "backward error " << backward_err;
  }
}

// Forward then backward multiplies the sequence by n, for the capacity of
// velmor, the largest primes around it and a power of two.
TEST(DFFTCF, RoundTripGivesTheSequenceTimesN) {
  for (int n : {32749, 32768, 32771, 32797, 32800}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<cplx> c = test_sequence(n, 777u);
    std::vector<cplx> F(c.size()), back(c.size());
    spectral::DFFTCF(n, c.data(), F.data());
    spectral::DFFTCB(n, F.data(), back.data());
    double err = 0;
    for (std::size_t i = 0; i < c.size(); ++i)
      err = std::max(err, std::abs(back[i] / static_cast<double>(n) - c[i]));
    // Relative to values of order 1: a few ulps per stage of the
    // O(log n)-deep transform.
    EXPECT_LE(err, 200 * eps) << "round-trip error " << err;
  }
}

}  // namespace
