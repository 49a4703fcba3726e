// Batch fits: every series' spline, error and warnings are, bit for bit and
// word for word, those of the single fit of that series under a capture,
// for one shared x and for series of their own lengths, failing series
// among them, whatever the count of threads; the count of threads taken;
// the call's own errors; a task's exception and a cancel hook ending the
// call with no thread left running; and the search scoring one parameter
// at a time inside a batch of several threads.
#include "splinelib/batch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "library_run.hpp"
#include "splinelib/errors.hpp"
#include "splinelib/search_threads.hpp"
#include "splinelib/spline.hpp"

namespace splinelib {
namespace {

using testing_support::LibraryTest;
using testing_support::thread_count_settled;
using testing_support::thread_count_steady;
using vector = std::vector<double>;

bool same_bits(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

// What a single fit gives under a capture: its spline, or its error, and
// its warnings.
struct single {
  spline s;
  series_status status;
  single(int ITYPE, std::span<const double> x, std::span<const double> y) {
    error_capture capture;
    try {
      s = spline(ITYPE, x, y);
    } catch (const library_error& e) {
      status.type = e.type();
      status.code = e.code();
      status.routine = e.routine();
      status.message = e.what();
    }
    status.warnings = capture.warnings();
  }
};

// The batch's series k against its single fit: the same form and the same
// values and derivatives at points across and beyond the data.
void expect_as_single(const batch_fit& batch, std::size_t k, const single& alone) {
  SCOPED_TRACE("series " + std::to_string(k));
  const spline& s = batch.splines.at(k);
  const series_status& st = batch.status.at(k);
  EXPECT_EQ(st.type, alone.status.type);
  EXPECT_EQ(st.code, alone.status.code);
  EXPECT_EQ(st.routine, alone.status.routine);
  EXPECT_EQ(st.message, alone.status.message);
  ASSERT_EQ(st.warnings.size(), alone.status.warnings.size());
  for (std::size_t w = 0; w < st.warnings.size(); ++w) {
    EXPECT_EQ(std::string(st.warnings[w].what()), alone.status.warnings[w].what());
    EXPECT_EQ(st.warnings[w].code(), alone.status.warnings[w].code());
  }
  EXPECT_EQ(s.empty(), alone.s.empty());
  if (s.empty() || alone.s.empty()) return;
  EXPECT_EQ(s.order(), alone.s.order());
  EXPECT_TRUE(same_bits(s.breaks(), alone.s.breaks()));
  EXPECT_TRUE(same_bits(s.coefficients(), alone.s.coefficients()));
  EXPECT_TRUE(same_bits(s.knots(), alone.s.knots()));
  EXPECT_TRUE(same_bits(s.bspline_coefficients(), alone.s.bspline_coefficients()));
  const double lo = s.breaks().front(), hi = s.breaks().back();
  vector q;
  for (int i = 0; i <= 40; ++i) q.push_back(lo - 0.3 * (hi - lo) + 1.6 * (hi - lo) * i / 40.0);
  for (int d = 0; d < 4; ++d) EXPECT_TRUE(same_bits(s(q, d), alone.s(q, d))) << "derivative " << d;
}

// Noisy waves of n points at scrambled abscissae.
struct wave {
  vector x, y;
  wave(int n, unsigned seed, double noise = 0.1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 5.0);
    std::normal_distribution<double> e(0.0, noise);
    for (int i = 0; i < n; ++i) x.push_back(u(rng));
    for (const double t : x) y.push_back(std::sin(1.3 * t) + e(rng));
  }
};

// The process's threads once a batch has run (a sanitizer's runtime starts
// a thread of its own at the first thread made).
long threads_after_a_batch() {
  for_each_series(4, 4, [](std::size_t) {});
  return thread_count_steady();
}

class BatchTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    const char* before = std::getenv("SPLINELIB_THREADS");
    had_ = before != nullptr;
    if (had_) saved_ = before;
    unsetenv("SPLINELIB_THREADS");
  }
  void TearDown() override {
    if (had_)
      setenv("SPLINELIB_THREADS", saved_.c_str(), 1);
    else
      unsetenv("SPLINELIB_THREADS");
    LibraryTest::TearDown();
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(BatchTest, SharedAbscissaeGiveTheSingleFitsWithFailingColumnsTheirOwn) {
  const int n = 60;
  const wave base(n, 3);
  // Eleven columns on the shared x; column 4 holds a NaN and column 8 an
  // infinity, each that series' own error.
  const std::size_t m = 11;
  vector Y;
  for (std::size_t j = 0; j < m; ++j) {
    const wave w(n, 100 + static_cast<unsigned>(j), 0.02 * static_cast<double>(j + 1));
    Y.insert(Y.end(), w.y.begin(), w.y.end());
  }
  Y[4 * n + 17] = std::numeric_limits<double>::quiet_NaN();
  Y[8 * n + 3] = std::numeric_limits<double>::infinity();
  for (const int itype : {1, 2, 3, 6, 9, 11, 14}) {
    std::vector<single> alone;
    for (std::size_t j = 0; j < m; ++j) alone.emplace_back(itype, base.x, std::span(Y).subspan(j * n, n));
    EXPECT_TRUE(alone[4].status.failed() && alone[8].status.failed());
    for (const int threads : {1, 2, 5, 0}) {
      SCOPED_TRACE("type " + std::to_string(itype) + ", threads " + std::to_string(threads));
      const batch_fit batch = fit_batch(itype, base.x, Y, threads);
      ASSERT_EQ(batch.splines.size(), m);
      ASSERT_EQ(batch.status.size(), m);
      for (std::size_t j = 0; j < m; ++j) expect_as_single(batch, j, alone[j]);
    }
  }
  EXPECT_EQ(output_, "");
}

TEST_F(BatchTest, SeriesOfTheirOwnLengthsGiveTheSingleFitsErrorsAndWarnings) {
  std::vector<wave> waves;
  for (int k = 0; k < 9; ++k) waves.emplace_back(5 + 37 * k, 40 + static_cast<unsigned>(k));
  std::vector<series_data> list;
  for (const wave& w : waves) list.push_back({w.x, w.y});
  // Failing series: too few points for any type, two equal abscissae, lengths that
  // differ; and one with abscissae 1e-320 apart, which the not-a-knot fit
  // of order 3 takes with a warning.
  const vector two{0.0, 1.0}, tied{0.0, 1.0, 2.0, 1.0, 3.0, 4.0}, ones(6, 1.0), five(5, 1.0);
  const vector close{0.0, 1e-320, 1.0, 2.0, 3.0, 4.0}, alternating{0.0, 1.0, 0.0, 1.0, 0.0, 1.0};
  list.insert(list.begin() + 2, {two, two});
  list.insert(list.begin() + 5, {tied, ones});
  list.push_back({tied, five});
  list.push_back({close, alternating});
  for (const int itype : {5, 9, 12}) {
    std::vector<single> alone;
    for (const series_data& d : list) alone.emplace_back(itype, d.x, d.y);
    if (itype == 5) {
      EXPECT_FALSE(alone.back().status.warnings.empty());
    }
    for (const int threads : {1, 3, 16}) {
      SCOPED_TRACE("type " + std::to_string(itype) + ", threads " + std::to_string(threads));
      const batch_fit batch = fit_batch(itype, list, threads);
      ASSERT_EQ(batch.splines.size(), list.size());
      for (std::size_t j = 0; j < list.size(); ++j) expect_as_single(batch, j, alone[j]);
      EXPECT_TRUE(batch.status[2].failed() && batch.status[5].failed());
      EXPECT_EQ(batch.status[list.size() - 2].code, 10);
    }
  }
  // No series at all.
  EXPECT_TRUE(fit_batch(9, std::span<const series_data>{}).splines.empty());
  EXPECT_TRUE(fit_batch(9, vector{}, vector{}).status.empty());
  EXPECT_EQ(output_, "");
}

TEST_F(BatchTest, TheSearchScoresOneParameterAtATimeInsideABatchOfSeveralThreads) {
  // A batch of several threads sets every thread's count to 1 for its
  // series; a batch of one thread leaves the caller's own setting.
  const search_threads_scope mine(3);
  std::vector<int> seen(40, -1);
  for_each_series(seen.size(), 4, [&](std::size_t i) { seen[i] = search_threads(); });
  EXPECT_EQ(seen, std::vector<int>(seen.size(), 1));
  EXPECT_EQ(search_threads(), 3);
  for_each_series(seen.size(), 1, [&](std::size_t i) { seen[i] = search_threads(); });
  EXPECT_EQ(seen, std::vector<int>(seen.size(), 3));

  // Big series whose searches would score ahead alone: the same bits.
  std::vector<wave> waves;
  for (int k = 0; k < 3; ++k) waves.emplace_back(25000, 70 + static_cast<unsigned>(k));
  std::vector<series_data> list;
  for (const wave& w : waves) list.push_back({w.x, w.y});
  const batch_fit batch = fit_batch(9, list, 3);
  for (std::size_t j = 0; j < list.size(); ++j) {
    const search_threads_scope ahead(4);
    expect_as_single(batch, j, single(9, list[j].x, list[j].y));
  }
}

TEST_F(BatchTest, ThreadCounts) {
  const int cores = available_cores();
  EXPECT_GE(cores, 1);
  EXPECT_EQ(batch_thread_count(3, 100), 3);
  EXPECT_EQ(batch_thread_count(8, 5), 5);
  EXPECT_EQ(batch_thread_count(8, 0), 8);
  EXPECT_EQ(batch_thread_count(100000, 1000000), kMaxBatchThreads);
  EXPECT_EQ(batch_thread_count(0, 1000), std::min(cores, kMaxBatchThreads));
  EXPECT_EQ(batch_thread_count(-2, 1000), std::min(cores, kMaxBatchThreads));
  setenv("SPLINELIB_THREADS", "24", 1);
  EXPECT_EQ(batch_thread_count(0, 1000), 24);  // beyond the search's cap of 16
  EXPECT_EQ(batch_thread_count(0, 7), 7);
  EXPECT_EQ(batch_thread_count(2, 1000), 2);
  setenv("SPLINELIB_THREADS", "99999999999999999999999", 1);
  EXPECT_EQ(batch_thread_count(0, 1000000), kMaxBatchThreads);
  setenv("SPLINELIB_THREADS", "many", 1);
  EXPECT_EQ(batch_thread_count(0, 1000), std::min(cores, kMaxBatchThreads));
}

TEST_F(BatchTest, TheCallsOwnErrors) {
  struct error_case {
    const char* name;
    std::function<void()> call;
    int code;
    const char* message;
  };
  const vector x{0.0, 1.0, 2.0, 3.0}, seven(7, 1.0);
  const error_case cases[] = {
      {"negative threads", [&] { fit_batch(9, x, vector(8, 1.0), -1); }, 1, "THREADS = -1."},
      {"negative threads, list", [&] { fit_batch(9, std::span<const series_data>{}, -3); }, 1,
       "THREADS = -3."},
      {"ragged columns", [&] { fit_batch(9, x, seven); }, 2, "there are 4 abscissae and 7 ordinates."},
      {"no abscissae", [&] { fit_batch(9, vector{}, seven); }, 2, "there are 0 abscissae and 7 ordinates."},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    error_capture capture;
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const library_error& e) {
      EXPECT_EQ(e.type(), 5);
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.routine(), "fit_batch");
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Without a capture the program stops, as on any library error.
  EXPECT_TRUE(as_program([&] { fit_batch(9, x, seven); }));
  EXPECT_TRUE(printed("TERMINAL ERROR 2 from fit_batch.")) << output_;
}

TEST_F(BatchTest, AnExceptionOfATaskEndsTheCallWithNoThreadLeft) {
  const long before = threads_after_a_batch();
  std::atomic<int> started{0};
  try {
    for_each_series(10000, 6, [&](std::size_t i) {
      ++started;
      if (i == 37) throw std::runtime_error("series 37 went wrong");
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "series 37 went wrong");
  }
  EXPECT_LT(started.load(), 10000);
  EXPECT_EQ(thread_count_settled(before), before);
}

TEST_F(BatchTest, ACancelHookOfTheCallerEndsEveryThreadsSeries) {
  std::vector<wave> waves;
  for (int k = 0; k < 64; ++k) waves.emplace_back(3000, 500 + static_cast<unsigned>(k));
  std::vector<series_data> list;
  for (const wave& w : waves) list.push_back({w.x, w.y});
  const long before = threads_after_a_batch();
  for (const int k : {1, 2, 5, 40}) {
    SCOPED_TRACE("cancelled at question " + std::to_string(k));
    struct counter {
      int k, asked = 0;
    } c{k};
    const cancel_hook hook(
        [](void* p) {
          auto& c = *static_cast<counter*>(p);
          return ++c.asked >= c.k;
        },
        &c);
    error_capture capture;
    try {
      fit_batch(9, list, 4);
      ADD_FAILURE() << "not cancelled";
    } catch (const library_error& e) {
      EXPECT_EQ(e.type(), 4);
      EXPECT_EQ(e.code(), kCancelled);
      EXPECT_EQ(e.routine(), "fit_batch");
    }
    EXPECT_EQ(thread_count_settled(before), before);
  }
  // The next call gives the results of a call never cancelled.
  const batch_fit batch = fit_batch(9, std::span(list).first(5), 4);
  for (std::size_t j = 0; j < 5; ++j) expect_as_single(batch, j, single(9, list[j].x, list[j].y));
}

}  // namespace
}  // namespace splinelib
