// The hand-off between the cross-validated search and its helper threads,
// under stress for a second or two at a time: several processes, each
// repeating either runs of the hand-off itself (parameters posted, taken
// back or left to the helpers, withdrawn, and the helpers stopped at any
// point of a step) or DC2SCV fits with many more threads than cores. A call
// that does not return within 10 s fails the test (the stuck processes are
// killed), as does a score read before its helper wrote it or a spline that
// is not bit for bit the sequential one. bench/cv_search_stress runs the
// same for minutes.
#include "splinelib/score_hand_off.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/search_stress.hpp"

namespace splinelib {
namespace {

// A score that takes a time set by its parameter, from nothing to a few
// microseconds, and that the parameter determines exactly.
double slow_score(double rho) {
  const int steps = static_cast<int>(std::fmod(rho * 7.0, 400.0));
  double s = rho;
  for (int i = 0; i < steps; ++i) s = std::sqrt(s + i);
  return s;
}

// One search's worth of hand-offs with 1 to 15 helpers: each step posts
// some slots, takes back a few of them in any order (scoring those no
// helper has started on) and withdraws the rest; now and then the helpers
// are stopped in the middle of a step, with parameters posted or under
// way. True when every score taken is the one of its own parameter.
bool hand_off_run(long call) {
  std::mt19937 rng(static_cast<unsigned>(call) * 2654435761u + static_cast<unsigned>(getpid()));
  const int count = 2 + static_cast<int>(rng() % (kMaxSearchThreads - 1));
  double rho[kMaxSearchThreads], value[kMaxSearchThreads];
  detail::score_hand_off hand_off;
  if (!hand_off.start(count, [&](int k) { value[k] = slow_score(rho[k]); })) return false;
  bool right = true;
  const int steps = static_cast<int>(rng() % 40);
  for (int step = 0; step < steps; ++step) {
    const int posted = 1 + static_cast<int>(rng() % (count - 1));
    for (int k = 1; k <= posted; ++k) {
      rho[k] = 1000.0 * step + k + 0.25 * static_cast<double>(rng() % 4);
      hand_off.post(k);
    }
    if (rng() % 32 == 0) return right;  // stopped with parameters just posted
    const int wanted = static_cast<int>(rng() % (posted + 1));
    for (int w = 0; w < wanted; ++w) {
      const int k = 1 + static_cast<int>(rng() % posted);
      if (hand_off.take_back(k)) value[k] = slow_score(rho[k]);
      right = right && value[k] == slow_score(rho[k]);
    }
    if (rng() % 32 == 0) return right;  // stopped with scores under way
    for (int k = 1; k <= posted; ++k) hand_off.withdraw(k);
  }
  hand_off.stop();
  return right;
}

std::string figures_text(const search_stress::figures& f) {
  return std::to_string(f.calls) + " calls, longest " + std::to_string(f.longest_call) + " s";
}

TEST(ScoreHandOffTest, PostsTakesBackWithdrawsAndStopsAtAnyPointWithoutHanging) {
  search_stress::settings s;
  s.processes = 6;
  s.seconds = 0.7;
  const search_stress::figures f = search_stress::run(s, hand_off_run);
  EXPECT_EQ(f.fault, "") << figures_text(f);
  EXPECT_GT(f.calls, 0);
}

// DC2SCV with 2 and 4 scores at once on data of 5 to 20 points (scores so
// short that the helpers are stopped all the time), and with 16 on data
// of up to 2000 points.
TEST(ScoreHandOffTest, ThreadedSearchesInManyProcessesNeitherHangNorChangeTheSpline) {
  struct run_case {
    const char* threads;
    std::vector<int> sizes;
  };
  const run_case cases[] = {{"2", {5, 10, 20}}, {"4", {5, 10, 20}}, {"16", {5, 40, 300, 2000}}};
  const char* before = std::getenv("SPLINELIB_THREADS");
  const std::string saved = before != nullptr ? before : "";
  for (const run_case& c : cases) {
    SCOPED_TRACE(std::string(c.threads) + " threads");
    search_stress::fits fits(c.sizes);
    setenv("SPLINELIB_THREADS", c.threads, 1);
    search_stress::settings s;
    s.processes = 8;
    s.seconds = 1.0;
    const search_stress::figures f = search_stress::run(s, [&](long call) { return fits.fit(call); });
    EXPECT_EQ(f.fault, "") << figures_text(f);
    EXPECT_GT(f.calls, 0);
  }
  if (before != nullptr)
    setenv("SPLINELIB_THREADS", saved.c_str(), 1);
  else
    unsetenv("SPLINELIB_THREADS");
}

}  // namespace
}  // namespace splinelib
