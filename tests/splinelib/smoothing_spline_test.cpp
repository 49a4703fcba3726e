// Cross-validated smoothing spline: the parameter search replayed with exact
// scores, the spline kept compared with an exact dense solution for its
// parameter, the two early exits, independence of the order of the data, the
// errors, and close abscissae. References: reference/cv_spline_reference.py
// (exact rational arithmetic), reference/error_layout.py (message layout).
#include "splinelib/smoothing_spline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "library_run.hpp"
#include "splinelib/score_lanes_detail.hpp"
#include "splinelib/smoothing_spline_detail.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;

struct cv_case {
  std::vector<double> x, y;
  std::vector<double> first_calls;  // rho, score, rho, score, ...
  double rho;                       // parameter of the spline kept
  int evaluations;
  std::vector<double> ppcoef;   // 4 x N, column-major, for rho
  std::vector<double> dppcoef;  // its derivative with respect to rho
};

#include "cv_spline_large_reference.inc"
#include "cv_spline_reference.inc"

struct evaluation {
  detail::gcv_step step;
  double rho, score;
};

std::vector<evaluation>* recording = nullptr;
void record(detail::gcv_step step, double rho, double score) { recording->push_back({step, rho, score}); }

struct fit_result {
  std::vector<double> brk, pp;
  std::vector<evaluation> calls;
};

std::string hex(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

class SmoothingSplineTest : public LibraryTest {
 protected:
  fit_result fit(const std::vector<double>& x, const std::vector<double>& y) {
    const int n = static_cast<int>(x.size());
    fit_result r;
    // Work arrays start as not-a-number: a value read before it is set
    // would show in the results.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    r.brk.assign(n, nan);
    r.pp.assign(4 * n, nan);
    std::vector<double> wk(7 * (n + 2), nan), swk(2 * n, nan);
    std::vector<int> iwk(n, -1);
    recording = &r.calls;
    detail::set_gcv_observer(record);
    DC2SCV(n, x.data(), y.data(), 0, r.brk.data(), r.pp.data(), wk.data(), swk.data(), iwk.data());
    detail::set_gcv_observer(nullptr);
    recording = nullptr;
    return r;
  }
};

// Data on a straight line at equally spaced integers: every slope
// difference is 0, so every score is 0, the golden section always keeps its
// upper part (S1 < S2 never holds), and the line comes back exactly.
TEST_F(SmoothingSplineTest, StraightLineIsReproducedAndEveryScoreIsZero) {
  std::vector<double> x, y;
  for (int i = 1; i <= 10; ++i) {
    x.push_back(i);
    y.push_back(2.0 * i + 1.0);
  }
  const fit_result r = fit(x, y);

  ASSERT_EQ(r.calls.size(), line_search_rho.size());
  for (std::size_t k = 0; k < r.calls.size(); ++k) {
    EXPECT_EQ(r.calls[k].rho, line_search_rho[k]) << "evaluation " << k << ": " << hex(r.calls[k].rho);
    EXPECT_EQ(r.calls[k].score, 0.0) << "evaluation " << k;
  }
  EXPECT_EQ(r.calls[0].step, detail::gcv_step::bracket);
  EXPECT_EQ(r.calls[1].step, detail::gcv_step::bracket);
  EXPECT_EQ(r.calls[2].step, detail::gcv_step::double_up);
  EXPECT_EQ(r.calls[3].step, detail::gcv_step::golden_open);
  EXPECT_EQ(r.calls[4].step, detail::gcv_step::golden_open);
  for (std::size_t k = 5; k + 1 < r.calls.size(); ++k)
    EXPECT_EQ(r.calls[k].step, detail::gcv_step::golden_upper);
  EXPECT_EQ(r.calls.back().step, detail::gcv_step::final_midpoint);

  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(r.brk[i], x[i]);
    EXPECT_EQ(r.pp[4 * i], y[i]) << "value at " << x[i];
  }
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(r.pp[4 * i + 1], 2.0) << "slope on interval " << i + 1;
    EXPECT_EQ(r.pp[4 * i + 2], 0.0);
    EXPECT_EQ(r.pp[4 * i + 3], 0.0);
  }
  EXPECT_EQ(r.pp[4 * 9 + 1], 0.0);
  EXPECT_EQ(r.pp[4 * 9 + 2], 0.0);
  EXPECT_EQ(r.pp[4 * 9 + 3], 0.0);
}

