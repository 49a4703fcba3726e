// Cancelling a library call from its caller: at whichever question the
// hook answers true, the call ends with the fatal error (4, kCancelled)
// named after the routine called, the error stack is back where it was,
// no thread of the call is left running, and the next call gives the
// results of a call never cancelled; a hook that never answers changes no
// result; and a hook belongs to the thread that made it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library_run.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/facade.hpp"

namespace splinelib {
namespace {

using testing_support::cancel_at;
using testing_support::thread_count_settled;
using testing_support::thread_count_steady;

class CancelHookTest : public testing_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (const char* before = std::getenv("SPLINELIB_THREADS")) saved_ = before;
  }
  void TearDown() override {
    if (saved_.empty())
      unsetenv("SPLINELIB_THREADS");
    else
      setenv("SPLINELIB_THREADS", saved_.c_str(), 1);
    LibraryTest::TearDown();
  }
  std::string saved_;
};

// Points and evaluation points in random order, more of the latter than
// one piece of the evaluation holds. SPLINELIB_THREADS makes the search
// score ahead on helper threads even for few points.
struct problem {
  std::vector<double> x, y, xq;
  problem(int n, int m) : x(n), y(n), xq(m) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> uniform(0.0, 10.0);
    for (int i = 0; i < n; ++i) x[i] = 10.0 * i / n + uniform(rng) * 1e-4;
    for (int i = 0; i < n; ++i) y[i] = std::sin(x[i]) + 0.1 * (uniform(rng) - 5.0);
    for (int i = 0; i < m; ++i) xq[i] = 10.0 * i / m + 1e-9;
    std::shuffle(x.begin(), x.end(), rng);
    std::shuffle(xq.begin(), xq.end(), rng);
  }
};

TEST_F(CancelHookTest, ACancelledCallEndsAsAFatalErrorAndLeavesNothingBehind) {
  const problem p(2000, 70000);
  struct method {
    int itype;
    const char* threads;
  };
  for (const method m : {method{9, "1"}, method{9, "4"}, method{6, "1"}, method{1, "1"}, method{10, "1"}}) {
    SCOPED_TRACE("type " + std::to_string(m.itype) + ", " + m.threads + " threads");
    setenv("SPLINELIB_THREADS", m.threads, 1);
    const std::vector<double> plain = fit(p.x, p.y, m.itype, 0, p.xq);
    cancel_at never;
    {
      const cancel_hook hook(&cancel_at::poll, &never);
      EXPECT_EQ(fit(p.x, p.y, m.itype, 0, p.xq), plain);
      EXPECT_FALSE(hook.cancelled());
    }
    ASSERT_GT(never.asked, 2);
    const long threads = thread_count_steady();
    // Questions spread over the whole call (every one would make the
    // sanitizer run long).
    for (int k = 1; k <= never.asked; k += 5) {
      SCOPED_TRACE("cancelled at question " + std::to_string(k));
      cancel_at when{k};
      std::vector<double> value(p.xq.size());
      {
        error_capture capture;
        const cancel_hook hook(&cancel_at::poll, &when);
        try {
          DSPLEZ(static_cast<int>(p.x.size()), p.x.data(), p.y.data(), m.itype, 0,
                 static_cast<int>(p.xq.size()), p.xq.data(), value.data());
          // With helper threads the calling thread scores, and asks, more
          // or less often depending on when the helpers start: a call may
          // end before its k-th question, and then with the plain results.
          EXPECT_TRUE(m.threads != std::string("1") && when.asked < k) << "the call was not cancelled";
          EXPECT_EQ(value, plain);
        } catch (const library_error& e) {
          EXPECT_EQ(e.type(), kFatal);
          EXPECT_EQ(e.code(), kCancelled);
          EXPECT_EQ(e.routine(), "DSPLEZ");
          EXPECT_STREQ(e.what(), "The call was cancelled by its caller.");
          EXPECT_TRUE(hook.cancelled());
          EXPECT_EQ(when.asked, k);
        }
      }
      EXPECT_EQ(thread_count_settled(threads), threads);
      // The error stack is balanced again: the next call, not captured,
      // neither prints nor stops.
      EXPECT_EQ(fit(p.x, p.y, m.itype, 0, p.xq), plain);
    }
  }
  EXPECT_EQ(output_, "");
}

TEST_F(CancelHookTest, WithoutACaptureTheCancellationIsPrintedAndStops) {
  const problem p(2000, 10);
  cancel_at when{1};
  const cancel_hook hook(&cancel_at::poll, &when);
  EXPECT_TRUE(as_program([&] { fit(p.x, p.y, 9, 0, p.xq); }));
  EXPECT_TRUE(printed(" *** FATAL    ERROR 90 from DSPLEZ.  The call was cancelled by its caller."));
}

TEST_F(CancelHookTest, AHookBelongsToTheThreadThatMadeIt) {
  const problem p(30000, 1000);
  const std::vector<double> plain = fit(p.x, p.y, 9, 0, p.xq);
  cancel_at at_once{1};
  const cancel_hook hook(&cancel_at::poll, &at_once);
  std::vector<double> elsewhere;
  std::thread([&] { elsewhere = fit(p.x, p.y, 9, 0, p.xq); }).join();
  EXPECT_EQ(elsewhere, plain);
  EXPECT_EQ(at_once.asked, 0);
  EXPECT_FALSE(hook.cancelled());
  // Hooks nest: the inner one is asked while it exists, the outer after.
  {
    cancel_at inner_never;
    const cancel_hook inner(&cancel_at::poll, &inner_never);
    EXPECT_FALSE(cancel_requested());
    EXPECT_EQ(inner_never.asked, 1);
  }
  EXPECT_TRUE(cancel_requested());
  EXPECT_TRUE(hook.cancelled());
}

}  // namespace
}  // namespace splinelib
