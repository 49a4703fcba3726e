// Bit patterns of the cross-validated smoothing spline, pinned. The search
// compares scores that differ by less than their rounding, and the programs
// print the coefficients to the last digit, so any rearrangement of the
// arithmetic of the score or of the coefficients shows here: for each data
// set the chosen parameter and a few coefficients as hexfloat, and a hash
// of the bits of every score of the search, the break points and all the
// coefficients; for single score evaluations, over the whole range of rho
// (interpolation limit, light and heavy smoothing, the line limit), the
// score, d, e and the vectors U and V left for the coefficients. The data
// come from integer arithmetic and exact scalings only, so they are the
// same on every platform. The pinned values were produced by the code as
// it stood when the score was first made fast, and must not move; the fits
// of clustered data were pinned again when their residuals came to be
// refined (their scores did not move).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "library_run.hpp"
#include "splinelib/score_lanes_detail.hpp"
#include "splinelib/smoothing_spline.hpp"
#include "splinelib/smoothing_spline_detail.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;

// FNV-1a over the bit patterns of doubles.
struct bit_hash {
  std::uint64_t h = 14695981039346656037ull;
  void add(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    for (int k = 0; k < 8; ++k) {
      h ^= (b >> (8 * k)) & 0xffu;
      h *= 1099511628211ull;
    }
  }
};

std::string hex(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// xorshift64*: the same sequence everywhere.
struct generator {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ull;
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
  // The draws in statements of their own: the order in which the operands
  // of one expression are evaluated is the compiler's choice.
  double noise() {
    const double a = uniform();
    const double b = uniform();
    const double c = uniform();
    return a + b + c - 1.5;
  }
};

enum class shape { noisy, clustered, cubic, pure_noise, shuffled };

struct data_set {
  std::vector<double> x, y;
};

data_set make(shape kind, int n, std::uint64_t seed) {
  generator g{seed};
  data_set d;
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    double xi = 0.0;
    switch (kind) {
      case shape::clustered: {
        // Spacings from 2^-20 to 2: clusters of close points. The exponent
        // is drawn first.
        const int exponent = static_cast<int>(g.next() % 21);
        s += std::ldexp(1.0 + g.uniform(), -exponent);
        xi = s;
        break;
      }
      case shape::shuffled:
        xi = (i * 7919) % n + 0.25 * g.uniform();
        break;
      default:
        xi = i + 0.5 * g.uniform();
        break;
    }
    d.x.push_back(xi);
  }
  const double span = kind == shape::clustered ? s : n;
  for (int i = 0; i < n; ++i) {
    const double t = d.x[i] / span;
    double yi = 0.0;
    switch (kind) {
      case shape::cubic:
        yi = ((2.0 * t - 3.0) * t + 1.0) * t;
        break;
      case shape::pure_noise:
        yi = g.noise();
        break;
      default:
        yi = 4.0 * t * (1.0 - t) * (t - 0.3) + 0.05 * g.noise();
        break;
    }
    d.y.push_back(yi);
  }
  return d;
}

struct evaluation {
  double rho, score;
};
std::vector<evaluation>* recording = nullptr;
void record(detail::gcv_step, double rho, double score) { recording->push_back({rho, score}); }

struct fit_pin {
  const char* name;
  shape kind;
  int n;
  std::uint64_t seed;
  int evaluations;
  double rho;  // parameter of the spline kept: the last one scored
  double c2_first, c3_middle, c4_last;
  std::uint64_t hash;
};

const fit_pin fit_pins[] = {
#include "cv_spline_pinned_fits.inc"
};

class PinnedSmoothingSplineTest : public LibraryTest {
 protected:
  void fit_and_check(const fit_pin& p);
};

// Every way of scoring: four parameters per pass with AVX and without,
// and one per pass.
TEST_F(PinnedSmoothingSplineTest, FitsKeepEveryBit) {
  for (const int way : {0, 1, 2})
    for (const fit_pin& p : fit_pins) {
      SCOPED_TRACE(std::string(p.name) + (way == 0   ? ""
                                          : way == 1 ? ", lanes without AVX"
                                                     : ", one per pass"));
      detail::set_score_lanes(way != 2);
      testing_support::take_way(way == 1 ? testing_support::fast_way_without_extensions
                                         : testing_support::fast_way);
      fit_and_check(p);
      detail::set_score_lanes(true);
      testing_support::take_way(testing_support::fast_way);
    }
}