void expect_search_and_spline(const fit_result& r, const cv_case& c, double rho_tol, double coef_tol) {
  const int n = static_cast<int>(c.x.size());
  // The search opens at rho = 2, then 1; its first steps take the same
  // parameters as the exact replay and meet its scores to rounding.
  ASSERT_GE(r.calls.size(), c.first_calls.size() / 2);
  for (std::size_t k = 0; k < c.first_calls.size() / 2; ++k) {
    EXPECT_EQ(r.calls[k].rho, c.first_calls[2 * k]) << "evaluation " << k;
    EXPECT_NEAR(r.calls[k].score, c.first_calls[2 * k + 1], 1e-12 * c.first_calls[2 * k + 1])
        << "evaluation " << k << " at rho " << r.calls[k].rho;
  }
  EXPECT_EQ(r.calls[0].rho, 2.0);
  EXPECT_EQ(r.calls[1].rho, 1.0);
  // Where the scores of the last golden-section points differ by less than
  // their rounding, the search may end a little away from the exact one.
  const double rho = r.calls.back().rho;
  EXPECT_NEAR(rho, c.rho, rho_tol * c.rho);
  EXPECT_EQ(static_cast<int>(r.calls.size()), c.evaluations);

  std::vector<double> sorted = c.x;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(r.brk, sorted);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) {
      const double want = c.ppcoef[4 * i + k] + (rho - c.rho) * c.dppcoef[4 * i + k];
      EXPECT_NEAR(r.pp[4 * i + k], want, coef_tol * (1.0 + std::fabs(want)))
          << "PPCOEF(" << k + 1 << ", " << i + 1 << ")";
    }
  }
  // The natural end and the last column, exactly.
  EXPECT_EQ(r.pp[2], 0.0);
  EXPECT_EQ(r.pp[4 * (n - 1) + 1], 0.0);
  EXPECT_EQ(r.pp[4 * (n - 1) + 2], 0.0);
  EXPECT_EQ(r.pp[4 * (n - 1) + 3], 0.0);
}

// Ten points in no order: the score falls while rho doubles, the golden
// section finds the minimum, and the spline kept is the exact smoothing
// spline for the rho it ends at.
TEST_F(SmoothingSplineTest, NoisyPointsMatchTheExactSmoothingSpline) {
  const fit_result r = fit(small_case.x, small_case.y);
  expect_search_and_spline(r, small_case, 1e-6, 1e-9);
  EXPECT_EQ(r.calls[2].step, detail::gcv_step::double_up);
}

// Spacings from 1e-6 to 1 near x = 1e4, in decreasing order: the score
// falls while rho halves; scores and spline still match the exact ones.
TEST_F(SmoothingSplineTest, ClusteredAbscissaeMatchTheExactSmoothingSpline) {
  const fit_result r = fit(clustered_case.x, clustered_case.y);
  expect_search_and_spline(r, clustered_case, 1e-6, 1e-9);
  EXPECT_EQ(r.calls[2].step, detail::gcv_step::halve);
}

// A score that keeps falling as rho halves ends the search when 1 + rho
// rounds to 1: the interpolating natural spline, the data kept exactly.
TEST_F(SmoothingSplineTest, FallingScoreEndsInTheInterpolatingSpline) {
  const fit_result r = fit(interpolating_case.x, interpolating_case.y);
  expect_search_and_spline(r, interpolating_case, 0.0, 1e-12);
  EXPECT_EQ(r.calls.back().step, detail::gcv_step::halve);
  for (std::size_t i = 0; i < r.brk.size(); ++i) {
    const auto at = std::find(interpolating_case.x.begin(), interpolating_case.x.end(), r.brk[i]);
    EXPECT_EQ(r.pp[4 * i], interpolating_case.y[at - interpolating_case.x.begin()]);
  }
}

// A score that keeps falling as rho doubles ends the search when 1 + rho
// rounds to rho: the least-squares straight line.
TEST_F(SmoothingSplineTest, FallingScoreEndsInTheLeastSquaresLine) {
  const fit_result r = fit(line_limit_case.x, line_limit_case.y);
  expect_search_and_spline(r, line_limit_case, 0.0, 1e-12);
  EXPECT_EQ(r.calls.back().step, detail::gcv_step::double_up);
  for (std::size_t i = 0; i < r.brk.size(); ++i) {
    EXPECT_EQ(r.pp[4 * i + 2], 0.0);
    EXPECT_EQ(r.pp[4 * i + 3], 0.0);
  }
}

