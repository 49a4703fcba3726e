// Sort with permutation: ascending order, a permutation consistent with it,
// and the exact order in which equal values are left. The expected tie
// permutations come from a label-by-label transcription of the quicksort
// run offline, checked by hand on the five-element case. The faster ways
// taken for distinct values are checked against the quicksort itself on
// many random vectors, with and without ties, NaNs and signed zeros.
#include "splinelib/sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"
#include "splinelib/sort_detail.hpp"

namespace splinelib {
namespace {

struct sorted_result {
  std::vector<double> rb;
  std::vector<int> iperm;
};

sorted_result sort_numbered(const std::vector<double>& ra) {
  const int n = static_cast<int>(ra.size());
  sorted_result r{std::vector<double>(ra.size()), std::vector<int>(ra.size())};
  std::iota(r.iperm.begin(), r.iperm.end(), 1);
  DSVRGP(n, ra.data(), r.rb.data(), r.iperm.data());
  return r;
}

// RB ascending, IPERM a permutation of 1..N with RB(j) = RA(IPERM(j)).
void expect_consistent(const std::vector<double>& ra, const sorted_result& r) {
  EXPECT_TRUE(std::is_sorted(r.rb.begin(), r.rb.end()));
  std::vector<int> seen = r.iperm;
  std::sort(seen.begin(), seen.end());
  std::vector<int> identity(ra.size());
  std::iota(identity.begin(), identity.end(), 1);
  EXPECT_EQ(seen, identity);
  for (std::size_t j = 0; j < ra.size(); ++j) EXPECT_EQ(r.rb[j], ra[r.iperm[j] - 1]) << "position " << j + 1;
}

TEST(Dsvrgp, SingleElementIsCopiedAndThePermutationLeftAlone) {
  const double ra[] = {3.5};
  double rb[] = {0.0};
  int iperm[] = {42};
  DSVRGP(1, ra, rb, iperm);
  EXPECT_EQ(rb[0], 3.5);
  EXPECT_EQ(iperm[0], 42);
}

TEST(Dsvrgp, DescendingInputComesBackAscendingWithThePermutationReversed) {
  for (const int n : {2, 11, 12, 30, 257}) {
    std::vector<double> ra(n);
    for (int i = 0; i < n; ++i) ra[i] = n - i;
    const sorted_result r = sort_numbered(ra);
    std::vector<int> reversed(n);
    for (int j = 0; j < n; ++j) reversed[j] = n - j;
    EXPECT_EQ(r.iperm, reversed) << "N = " << n;
    expect_consistent(ra, r);
  }
}

TEST(Dsvrgp, EqualValuesAreLeftInTheOrderOfTheQuicksort) {
  struct row {
    const char* name;
    std::vector<double> ra;
    std::vector<int> iperm;
  };
  const row rows[] = {
      // Segments starting at element 1 are partitioned down to single
      // elements; this one was traced by hand.
      {"five, partition only", {2, 1, 2, 1, 2}, {2, 4, 3, 1, 5}},
      {"all equal", std::vector<double>(15, 1.0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"three values in runs",
       {3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2},
       {5, 2, 20, 17, 11, 8, 14, 18, 15, 12, 9, 21, 6, 3, 10, 13, 7, 16, 4, 19, 1}},
      // Long enough that segments not at element 1 are finished by
      // insertion as well.
      {"pairs and runs",
       {5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 5, 4, 3, 2, 1, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1},
       {10, 16, 15, 25, 9, 17, 7, 8, 24, 14, 5, 13, 6, 18, 23, 12, 3, 19, 22, 4, 2, 20, 21, 11, 1}},
      // A segment of 11 elements after the first partition: finished by
      // insertion, not partitioned again.
      {"thirteen", {0, 0, 2, 3, 1, 1, 1, 1, 2, 1, 1, 1, 0}, {1, 2, 13, 6, 7, 8, 10, 11, 12, 5, 3, 9, 4}},
      // A partition into parts of equal size: the right one is stacked.
      {"equal parts",
       {1, 2, 0, 1, 2, 2, 1, 2, 2, 2, 0, 0, 0, 0, 2, 1, 0, 1, 1, 2, 0, 2, 0, 0},
       {24, 23, 3, 21, 12, 17, 14, 13, 11, 18, 16, 19, 1, 4, 7, 9, 15, 6, 5, 20, 8, 22, 2, 10}},
      {"forty values from 0..3",
       {3, 3, 3, 1, 1, 3, 1, 0, 3, 2, 1, 0, 0, 3, 3, 1, 0, 0, 0, 0,
        1, 1, 0, 3, 2, 3, 1, 1, 2, 3, 0, 0, 3, 2, 3, 0, 2, 2, 1, 2},
       {17, 32, 23, 12, 18, 20, 19, 8,  36, 13, 31, 5,  11, 4,  39, 16, 27, 7, 21, 22,
        28, 40, 37, 38, 10, 25, 29, 34, 26, 24, 30, 15, 14, 33, 35, 9,  6,  3, 2,  1}},
  };
  for (const row& r : rows) {
    const sorted_result s = sort_numbered(r.ra);
    EXPECT_EQ(s.iperm, r.iperm) << r.name;
    expect_consistent(r.ra, s);
  }
}

TEST(Dsvrgp, LargeScrambledInputIsSortedConsistently) {
  // A fixed linear congruential sequence with many repeats.
  std::vector<double> ra(20000);
  std::uint32_t state = 12345;
  for (double& v : ra) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<double>(state >> 20) * 0.5 - 1000.0;
  }
  const sorted_result r = sort_numbered(ra);
  expect_consistent(ra, r);
}

TEST(Dsvrgp, InputIsNotChanged) {
  const std::vector<double> ra = {4, 2, 9, 1, 7, 3, 8, 6, 5, 0, 11, 10, 12, 13};
  const std::vector<double> copy = ra;
  sort_numbered(ra);
  EXPECT_EQ(ra, copy);
}

TEST(Dsvrgp, SortsInPlaceWhenRaAndRbAreTheSameArray) {
  const std::vector<double> ra = {3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2};
  std::vector<double> v = ra;
  std::vector<int> iperm(v.size());
  std::iota(iperm.begin(), iperm.end(), 1);
  DSVRGP(static_cast<int>(v.size()), v.data(), v.data(), iperm.data());
  EXPECT_EQ(iperm, sort_numbered(ra).iperm);
  expect_consistent(ra, sorted_result{v, iperm});
}

TEST(Dsvrgp, NotANumberNeverTakesTheSortOutsideTheVector) {
  // A NaN orders nothing, so the result is not sorted; the values must
  // still be a permutation of the input (run under the sanitizers).
  const double nan = std::nan("");
  std::vector<double> ra;
  for (int i = 0; i < 60; ++i) ra.push_back(i % 7 == 3 ? nan : static_cast<double>((i * 37) % 11));
  const sorted_result r = sort_numbered(ra);
  std::vector<int> seen = r.iperm;
  std::sort(seen.begin(), seen.end());
  for (int j = 0; j < 60; ++j) {
    EXPECT_EQ(seen[j], j + 1);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.rb[j]), std::bit_cast<std::uint64_t>(ra[r.iperm[j] - 1]));
  }
}

