#include "programs/splinesmooth/splint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/splinesmooth/messages.hpp"
#include "programs/splinesmooth/smoo.hpp"

namespace {

using splinesmooth::SPLINT;

constexpr double kSentinel = -12345.5;

// The initial ier of 0 is none of the statuses expected here (1 inside, 2 some abscissa outside, 3
// count not positive), so a status left unset fails the checks.
struct splint_run {
  std::vector<double> YI, YPI, YPPI;
  int ier = 0;
  std::string console_output;
};

// Passes m separately from the length of xi, so a test can request a count of 0 or -3 while real
// abscissae and output slots exist.
splint_run run_splint(const std::vector<double>& x, const std::vector<double>& y,
                      const std::vector<double>& d2, const std::vector<double>& xi, int m) {
  splint_run r;
  const std::size_t size = xi.empty() ? 1 : xi.size();
  for (auto* v : {&r.YI, &r.YPI, &r.YPPI}) v->assign(size, kSentinel);
  std::ostringstream out;
  std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
  SPLINT(x.data(), y.data(), d2.data(), static_cast<int>(x.size()), xi.data(), r.YI.data(), r.YPI.data(),
         r.YPPI.data(), m, r.ier);
  // out is local, so std::cout must have its own buffer back before this function returns.
  std::cout.rdbuf(saved);
  r.console_output = out.str();
  return r;
}

splint_run run_splint(const std::vector<double>& x, const std::vector<double>& y,
                      const std::vector<double>& d2, const std::vector<double>& xi) {
  return run_splint(x, y, d2, xi, static_cast<int>(xi.size()));
}

// A cubic is its own spline: given its values and second derivatives at the
// knots, every piece (and the extension of the end pieces) is the cubic.
double p(double x) { return 2 - x + 0.5 * x * x - 0.25 * x * x * x; }
double dp(double x) { return -1 + x - 0.75 * x * x; }
double d2p(double x) { return 1 - 1.5 * x; }

// Uneven spacing, from 0.5 to 1.5, makes an error in the use of the interval length show up.
const std::vector<double> cubic_knots = {0, 0.5, 1.5, 2, 3.5, 4};

std::vector<double> at_knots(double (*f)(double)) {
  std::vector<double> v;
  for (double x : cubic_knots) v.push_back(f(x));
  return v;
}

TEST(SPLINT, ReproducesACubicInsideAndOutside) {
  // Mixes a repeat (1.7), decreases (1.7 to 0.9) and points beyond both ends (-0.5 and 4.25).
  // Those two make the expected status 2, yet their values must still follow the cubic.
  const std::vector<double> xi = {-0.5, 0, 0.3, 1.5, 1.7, 1.7, 0.9, 2, 3.9, 4, 4.25, 1};
  const splint_run r = run_splint(cubic_knots, at_knots(p), at_knots(d2p), xi);
  EXPECT_EQ(r.ier, 2);
  EXPECT_EQ(r.console_output, "");
  for (std::size_t j = 0; j < xi.size(); ++j) {
    SCOPED_TRACE("t = " + std::to_string(xi[j]));
    EXPECT_NEAR(r.YI[j], p(xi[j]), 1e-13);
    EXPECT_NEAR(r.YPI[j], dp(xi[j]), 1e-13);
    EXPECT_NEAR(r.YPPI[j], d2p(xi[j]), 1e-13);
  }
}

TEST(SPLINT, StatusTellsWhetherEveryAbscissaIsInside) {
  // The doubles next to the end knots: status 2 for them means the range test has no tolerance,
  // while 0 and 4 themselves count as inside.
  const double above = std::nextafter(4.0, 5.0), below = std::nextafter(0.0, -1.0);
  struct row {
    const char* name;
    std::vector<double> xi;
    int ier;
  };
  const row rows[] = {
      {"both ends", {0, 4}, 1},
      {"both ends, decreasing", {4, 0}, 1},
      {"interior", {0.25, 3.75, 2}, 1},
      {"one step above X(N)", {above}, 2},
      {"one step below X(1)", {below}, 2},
      {"outside then inside", {4.5, 1}, 2},
      {"inside, outside, inside", {1, -1, 2}, 2},
      {"forward past X(N)", {3.9, above}, 2},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    const splint_run r = run_splint(cubic_knots, at_knots(p), at_knots(d2p), c.xi);
    EXPECT_EQ(r.ier, c.ier);
    for (std::size_t j = 0; j < c.xi.size(); ++j) EXPECT_NEAR(r.YI[j], p(c.xi[j]), 1e-13);
  }
}

TEST(SPLINT, KnotFallsInTheIntervalTheSearchChooses) {
  // A spline whose slope jumps at the interior knots: knots 0..3, values
  // 0, 1, 0, 1, second derivatives 0, 6, 0, 0. By hand, the slope at x = 1 is
  // 3 on the first piece and -3 on the second; at x = 2 it is 0 on the second
  // piece and 1 on the third.
  const std::vector<double> x = {0, 1, 2, 3}, y = {0, 1, 0, 1}, d2 = {0, 6, 0, 0};
  struct row {
    const char* name;
    std::vector<double> xi;
    double slope;  // at the last abscissa
  };
  // The first piece is x^3, so its slope is 3 at x = 1 and 0.75 at x = 0.5. Reaching 2 from 0.5
  // stops on the second piece with slope 0, whereas bisecting straight to 2 takes the third with
  // slope 1.
  const row rows[] = {
      {"bisection at an interior knot takes the piece to its right", {1}, -3},
      {"bisection at the other interior knot", {2}, 1},
      {"X(1)", {0}, 0},
      {"X(N) uses the last piece", {3}, 1},
      {"forward scan stops at the piece ending on the knot", {0.5, 1}, 3},
      {"forward scan over one knot", {0.5, 2}, 0},
      {"forward scan from the bisected piece", {1.5, 2}, 0},
      {"a repeated abscissa keeps the piece", {0.5, 1, 1}, 3},
      {"a decrease bisects again", {2.5, 1}, -3},
      {"a decrease into the first piece", {1.5, 0.5}, 0.75},
      {"forward after extrapolation below", {-1, 1}, 3},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    const splint_run r = run_splint(x, y, d2, c.xi);
    // The one row with an outside abscissa has it first, so testing the front element is enough.
    EXPECT_EQ(r.ier, c.xi.front() < 0 ? 2 : 1);
    EXPECT_DOUBLE_EQ(r.YPI.back(), c.slope);
  }
  // At a knot the value and second derivative agree on both sides.
  const splint_run r = run_splint(x, y, d2, {1, 0.5, 1, 2});
  // Element 0 is bisected into the piece right of the knot; element 2, scanned forward from 0.5,
  // uses the piece on its left.
  EXPECT_EQ(r.YI[0], 1.0);
  EXPECT_EQ(r.YI[2], 1.0);
  EXPECT_EQ(r.YPPI[0], 6.0);
  EXPECT_EQ(r.YPPI[2], 6.0);
  EXPECT_EQ(r.YI[3], 0.0);
}

TEST(SPLINT, ListInAnyOrderMatchesOnePointAtATime) {
  // Away from the knots the piece is unambiguous, so the forward scan, the
  // reuse and the bisection must all find what a lone bisection finds.
  const std::vector<double> x = {0, 0.4, 1.1, 1.5, 2.6, 3, 3.2, 4.5}, y = {1, -2, 0.5, 3, 2, -1, 0, 2},
                            d2 = {0, 4, -7, 2, 5, -3, 1, 0};
  std::vector<double> xi;
  unsigned state = 12345;
  for (int j = 0; j < 300; ++j) {
    state = state * 1103515245u + 12345u;
    // The remainder runs from 0 to 10006, so t lies in [-0.5, 5) and passes both end knots, 0 and
    // 4.5. Unsigned wraparound keeps the sequence the same on every run.
    const double t = -0.5 + 5.5 * double((state >> 8) % 10007) / 10007.0;
    xi.push_back(t);
    if (j % 7 == 0) xi.push_back(t);          // repeats
    if (j % 11 == 0) xi.push_back(t + 0.01);  // short increasing runs
  }
  const splint_run all = run_splint(x, y, d2, xi);
  for (std::size_t j = 0; j < xi.size(); ++j) {
    const splint_run one = run_splint(x, y, d2, {xi[j]});
    // Exact equality is intended: the same piece and abscissa must give the same arithmetic,
    // whatever was evaluated before.
    ASSERT_EQ(all.YI[j], one.YI[0]) << "t = " << xi[j];
    ASSERT_EQ(all.YPI[j], one.YPI[0]) << "t = " << xi[j];
    ASSERT_EQ(all.YPPI[j], one.YPPI[0]) << "t = " << xi[j];
  }
}

TEST(SPLINT, NonPositiveCountWritesTwoLinesAndEvaluatesNothing) {
  for (int m : {0, -3}) {
    SCOPED_TRACE(m);
    const splint_run r = run_splint(cubic_knots, at_knots(p), at_knots(d2p), {1.0}, m);
    EXPECT_EQ(r.ier, 3);
    EXPECT_EQ(r.console_output,
              " IN SPLINT,THE REQUESTED NUMBER OF INTERPOLATIONS\n"
              "  WAS NOT POSITIVE\n");
    EXPECT_EQ(r.YI[0], kSentinel);
    EXPECT_EQ(r.YPI[0], kSentinel);
    EXPECT_EQ(r.YPPI[0], kSentinel);
  }
}

// The message output is each thread's own: lines taken on one thread are
// not those of a call on another, which a new thread writes to standard
// output.
TEST(SPLINT, EachThreadWritesItsMessagesToItsOwnOutput) {
  std::string here, there;
  const splinesmooth::message_output before =
      splinesmooth::set_message_output([&here](std::string_view line) { here += std::string(line) + "|"; });
  std::thread([&] {
    const splint_run r = run_splint(cubic_knots, at_knots(p), at_knots(d2p), {1.0}, 0);
    there = r.console_output;
  }).join();
  const splint_run r = run_splint(cubic_knots, at_knots(p), at_knots(d2p), {1.0}, -1);
  splinesmooth::set_message_output(before);
  EXPECT_EQ(there,
            " IN SPLINT,THE REQUESTED NUMBER OF INTERPOLATIONS\n"
            "  WAS NOT POSITIVE\n");
  EXPECT_EQ(here, "IN SPLINT,THE REQUESTED NUMBER OF INTERPOLATIONS| WAS NOT POSITIVE|");
  EXPECT_EQ(r.console_output, "");
}

TEST(SPLINT, EvaluatesTheSmoothingSplineOfSMOO) {
  const std::vector<double> x = {0, 0.7, 1.5, 2.0, 3.1, 4.0, 4.4, 5.5, 6.3, 7.0},
                            y = {1.2, 1.9, 1.4, 2.8, 2.1, 3.9, 3.2, 4.8, 4.1, 5.6};
  const int n = static_cast<int>(x.size());
  const std::vector<double> dy(x.size(), 0.2);
  std::vector<double> a(n), b(n), c(n), d(n), r(n + 2), r1(n + 2), r2(n + 2), t(n + 2), t1(n + 2), u(n + 2),
      v(n + 2);
  int ier = 0;
  splinesmooth::SMOO(n, x.data(), y.data(), dy.data(), double(n), a.data(), b.data(), c.data(), d.data(),
                     r.data(), r1.data(), r2.data(), t.data(), t1.data(), u.data(), v.data(), ier);
  ASSERT_EQ(ier, 1);
  const std::vector<double> value(r.begin(), r.begin() + n), curvature(r2.begin(), r2.begin() + n);
  // The increasing knots make the forward scan evaluate each interior point at the right end of a
  // piece, while SMOO's slope there belongs to the piece starting at it. The slope check below
  // thus compares both sides of the knot.
  const splint_run s = run_splint(x, value, curvature, x);
  EXPECT_EQ(s.ier, 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(s.YI[i], r[i]) << "point " << i + 1;
    // The smoothing spline is C2: the moment form gives SMOO's slopes.
    EXPECT_NEAR(s.YPI[i], r1[i], 1e-12) << "point " << i + 1;
  }
  // Zero end curvatures are SMOO's natural end conditions, carried through the evaluation exactly.
  EXPECT_EQ(s.YPPI[0], 0.0);
  EXPECT_EQ(s.YPPI[n - 1], 0.0);
}

}  // namespace