// Increasing, decreasing and shuffled input give the same spline, bit for
// bit: the break points and ordinates are the same after the sort.
TEST_F(SmoothingSplineTest, OrderOfTheDataDoesNotMatter) {
  std::vector<int> order(small_case.x.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [](int a, int b) { return small_case.x[a] < small_case.x[b]; });
  std::vector<double> xi, yi;
  for (int i : order) {
    xi.push_back(small_case.x[i]);
    yi.push_back(small_case.y[i]);
  }
  const std::vector<double> xd(xi.rbegin(), xi.rend()), yd(yi.rbegin(), yi.rend());

  const fit_result shuffled = fit(small_case.x, small_case.y);
  const fit_result increasing = fit(xi, yi);
  const fit_result decreasing = fit(xd, yd);
  EXPECT_EQ(increasing.brk, xi);
  EXPECT_EQ(decreasing.brk, xi);
  EXPECT_EQ(increasing.pp, decreasing.pp);
  EXPECT_EQ(increasing.pp, shuffled.pp);
}

// Equal abscissae: found at once when the data are increasing up to them,
// otherwise after the sort, named by their positions in the caller's array.
TEST_F(SmoothingSplineTest, EqualAbscissaeAreFatalAndNamed) {
  struct row {
    std::vector<double> x;
    const char* printed;
  };
  const row rows[] = {
      {{1, 3, 2, 3},
       "\n"
       " *** FATAL    ERROR 2 from TEST.  Points in the data point abscissas array,\n"
       " ***          XDATA, must be distinct, but XDATA(2) = XDATA(4) = \n"
       " ***          3.000000000000000D+00.\n"},
      {{1, 2, 2, 3},
       "\n"
       " *** FATAL    ERROR 2 from TEST.  Points in the data point abscissas array,\n"
       " ***          XDATA, must be distinct, but XDATA(2) = XDATA(3) = \n"
       " ***          2.000000000000000D+00.\n"},
  };
  for (const row& c : rows) {
    const std::vector<double> y = {1, 2, 3, 4};
    std::vector<double> brk(4), pp(16), wk(7 * 6), swk(8);
    std::vector<int> iwk(4);
    const auto result = below_caller([&] {
      DC2SCV(4, c.x.data(), y.data(), 0, brk.data(), pp.data(), wk.data(), swk.data(), iwk.data());
    });
    EXPECT_EQ(result.type, kFatal);
    EXPECT_EQ(result.code, 2);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(output_, c.printed);
  }
}

// The program's capacity, 1500 points, with spacings from 2^-20 to 2 and
// noise on a smooth curve: heavy smoothing over abscissae this uneven is
// where a factorization of the assembled bands of Q'Q, and the classical
// recurrence for the band of the inverse, lose the score. The data come
// from the integer recurrence of the reference script.
TEST_F(SmoothingSplineTest, CapacityOfClusteredPointsMatchesTheHighPrecisionSearch) {
  const int n = 1500;
  std::uint32_t state = 20240607u;
  auto next = [&] { return state = 1664525u * state + 1013904223u; };
  std::vector<double> xs(n), ys(n);
  xs[0] = 0.0;
  for (int k = 1; k < n; ++k) {
    const int e = static_cast<int>(next() % 21u);
    const double m = 1.0 + next() / 4294967296.0;
    xs[k] = xs[k - 1] + std::ldexp(m, -e);
  }
  for (int k = 0; k < n; ++k) {
    const double t = xs[k] / xs[n - 1];
    const double v = next() / 4294967296.0;
    ys[k] = 4.0 * t * (1.0 - t) + 0.2 * (v - 0.5);
  }
  // Handed over in a scrambled order.
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = xs[(7 * i) % n];
    y[i] = ys[(7 * i) % n];
  }

  const fit_result r = fit(x, y);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(r.calls[k].rho, large_first_rho[k]);
    EXPECT_NEAR(r.calls[k].score, large_first_score[k], 1e-10 * large_first_score[k]) << "evaluation " << k;
  }
  EXPECT_NEAR(r.calls.back().rho, large_rho, 1e-3 * large_rho);
  EXPECT_EQ(r.brk, xs);
  for (std::size_t k = 0; k < std::size(large_pick); ++k) {
    EXPECT_NEAR(r.pp[4 * large_pick[k]], large_value[k], 1e-6) << "point " << large_pick[k];
  }
}

