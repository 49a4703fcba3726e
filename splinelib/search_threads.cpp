// The count of scores at once of the cross-validated search: the calling
// thread's setting, the reading of a thread-count text, the
// SPLINELIB_THREADS setting, and the default from the cores the process
// may run on. Constant time apart from the
// length of the text.
#include "splinelib/search_threads.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace splinelib {

namespace {

// More than this many by default pay little while each thread scores four
// parameters a pass (the passes then wait for memory), and each takes its
// own vectors.
constexpr int kDefaultThreads = 4;
// From this many points on, four passes of four parameters (160 bytes a
// point each) take more than 256 MiB, so the search scores one parameter
// per thread (40 bytes a point); those scores gain from up to this many
// threads (a million points: 0.89 s on four, 0.62 s on eight).
constexpr int kManyThreadsMinimum = 420000;
constexpr int kManyThreads = 8;
// Fewer points than this are scored on the calling thread alone by
// default: there a whole search takes a few milliseconds, less than new
// helper threads need to be running on cores of their own.
constexpr int kSpeculationMinimum = 10000;

bool blank(char c) { return c == ' ' || c == '\t'; }

// The calling thread's count; 0 for the default.
thread_local int thread_count_setting = 0;

}  // namespace

std::optional<int> parse_thread_count(std::string_view text) {
  return parse_thread_count(text, kMaxSearchThreads);
}

std::optional<int> parse_thread_count(std::string_view text, int cap) {
  cap = std::max(cap, 1);
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Digits only; the value saturates at the cap, so that no count of any
  // length overflows.
  int count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = static_cast<int>(std::min(10 * static_cast<long long>(count) + (c - '0'), 10LL * cap));
  }
  if (count < 1) return std::nullopt;
  return std::min(count, cap);
}

thread_setting thread_setting_from_environment() {
  thread_setting setting;
  if (const char* text = std::getenv("SPLINELIB_THREADS")) {
    setting.present = true;
    setting.text = text;
    setting.count = parse_thread_count(setting.text);
  }
  return setting;
}

int set_search_threads(int count) {
  const int previous = thread_count_setting;
  thread_count_setting = count < 1 ? 0 : std::min(count, kMaxSearchThreads);
  return previous;
}

int search_threads() { return thread_count_setting; }

int search_thread_count(int N) {
  if (thread_count_setting > 0) return thread_count_setting;
  if (const std::optional<int> count = thread_setting_from_environment().count) return *count;
  if (N < kSpeculationMinimum) return 1;
  return std::clamp(available_cores(), 1, N < kManyThreadsMinimum ? kDefaultThreads : kManyThreads);
}

int available_cores() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
#endif
  return std::max(cores, 1);
}

}  // namespace splinelib