// ------------------------------------------- fast paths against the quicksort

// Random vectors of the kinds that decide which way DSVRGP goes.
std::vector<double> random_values(std::mt19937_64& rng, int n, int kind) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> v(n);
  const auto any_double = [&] {
    // Any exponent from the subnormals to the largest, either sign.
    const double m = std::ldexp(1.0 + unit(rng), static_cast<int>(rng() % 2098) - 1075);
    return rng() % 2 ? -m : m;
  };
  switch (kind) {
    case 0:  // distinct, shuffled: the radix sort
      for (int i = 0; i < n; ++i) v[i] = i + 0.5 * unit(rng);
      std::shuffle(v.begin(), v.end(), rng);
      break;
    case 1:  // any magnitude and sign, infinities, subnormals
      for (double& x : v) x = any_double();
      if (n > 2) {
        v[rng() % n] = std::numeric_limits<double>::infinity();
        v[rng() % n] = -std::numeric_limits<double>::infinity();
        v[rng() % n] = 0x1p-1074;
      }
      break;
    case 2:  // one repeated value somewhere
      for (int i = 0; i < n; ++i) v[i] = i - n / 2 + 0.25 * unit(rng);
      std::shuffle(v.begin(), v.end(), rng);
      if (n > 1) v[rng() % n] = v[rng() % n];
      break;
    case 3:  // many ties
      for (double& x : v) x = static_cast<double>(rng() % 9) - 4.0;
      break;
    case 4:  // a NaN among distinct values
      for (int i = 0; i < n; ++i) v[i] = i + 0.5 * unit(rng);
      std::shuffle(v.begin(), v.end(), rng);
      v[rng() % n] = std::nan("");
      break;
    case 5:  // -0.0 and 0.0, equal though their bits differ
      for (int i = 0; i < n; ++i) v[i] = i - n / 2;
      std::shuffle(v.begin(), v.end(), rng);
      for (double& x : v) {
        if (x == 0.0) x = -0.0;
      }
      v[rng() % n] = 0.0;
      break;
    case 6:  // one zero of either sign among distinct values
      for (int i = 0; i < n; ++i) v[i] = i - n / 2;
      std::shuffle(v.begin(), v.end(), rng);
      for (double& x : v) {
        if (x == 0.0 && rng() % 2) x = -0.0;
      }
      break;
    case 7:  // increasing, decreasing, increasing but for one exchange
    default: {
      for (int i = 0; i < n; ++i) v[i] = 0.5 * i + 0.25 * unit(rng);
      const int shape = static_cast<int>(rng() % 3);
      if (shape == 1) std::reverse(v.begin(), v.end());
      if (shape == 2 && n > 1) std::swap(v[rng() % n], v[rng() % n]);
      break;
    }
  }
  return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

