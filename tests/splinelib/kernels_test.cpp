// Vector kernels: the start-index rule of negative and zero strides, the
// element order of the sums, the edge rules of each kernel, the exactness of
// the double-double product, and the machine constants. Exact products were
// computed offline with rational arithmetic (Python fractions). The fused
// form of the exact product is held against Dekker's steps on random and
// edge-case pairs.
#include "splinelib/kernels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"
#include "splinelib/kernel_bodies.hpp"

namespace splinelib {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(VectorCopy, StridesFollowTheStartIndexRule) {
  struct row {
    const char* name;
    int n, incx, incy;
    std::vector<double> y;
  };
  const std::vector<double> x = {1, 2, 3, 4, 5, 6};
  const row rows[] = {
      {"reverse", 3, -1, 1, {3, 2, 1, 0, 0, 0}},
      {"reverse into", 3, 1, -1, {3, 2, 1, 0, 0, 0}},
      {"both reversed", 3, -1, -1, {1, 2, 3, 0, 0, 0}},
      {"every second, reversed", 3, 2, -2, {5, 0, 3, 0, 1, 0}},
      {"same element", 3, 0, 1, {1, 1, 1, 0, 0, 0}},
      {"far end of a negative stride", 2, -3, 1, {4, 1, 0, 0, 0, 0}},
      {"empty", 0, 1, 1, {0, 0, 0, 0, 0, 0}},
      {"negative count", -2, 1, 1, {0, 0, 0, 0, 0, 0}},
  };
  for (const row& r : rows) {
    std::vector<double> y(6, 0.0);
    vector_copy(r.n, x.data(), r.incx, y.data(), r.incy);
    EXPECT_EQ(y, r.y) << r.name;
  }
  std::vector<int> ix = {7, 8, 9}, iy(3, 0);
  vector_copy(3, ix.data(), -1, iy.data(), 1);
  EXPECT_EQ(iy, (std::vector<int>{9, 8, 7}));
}

TEST(VectorFillAndScale, VisitNElementsWithAPositiveStride) {
  std::vector<double> x = {1, 2, 3, 4, 5};
  vector_fill(3, 7.0, x.data(), 2);
  EXPECT_EQ(x, (std::vector<double>{7, 2, 7, 4, 7}));
  vector_fill(0, 9.0, x.data(), 1);
  EXPECT_EQ(x, (std::vector<double>{7, 2, 7, 4, 7}));

  vector_scale(2, -2.0, x.data(), 3);
  EXPECT_EQ(x, (std::vector<double>{-14, 2, 7, -8, 7}));
  // No shortcut for a = 0 or 1: the products are formed.
  std::vector<double> special = {kInf, kNaN, 3};
  vector_scale(3, 0.0, special.data(), 1);
  EXPECT_TRUE(std::isnan(special[0]));
  EXPECT_TRUE(std::isnan(special[1]));
  EXPECT_EQ(special[2], 0.0);
}

TEST(DotProduct, AddsInElementOrderFromTheStartIndex) {
  // 1 + 1e16 rounds back to 1e16, so the order of the additions shows.
  const std::vector<double> x = {1.0, 1e16, -1e16};
  const std::vector<double> ones = {1, 1, 1};
  EXPECT_EQ(dot_product(3, x.data(), 1, ones.data(), 1), 0.0);
  EXPECT_EQ(dot_product(3, x.data(), -1, ones.data(), 1), 1.0);
  EXPECT_EQ(dot_product(3, ones.data(), 1, x.data(), -1), 1.0);
  EXPECT_EQ(dot_product(0, x.data(), 1, ones.data(), 1), 0.0);
  const std::vector<double> y = {2, 3};
  EXPECT_EQ(dot_product(3, y.data(), 0, y.data() + 1, 0), 18.0);
  // Unrolling must not change the order: a long unit-stride sum whose
  // result depends on it.
  std::vector<double> big(23, 1.0), w(23, 1.0);
  big[0] = 1e16;
  big[22] = -1e16;
  EXPECT_EQ(dot_product(23, big.data(), 1, w.data(), 1), 0.0);
}

TEST(AddScaledVector, ZeroFactorLeavesYUntouchedEvenForNonFiniteX) {
  const std::vector<double> x = {kInf, kNaN, -kInf};
  std::vector<double> y = {1, 2, 3};
  add_scaled_vector(3, 0.0, x.data(), 1, y.data(), 1);
  EXPECT_EQ(y, (std::vector<double>{1, 2, 3}));
  add_scaled_vector(0, 2.0, x.data(), 1, y.data(), 1);
  EXPECT_EQ(y, (std::vector<double>{1, 2, 3}));

  const std::vector<double> u = {1, 10, 100};
  add_scaled_vector(3, 2.0, u.data(), -1, y.data(), 1);
  EXPECT_EQ(y, (std::vector<double>{201, 22, 5}));
  // y with stride 0 collects every term.
  double sum = 0.5;
  add_scaled_vector(3, 1.0, u.data(), 1, &sum, 0);
  EXPECT_EQ(sum, 111.5);
}

TEST(AbsSum, SumsMagnitudesWithAStride) {
  const std::vector<double> x = {-1, 100, 2, 100, -3};
  EXPECT_EQ(abs_sum(3, x.data(), 2), 6.0);
  EXPECT_EQ(abs_sum(5, x.data(), 1), 206.0);
  EXPECT_EQ(abs_sum(0, x.data(), 1), 0.0);
}

TEST(MaxAbsIndex, FirstOfEqualMagnitudesWins) {
  const std::vector<double> x = {1, -3, 3};
  EXPECT_EQ(max_abs_index(3, x.data(), 1), 2);
  const std::vector<double> strided = {1, 100, -2, 100, 2, 100, -5};
  EXPECT_EQ(max_abs_index(3, strided.data(), 2), 2);  // elements 1, -2, 2
  EXPECT_EQ(max_abs_index(4, strided.data(), 2), 4);
  EXPECT_EQ(max_abs_index(0, x.data(), 1), 0);
  EXPECT_EQ(max_abs_index(-1, x.data(), 1), 0);
  EXPECT_EQ(max_abs_index(1, nullptr, 1), 1);  // x is not read
}

// ------------------------------------------------------- double-double

TEST(ExtendedDotProduct, KeepsWhatPlainSummationLoses) {
  const std::vector<double> x = {1e16, 1.0, -1e16};
  const std::vector<double> ones = {1, 1, 1};
  EXPECT_EQ(dot_product(3, x.data(), 1, ones.data(), 1), 0.0);
  EXPECT_EQ(extended_dot_product(3, 0.0, x.data(), 1, ones.data(), 1), 1.0);
  EXPECT_EQ(extended_dot_product(3, 0.0, x.data(), -1, ones.data(), 1), 1.0);
  EXPECT_EQ(extended_dot_product(3, 0.25, x.data(), 1, ones.data(), 1), 1.25);
  // The accumulated value enters exactly: 1e16 + 1 - 1e16 with acc = 1e16.
  const std::vector<double> y = {1.0, -1e16};
  EXPECT_EQ(extended_dot_product(2, 1e16, y.data(), 1, ones.data(), 1), 1.0);
  EXPECT_EQ(extended_dot_product(0, 0.5, x.data(), 1, ones.data(), 1), 0.5);
  // Each call starts from a fresh accumulator.
  EXPECT_EQ(extended_dot_product(1, 0.0, x.data() + 1, 1, ones.data(), 1), 1.0);
}

TEST(DoubleDouble, ProductOfExtremeFactorsIsExact) {
  struct row {
    const char* name;
    double a, b, hi, lo;
  };
  // hi + lo is the exact product, hi its nearest double.
  const row rows[] = {
      {"huge x tiny", 0x1.123456789abcdp+1000, 0x1.fedcba9876543p-1010, 0x1.1198588df4473p-9,
       0x1.476595fab5e9cp-64},
      {"huge x moderate", 0x1.23456789abcdfp+1020, 0x1.3333333333333p-40, 0x1.5d867c3ece2a5p+980,
       -0x1.c378607bca4c0p+922},
      {"tiny x moderate", 0x1.5555555555555p-1000, 0x1.3333333333333p+40, 0x1.9999999999999p-960,
       -0x1.1111111111110p-1016},
      {"moderate x moderate", 0x1.fffffffffffffp+0, 0x1.fffffffffffffp+0, 0x1.ffffffffffffep+1, 0x1p-104},
      {"tiny x huge", -0x1.0000000000001p-1020, 0x1.fffffffffffffp+1010, -0x1p-9, -0x1.ffffffffffffep-63},
  };
  for (const row& r : rows) {
    dd_accumulator acc;
    dd_accumulate_product(r.a, r.b, acc);
    EXPECT_EQ(bits(acc.hi), bits(r.hi)) << r.name << std::hexfloat << " hi " << acc.hi;
    EXPECT_EQ(bits(acc.lo), bits(r.lo)) << r.name << std::hexfloat << " lo " << acc.lo;
    double value = 0.0;
    dd_value(acc, value);
    EXPECT_EQ(value, r.hi) << r.name;
  }
  dd_accumulator zero;
  dd_accumulate_product(0.0, 0x1p-1074, zero);
  EXPECT_EQ(zero.hi, 0.0);
  EXPECT_EQ(zero.lo, 0.0);
}

TEST(DoubleDouble, FusedProductGivesDekkersAccumulationBitForBit) {
  // Pairs around every boundary of the fused range (factors near the
  // scaling thresholds, products near 2^-960 and 2^1000, underflow and
  // overflow), exact and inexact products, zeros of both signs and
  // infinities, added to accumulators of several sizes.
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  const auto signed_value = [&](double m, int e) { return (rng() % 2 ? -1.0 : 1.0) * std::ldexp(m, e); };
  const auto random_significand = [&] { return std::bit_cast<double>((rng() >> 12) | 0x3FF0000000000000); };
  const auto near = [&](double x) {
    for (int k = static_cast<int>(rng() % 4); k > 0; --k) x = std::nextafter(x, rng() % 2 ? 0.0 : kInf);
    return rng() % 2 ? -x : x;
  };
  const double edges[] = {1.3390779e+300, 4.0092665e-292, 0x1p-960, 0x1p1000, 0x1p-1022,
                          0x1p-1074,      DBL_MAX,        1.0,      0.0,      kInf};
  const double accumulators[] = {0.0, 1.0, -0x1.8p-30, 0x1.23456789abcdep+40, 1e300, -1e-300};

  for (int trial = 0; trial < 400000; ++trial) {
    double a = 0.0;
    double b = 0.0;
    switch (trial % 5) {
      case 0:  // anywhere in the range
        a = signed_value(random_significand(), static_cast<int>(rng() % 2100) - 1075);
        b = signed_value(random_significand(), static_cast<int>(rng() % 2100) - 1075);
        break;
      case 1: {  // a product aimed at an edge of the fused range or of the doubles
        const double target = edges[2 + rng() % 4];
        a = signed_value(random_significand(), static_cast<int>(rng() % 1900) - 950);
        b = near(target / std::fabs(a)) * (rng() % 2 ? 1.0 : random_significand());
        break;
      }
      case 2:  // a factor at a scaling threshold
        a = near(edges[rng() % 2]);
        b = signed_value(random_significand(), static_cast<int>(rng() % 2100) - 1075);
        break;
      case 3:  // short significands: exact products
        a = signed_value(static_cast<double>(rng() % 4096 + 1), static_cast<int>(rng() % 200) - 100);
        b = signed_value(static_cast<double>(rng() % 4096 + 1), static_cast<int>(rng() % 200) - 100);
        break;
      default:  // special values against ordinary ones
        a = near(edges[rng() % 10]);
        b = rng() % 2 ? near(edges[rng() % 10]) : signed_value(random_significand(), 0);
        break;
    }
    const double start = accumulators[trial % 6];
    dd_accumulator dekker;
    dd_accumulator fused;
    detail::dd_accumulate(start, dekker);
    detail::dd_accumulate(start, fused);
    detail::dd_accumulate_product<false>(a, b, dekker);
    detail::dd_accumulate_product<true>(a, b, fused);
    ASSERT_EQ(bits(fused.hi), bits(dekker.hi)) << std::hexfloat << a << " * " << b << " from " << start;
    ASSERT_EQ(bits(fused.lo), bits(dekker.lo)) << std::hexfloat << a << " * " << b << " from " << start;
  }
}

TEST(DoubleDouble, InlinedProductAndAccumulationAreThePublicOnes) {
  // Without NaNs the inlined bodies and the public kernels agree bit for
  // bit, whatever the compiler made of either.
  std::mt19937_64 rng(99);
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<double> x(9), y(9);
    for (double& v : x)
      v = std::ldexp(std::bit_cast<double>((rng() >> 12) | 0x3FF0000000000000),
                     static_cast<int>(rng() % 120) - 60);
    for (double& v : y)
      v = (rng() % 2 ? -1.0 : 1.0) * std::ldexp(std::bit_cast<double>((rng() >> 12) | 0x3FF0000000000000),
                                                static_cast<int>(rng() % 120) - 60);
    if (trial % 7 == 0) x[rng() % 9] = rng() % 2 ? kInf : 0x1p1020;
    const int n = static_cast<int>(rng() % 10);
    const int incx = trial % 3 == 0 ? -1 : 1;
    const double acc = std::ldexp(1.0, static_cast<int>(rng() % 40) - 20);
    const double expected = extended_dot_product(n, acc, x.data(), incx, y.data(), 1);
    EXPECT_EQ(bits(detail::extended_dot_product<false>(n, acc, x.data(), incx, y.data(), 1)), bits(expected));
    EXPECT_EQ(bits(detail::extended_dot_product<true>(n, acc, x.data(), incx, y.data(), 1)), bits(expected));
  }
}

