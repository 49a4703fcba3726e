// Sort with permutation: ascending order, a permutation consistent with it,
// and the exact order in which equal values are left. The expected tie
// permutations come from a label-by-label transcription of the quicksort
// run offline, checked by hand on the five-element case.
#include "splinelib/sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "splinelib/errors.hpp"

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
