// The count of scores at once of the cross-validated search: the reading of
// a thread-count text, SPLINELIB_THREADS as read from the environment, and
// an invalid setting taken as no setting at all.
#include "splinelib/search_threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace splinelib {
namespace {

TEST(SearchThreadsTest, ThreadCountTexts) {
  struct row {
    const char* text;
    std::optional<int> count;
  };
  const row rows[] = {
      {"1", 1},
      {"4", 4},
      {"16", 16},
      {"17", 16},  // more than the search ever has in view
      {"1000", 16},
      {"99999999999999999999999", 16},
      {" 3\t", 3},
      {"+2", 2},
      {"007", 7},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"0", std::nullopt},
      {"000", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"abc", std::nullopt},
      {"4abc", std::nullopt},
      {"4 4", std::nullopt},
      {"2.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const row& r : rows) {
    EXPECT_EQ(parse_thread_count(r.text), r.count) << '"' << r.text << '"';
  }
}

class ThreadSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("SPLINELIB_THREADS");
    had_ = before != nullptr;
    if (had_) saved_ = before;
  }
  void TearDown() override {
    if (had_)
      setenv("SPLINELIB_THREADS", saved_.c_str(), 1);
    else
      unsetenv("SPLINELIB_THREADS");
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(ThreadSettingTest, ReadsTheVariableAsSetNow) {
  unsetenv("SPLINELIB_THREADS");
  thread_setting s = thread_setting_from_environment();
  EXPECT_FALSE(s.present);
  EXPECT_TRUE(s.valid());
  EXPECT_EQ(s.count, std::nullopt);

  setenv("SPLINELIB_THREADS", "3", 1);
  s = thread_setting_from_environment();
  EXPECT_TRUE(s.present);
  EXPECT_TRUE(s.valid());
  EXPECT_EQ(s.count, 3);

  for (const char* bad : {"", "0", "-1", "abc"}) {
    setenv("SPLINELIB_THREADS", bad, 1);
    s = thread_setting_from_environment();
    EXPECT_TRUE(s.present) << '"' << bad << '"';
    EXPECT_FALSE(s.valid()) << '"' << bad << '"';
    EXPECT_EQ(s.text, bad);
  }
}

// A valid count holds whatever the number of points; an invalid setting is
// the default, as when the variable is not set: one score at a time below
// 10000 points, the cores up to 4 from there on, and up to 8 from 420000
// points, where each thread scores one parameter at a time.
TEST_F(ThreadSettingTest, AnInvalidSettingGivesTheDefault) {
  setenv("SPLINELIB_THREADS", "3", 1);
  EXPECT_EQ(search_thread_count(10), 3);
  EXPECT_EQ(search_thread_count(1000000), 3);
  setenv("SPLINELIB_THREADS", "1000", 1);
  EXPECT_EQ(search_thread_count(10), kMaxSearchThreads);

  unsetenv("SPLINELIB_THREADS");
  const int few = search_thread_count(9999), many = search_thread_count(10000);
  EXPECT_EQ(few, 1);
  EXPECT_EQ(many, std::clamp(available_cores(), 1, 4));
  EXPECT_EQ(search_thread_count(419999), many);
  EXPECT_EQ(search_thread_count(420000), std::clamp(available_cores(), 1, 8));
  EXPECT_EQ(search_thread_count(1000000), std::clamp(available_cores(), 1, 8));
  for (const char* bad : {"", "0", "-1", "abc"}) {
    setenv("SPLINELIB_THREADS", bad, 1);
    EXPECT_EQ(search_thread_count(9999), few) << '"' << bad << '"';
    EXPECT_EQ(search_thread_count(10000), many) << '"' << bad << '"';
    EXPECT_EQ(search_thread_count(1000000), std::clamp(available_cores(), 1, 8)) << '"' << bad << '"';
  }
}

// A thread's own count holds over the variable and the number of points, for
// that thread only; a count below 1 puts the default back, a scope its
// setting before.
TEST_F(ThreadSettingTest, AThreadsOwnCountHoldsForItAlone) {
  setenv("SPLINELIB_THREADS", "3", 1);
  struct row {
    int asked, setting;
  } rows[] = {{1, 1}, {2, 2}, {16, 16}, {1000, kMaxSearchThreads}, {0, 0}, {-4, 0}};
  for (const row& r : rows) {
    set_search_threads(r.asked);
    EXPECT_EQ(search_threads(), r.setting) << r.asked;
    const int expected = r.setting > 0 ? r.setting : 3;
    EXPECT_EQ(search_thread_count(10), expected) << r.asked;
    EXPECT_EQ(search_thread_count(1000000), expected) << r.asked;
  }
  EXPECT_EQ(set_search_threads(5), 0);
  int there = -1, there_setting = -1;
  std::thread([&] {
    there_setting = search_threads();
    set_search_threads(7);
    there = search_thread_count(10);
  }).join();
  EXPECT_EQ(there_setting, 0);
  EXPECT_EQ(there, 7);
  EXPECT_EQ(search_thread_count(10), 5);
  {
    const search_threads_scope one(1);
    EXPECT_EQ(search_thread_count(1000000), 1);
  }
  EXPECT_EQ(search_threads(), 5);
  EXPECT_EQ(set_search_threads(0), 5);
  EXPECT_EQ(search_thread_count(10), 3);
}

}  // namespace
}  // namespace splinelib