TEST(DoubleDouble, AccumulateKeepsTheLowPartSeparate) {
  dd_accumulator acc;
  dd_accumulate(1.0, acc);
  dd_accumulate(0x1p-60, acc);
  EXPECT_EQ(acc.hi, 1.0);
  EXPECT_EQ(acc.lo, 0x1p-60);
  dd_accumulate(-1.0, acc);
  EXPECT_EQ(acc.hi, 0x1p-60);
  EXPECT_EQ(acc.lo, 0.0);
}

// ---------------------------------------------------- machine constants

TEST(Dmach, TableOfDoubleConstants) {
  EXPECT_EQ(DMACH(1), std::numeric_limits<double>::min());
  EXPECT_EQ(DMACH(2), std::numeric_limits<double>::max());
  EXPECT_EQ(DMACH(3), std::numeric_limits<double>::epsilon() / 2);
  EXPECT_EQ(DMACH(4), std::numeric_limits<double>::epsilon());
  // log10(2) = 0.30102999566398119521... rounded to double.
  EXPECT_EQ(DMACH(5), 0.301029995663981195213738894724493026768189881462108541310);
  EXPECT_EQ(bits(DMACH(6)), std::uint64_t{0x7FF8000000000000});
  EXPECT_EQ(DMACH(7), kInf);
  EXPECT_EQ(DMACH(8), -kInf);
}

