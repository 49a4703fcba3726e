// The count of scores the cross-validated search (DC2SCV, and DSPLEZ type
// 9) evaluates at once, and the SPLINELIB_THREADS setting that chooses it.
//
// SPLINELIB_THREADS, when set, is a decimal count of at least 1, blanks
// around it allowed (a leading + too): 1 scores one parameter after the
// other without helper threads; a count above kMaxSearchThreads gives
// kMaxSearchThreads, since the search never has more trial parameters at
// once in view. Any other value (empty, 0, a negative count, text, a
// number followed by anything) is invalid. The library itself then
// carries on as if the variable were not set: it takes the default below
// and posts no error, so that a bad setting never changes a result or
// stops a caller (the counts only change the speed). Programs check the
// setting with thread_setting_from_environment() at start and stop on an
// invalid one (the suite's programs do: one line on standard error, exit
// status 1); the Python module warns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace splinelib {

// The most scores the search evaluates at once.
inline constexpr int kMaxSearchThreads = 16;

// The count a thread-count text gives, following the rules above (capped
// at kMaxSearchThreads); none when the text is invalid.
std::optional<int> parse_thread_count(std::string_view text);

// SPLINELIB_THREADS as the search reads it.
struct thread_setting {
  bool present = false;      // the variable is set (possibly empty)
  std::string text;          // its value when present
  std::optional<int> count;  // the count it gives; none when absent or invalid

  bool valid() const { return !present || count.has_value(); }
};

// Reads SPLINELIB_THREADS now (the search reads it at every call).
thread_setting thread_setting_from_environment();

// The count of scores at once DC2SCV takes for N points: the count of a
// valid SPLINELIB_THREADS; otherwise (not set, or invalid) the cores the
// process may run on up to 4, and 1 below 10000 points, where a whole
// search costs less than starting the helpers.
int search_thread_count(int N);

}  // namespace splinelib