TEST(Dsvrgp, GivesTheQuicksortsResultBitForBitOnRandomVectors) {
  std::mt19937_64 rng(7);
  const int sizes[] = {1,   2,   3,   11,  12,  13,  63,   64,   100,  127,  128,
                       129, 130, 200, 255, 256, 257, 1000, 1023, 4097, 20000};
  for (const int n : sizes) {
    for (int kind = 0; kind <= 7; ++kind) {
      for (int rep = 0; rep < (n <= 1000 ? 12 : 2); ++rep) {
        const std::vector<double> ra = random_values(rng, n, kind);
        // Permutations that do not start as 1..N are carried as well.
        std::vector<int> start(n);
        for (int& p : start) p = static_cast<int>(rng() % 2000) - 1000;
        if (rep % 2 == 0) std::iota(start.begin(), start.end(), 1);

        std::vector<double> expected = ra;
        std::vector<int> expected_perm = start;
        detail::exact_quicksort(n, expected.data(), expected_perm.data());

        std::vector<double> rb(n, -1.0);
        std::vector<int> perm = start;
        if (rep % 3 == 1) {
          rb = ra;  // in place
          DSVRGP(n, rb.data(), rb.data(), perm.data());
        } else {
          DSVRGP(n, ra.data(), rb.data(), perm.data());
        }
        ASSERT_TRUE(same_bits(rb, expected)) << "N " << n << ", kind " << kind << ", rep " << rep;
        ASSERT_EQ(perm, expected_perm) << "N " << n << ", kind " << kind << ", rep " << rep;
      }
    }
  }
}

// Whether the values are free of NaNs and pairwise unequal (-0.0 == 0.0).
bool distinct_numbers(std::vector<double> v) {
  if (std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); })) return false;
  std::sort(v.begin(), v.end());
  return std::adjacent_find(v.begin(), v.end(), [](double a, double b) { return a == b; }) == v.end();
}

TEST(Dsvrgp, RadixSortTakesDistinctValuesAndGivesBackTiesAndNaNsUntouched) {
  std::mt19937_64 rng(11);
  int taken_count = 0;
  int refused_count = 0;
  for (int kind = 0; kind <= 7; ++kind) {
    for (const int n : {2, 3, 128, 3000}) {
      for (int rep = 0; rep < 4; ++rep) {
        const std::vector<double> ra = random_values(rng, n, kind);
        std::vector<double> rb = ra;
        std::vector<int> perm(n);
        std::iota(perm.begin(), perm.end(), 1);
        const std::vector<int> start = perm;
        const bool taken = detail::sort_distinct(n, rb.data(), perm.data());
        ASSERT_EQ(taken, distinct_numbers(ra)) << "kind " << kind << ", N " << n;
        if (taken) {
          expect_consistent(ra, sorted_result{rb, perm});
          EXPECT_TRUE(std::adjacent_find(rb.begin(), rb.end(), std::greater_equal<>()) == rb.end());
          ++taken_count;
        } else {
          EXPECT_TRUE(same_bits(rb, ra)) << "kind " << kind << ", N " << n;
          EXPECT_EQ(perm, start) << "kind " << kind << ", N " << n;
          ++refused_count;
        }
      }
    }
  }
  // Both outcomes were seen often.
  EXPECT_GT(taken_count, 30);
  EXPECT_GT(refused_count, 30);
}

TEST(Dsvrgp, ValuesOfEveryMagnitudeComeBackInNumericOrder) {
  // The integer image of the values must order as they do across signs,
  // binades and the subnormals; compared with std::sort on the values.
  std::mt19937_64 rng(3);
  std::vector<double> ra = random_values(rng, 5000, 1);
  ra.push_back(-0.0);
  ra.push_back(std::numeric_limits<double>::max());
  ra.push_back(-std::numeric_limits<double>::max());
  ra.push_back(-0x1p-1074);
  std::shuffle(ra.begin(), ra.end(), rng);
  std::vector<double> sorted = ra;
  std::sort(sorted.begin(), sorted.end());
  const sorted_result r = sort_numbered(ra);
  EXPECT_TRUE(same_bits(r.rb, sorted));
  expect_consistent(ra, r);
}

struct stopped {};

TEST(Dsvrgp, LengthBelowOneIsATerminalErrorAndSortsNothing) {
  for (const int n : {0, -3}) {
    detail::reset_error_state();
    std::string out;
    detail::set_error_output([&out](std::string_view text) { out += text; });
    set_stop_handler([] { throw stopped{}; });
    const double ra[] = {2.0, 1.0};
    double rb[] = {0.0, 0.0};
    int iperm[] = {1, 2};
    EXPECT_THROW(DSVRGP(n, ra, rb, iperm), stopped);
    set_stop_handler(nullptr);
    detail::set_error_output(nullptr);
    detail::reset_error_state();
    EXPECT_EQ(rb[0], 0.0);
    EXPECT_EQ(iperm[0], 1);
    EXPECT_EQ(iperm[1], 2);
    EXPECT_EQ(out,
              "\n"
              " *** TERMINAL ERROR 1 from DSVRGP.  The length of vectors RA, RB and IPERM\n"
              " ***          must be greater than or equal to one.  On input the length, N, \n"
              " ***          is given as " +
                  std::to_string(n) + ".\n");
  }
}

}  // namespace
}  // namespace splinelib