struct stopped {};

TEST(Dmach, ArgumentOutOfRangeIsATerminalError) {
  detail::reset_error_state();
  std::string out;
  detail::set_error_output([&out](std::string_view text) { out += text; });
  set_stop_handler([] { throw stopped{}; });
  EXPECT_THROW(DMACH(9), stopped);
  set_stop_handler(nullptr);
  detail::set_error_output(nullptr);
  detail::reset_error_state();
  EXPECT_EQ(out,
            "\n"
            " *** TERMINAL ERROR 5 from DMACH.  The argument must be between 1 and 8\n"
            " ***          inclusive. N = 9\n");
}

// The real stop: the default output (std::cout, pointed at standard error
// in the child so the death test can compare it) and exit status 1.
void dmach_zero() {
  detail::reset_error_state();
  set_stop_handler(nullptr);
  detail::set_error_output(nullptr);
  std::cout.rdbuf(std::cerr.rdbuf());
  DMACH(0);
  std::cout << "not reached\n";
}

TEST(DmachDeathTest, ArgumentZeroPrintsTheMessageAndExitsWithStatusOne) {
  EXPECT_EXIT(
      dmach_zero(), ::testing::ExitedWithCode(1),
      ::testing::Eq(std::string("\n"
                                " *** TERMINAL ERROR 5 from DMACH.  The argument must be between 1 and 8\n"
                                " ***          inclusive. N = 0\n")));
}

}  // namespace
}  // namespace splinelib