// The scores of several trial parameters at once, side by side in the
// lanes of a register and on helper threads, give the sequential search bit
// for bit: the same parameters scored in the same order with the same
// scores, and the same spline. A few hundred data sets of every kind the
// search meets (noise of every size, clustered abscissae, a line, the two
// early exits), each fitted one score after the other (no lanes, one
// thread) and then with lanes and without, with the processor's AVX and
// without, on one thread and on several.
class SpeculativeSearchTest : public SmoothingSplineTest {
 protected:
  void SetUp() override {
    SmoothingSplineTest::SetUp();
    if (const char* before = std::getenv("SPLINELIB_THREADS")) saved_ = before;
  }
  void TearDown() override {
    if (saved_.empty())
      unsetenv("SPLINELIB_THREADS");
    else
      setenv("SPLINELIB_THREADS", saved_.c_str(), 1);
    detail::set_score_lanes(true);
    SmoothingSplineTest::TearDown();
  }
  fit_result fit_with(int threads, bool lanes, int way, const std::vector<double>& x,
                      const std::vector<double>& y) {
    setenv("SPLINELIB_THREADS", std::to_string(threads).c_str(), 1);
    detail::set_score_lanes(lanes);
    testing_support::take_way(way);
    fit_result r = fit(x, y);
    testing_support::take_way(testing_support::fast_way);
    detail::set_score_lanes(true);
    return r;
  }
  std::string saved_;
};

std::vector<std::uint64_t> bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> b(v.size());
  std::memcpy(b.data(), v.data(), v.size() * sizeof(double));
  return b;
}

TEST_F(SpeculativeSearchTest, SeveralScoresAtOnceGiveTheSequentialSearchBitForBit) {
  std::vector<std::pair<std::vector<double>, std::vector<double>>> sets = {
      {small_case.x, small_case.y},
      {clustered_case.x, clustered_case.y},
      {interpolating_case.x, interpolating_case.y},
      {line_limit_case.x, line_limit_case.y}};
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int k = 0; k < 300; ++k) {
    const int n = 3 + static_cast<int>(rng() % 200);
    const double noise = std::ldexp(1.0, -static_cast<int>(rng() % 40));
    std::vector<double> x(n), y(n);
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
      // Even spacing, random, or clusters of points 2^-30 apart and more.
      s += k % 3 == 0   ? 1.0
           : k % 3 == 1 ? uniform(rng) + 1e-3
                        : std::ldexp(1.0, -static_cast<int>(rng() % 31));
      x[i] = s;
    }
    std::shuffle(x.begin(), x.end(), rng);
    for (int i = 0; i < n; ++i) {
      const double t = x[i] / s;
      y[i] = (k % 5 == 0 ? 2.0 * t + 1.0 : std::sin(6.0 * t)) + noise * (uniform(rng) - 0.5);
    }
    sets.emplace_back(x, y);
  }
  // Longer ones, where the interior stretches of a pass dominate and the
  // helpers score passes of their own.
  for (const int n : {1500, 12000}) {
    std::vector<double> x(n), y(n);
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
      s += n == 1500 ? uniform(rng) + 1e-3 : std::ldexp(1.0, -static_cast<int>(rng() % 31));
      x[i] = s;
    }
    std::shuffle(x.begin(), x.end(), rng);
    for (int i = 0; i < n; ++i) y[i] = std::sin(6.0 * x[i] / s) + 0.1 * (uniform(rng) - 0.5);
    sets.emplace_back(x, y);
  }
  using testing_support::fast_way;
  using testing_support::fast_way_without_extensions;
  struct way {
    bool lanes;
    int library_way;
    const char* name;
  };
  const way ways[] = {{true, fast_way, "lanes"},
                      {true, fast_way_without_extensions, "lanes without AVX"},
                      {false, fast_way, "one per pass"}};
  int case_number = 0;
  for (const auto& [x, y] : sets) {
    SCOPED_TRACE("data set " + std::to_string(case_number));
    const fit_result one = fit_with(1, false, fast_way, x, y);
    const int several = 2 + case_number % 7 + (case_number % 11 == 0 ? 8 : 0);
    for (const way& w : ways) {
      for (const int threads : {1, several}) {
        if (threads == 1 && !w.lanes) continue;  // the reference itself
        SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(threads) + " threads");
        const fit_result other = fit_with(threads, w.lanes, w.library_way, x, y);
        ASSERT_EQ(other.calls.size(), one.calls.size());
        for (std::size_t c = 0; c < one.calls.size(); ++c) {
          ASSERT_EQ(other.calls[c].step, one.calls[c].step) << "score " << c;
          ASSERT_EQ(hex(other.calls[c].rho), hex(one.calls[c].rho)) << "score " << c;
          ASSERT_EQ(hex(other.calls[c].score), hex(one.calls[c].score)) << "score " << c;
        }
        EXPECT_EQ(bits(other.brk), bits(one.brk));
        EXPECT_EQ(bits(other.pp), bits(one.pp));
      }
    }
    ++case_number;
  }
}