void PinnedSmoothingSplineTest::fit_and_check(const fit_pin& p) {
  const data_set d = make(p.kind, p.n, p.seed);
  const int n = p.n;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> brk(n, nan), pp(4 * n, nan), wk(7 * (n + 2), nan), swk(2 * n, nan);
  std::vector<int> iwk(n, -1);
  std::vector<evaluation> calls;
  recording = &calls;
  detail::set_gcv_observer(record);
  DC2SCV(n, d.x.data(), d.y.data(), 0, brk.data(), pp.data(), wk.data(), swk.data(), iwk.data());
  detail::set_gcv_observer(nullptr);
  recording = nullptr;
  ASSERT_EQ(N1RTY(0), 0);
  ASSERT_FALSE(calls.empty());

  bit_hash h;
  for (const evaluation& c : calls) {
    h.add(c.rho);
    h.add(c.score);
  }
  for (double v : brk) h.add(v);
  for (double v : pp) h.add(v);
  const double c2 = pp[1], c3 = pp[4 * (n / 2) + 2], c4 = pp[4 * (n - 2) + 3];
  const bool same = static_cast<int>(calls.size()) == p.evaluations && hex(calls.back().rho) == hex(p.rho) &&
                    hex(c2) == hex(p.c2_first) && hex(c3) == hex(p.c3_middle) && hex(c4) == hex(p.c4_last) &&
                    h.h == p.hash;
  // The row as it stands now, for a look at what moved.
  if (!same)
    std::printf("  {\"%s\", shape::%s, %d, %llu, %d, %s, %s, %s, %s, 0x%016llxull},\n", p.name,
                p.kind == shape::noisy       ? "noisy"
                : p.kind == shape::clustered ? "clustered"
                : p.kind == shape::cubic     ? "cubic"
                : p.kind == shape::shuffled  ? "shuffled"
                                             : "pure_noise",
                p.n, static_cast<unsigned long long>(p.seed), static_cast<int>(calls.size()),
                hex(calls.back().rho).c_str(), hex(c2).c_str(), hex(c3).c_str(), hex(c4).c_str(),
                static_cast<unsigned long long>(h.h));
  EXPECT_EQ(static_cast<int>(calls.size()), p.evaluations);
  EXPECT_EQ(hex(calls.back().rho), hex(p.rho));
  EXPECT_EQ(hex(c2), hex(p.c2_first));
  EXPECT_EQ(hex(c3), hex(p.c3_middle));
  EXPECT_EQ(hex(c4), hex(p.c4_last));
  EXPECT_EQ(h.h, p.hash);
}

struct score_pin {
  const char* name;
  shape kind;
  int n;
  std::uint64_t seed;
  double rho;
  double score;
  std::uint64_t hash;  // score, d, e, U(0..N+1), V(1..N)
};

const score_pin score_pins[] = {
#include "cv_spline_pinned_scores.inc"
};

TEST_F(PinnedSmoothingSplineTest, SingleScoresKeepEveryBit) {
  for (const score_pin& p : score_pins) {
    SCOPED_TRACE(std::string(p.name) + " rho " + hex(p.rho));
    data_set d = make(p.kind, p.n, p.seed);
    const int n = p.n;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> pp(4 * n, nan), wk(7 * (n + 2), nan), swk(2 * n, nan);
    for (int i = 0; i < n; ++i) {
      pp[4 * i] = d.y[i];
      swk[n + i] = 1.0;
    }
    double havg = 0.0, wscale = 0.0, dd = 0.0, ee = 0.0;
    DC3SCV(n, d.x.data(), pp.data(), wk.data(), swk.data(), havg, wscale);
    ASSERT_EQ(N1RTY(0), 0);
    const double score = gcv_score(n, p.rho, pp.data(), wk.data(), swk.data(), dd, ee);
    bit_hash h;
    h.add(score);
    h.add(dd);
    h.add(ee);
    const double* u = wk.data() + 5 * (n + 2);
    const double* v = wk.data() + 6 * (n + 2);
    for (int i = 0; i <= n + 1; ++i) h.add(u[i]);
    for (int i = 1; i <= n; ++i) h.add(v[i]);
    if (hex(score) != hex(p.score) || h.h != p.hash)
      std::printf("  {\"%s\", shape::%s, %d, %llu, %s, %s, 0x%016llxull},\n", p.name,
                  p.kind == shape::noisy ? "noisy" : "clustered", p.n,
                  static_cast<unsigned long long>(p.seed), hex(p.rho).c_str(), hex(score).c_str(),
                  static_cast<unsigned long long>(h.h));
    EXPECT_EQ(hex(score), hex(p.score));
    EXPECT_EQ(h.h, p.hash);
  }
}

}  // namespace
}  // namespace splinelib