// Abscissae that come within 10^-8 of the mean spacing of each other,
// noise on a smooth curve: the spline kept is a natural cubic spline, so
// its slope and second derivative are continuous at every break point.
// Smoothed values taken straight from the residuals carry an absolute
// error that, over the shortest intervals, swamps their difference and
// breaks the slope there by far more than its size.
TEST_F(SmoothingSplineTest, SlopesStayContinuousAcrossVeryCloseAbscissae) {
  const int n = 300;
  std::uint32_t state = 20250101u;
  auto next = [&] { return (state = 1664525u * state + 1013904223u) / 4294967296.0; };
  std::vector<double> x(n), y(n);
  double s = 0.0;
  for (int k = 0; k < n; ++k) {
    s += std::pow(10.0, -8.0 * next());
    x[k] = s;
  }
  for (int k = 0; k < n; ++k) y[k] = std::sin(6.0 * (x[k] - x[0]) / (s - x[0])) + 0.1 * (next() - 0.5);

  const fit_result r = fit(x, y);
  double largest_slope = 0.0, largest_second = 0.0;
  for (int i = 0; i < n - 1; ++i) {
    largest_slope = std::max(largest_slope, std::fabs(r.pp[4 * i + 1]));
    largest_second = std::max(largest_second, std::fabs(r.pp[4 * i + 2]));
  }
  for (int i = 0; i + 2 < n; ++i) {
    // Slope and second derivative at the right end of interval i, from its
    // Taylor form, against those at the left end of interval i + 1.
    const double h = r.brk[i + 1] - r.brk[i];
    const double* c = &r.pp[4 * i];
    const double slope = c[1] + h * (c[2] + h / 2.0 * c[3]);
    const double second = c[2] + h * c[3];
    ASSERT_NEAR(slope, r.pp[4 * (i + 1) + 1], 1e-6 * largest_slope) << "at break point " << i + 2;
    ASSERT_NEAR(second, r.pp[4 * (i + 1) + 2], 1e-9 * largest_second) << "at break point " << i + 2;
  }
}

// Fewer than three points: DC3SCV's terminal error, printed at once with
// the traceback, and the program stops when DC3SCV returns.
TEST_F(SmoothingSplineTest, TwoPointsAreTerminal) {
  const std::vector<double> x = {0, 1}, y = {1, 2};
  std::vector<double> brk(2), pp(8, 5.0), wk(7 * 4), swk(4);
  std::vector<int> iwk(2);
  EXPECT_TRUE(as_program(
      [&] { DC2SCV(2, x.data(), y.data(), 0, brk.data(), pp.data(), wk.data(), swk.data(), iwk.data()); }));
  EXPECT_EQ(output_,
            "\n"
            " *** TERMINAL ERROR 1 from DC3SCV.  The number of data points must be at\n"
            " ***          least 3 while NDATA = 2 is given.\n"
            "     Here is a traceback of subprogram calls in reverse order:\n"
            "     Routine name                    Error type  Error code\n"
            "     ------------                    ----------  ----------\n"
            "     DC3SCV                               5           1    (Called internally)\n"
            "     DC2SCV                               0           0\n"
            "     USER                                 0           0\n");
  // No spline: only the ordinates were copied into row 1.
  EXPECT_EQ(pp[1], 5.0);
}

}  // namespace
}  // namespace splinelib
