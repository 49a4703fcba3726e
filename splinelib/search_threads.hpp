// The count of scores the cross-validated search (DC2SCV, and DSPLEZ type
// 9) evaluates at once: the calling thread's own setting, else the
// SPLINELIB_THREADS setting, else a default from the cores.
//
// A caller that runs searches on threads of its own can ask each of them
// for a count (set_search_threads, or a search_threads_scope for a block):
// 1 scores one parameter after the other on the calling thread, with no
// helper threads. The count only changes the speed: the search gives the
// same bits whatever it is.
//
// SPLINELIB_THREADS is also the default count of series a batch fits at
// once (batch.hpp), there up to kMaxBatchThreads.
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
//
// Thread safety: the setting is each thread's own, and a new thread starts
// with none; the variable is read at every search that has no setting, so
// changing the environment while another thread searches is the caller's
// race, as for any reader of the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// The most scores the search evaluates at once.
inline constexpr int kMaxSearchThreads = 16;

// The count a thread-count text gives, following the rules above (capped
// at kMaxSearchThreads); none when the text is invalid.
std::optional<int> parse_thread_count(std::string_view text);
// The same with another cap (at least 1): the batch fits (batch.hpp) read
// SPLINELIB_THREADS as their count of series at once, up to more threads
// than the search ever uses.
std::optional<int> parse_thread_count(std::string_view text, int cap);

// The cores the process may run on (on Linux its affinity mask, which may
// hold fewer than the machine has); at least 1.
int available_cores();

// SPLINELIB_THREADS as the search reads it.
struct thread_setting {
  bool present = false;      // the variable is set (possibly empty)
  std::string text;          // its value when present
  std::optional<int> count;  // the count it gives; none when absent or invalid

  bool valid() const { return !present || count.has_value(); }
};

// Reads SPLINELIB_THREADS now (the search reads it at every call).
thread_setting thread_setting_from_environment();

// The calling thread's count of scores at once for the searches it runs:
// a count of at least 1 (above kMaxSearchThreads it counts as that) holds
// whatever SPLINELIB_THREADS says and whatever the number of points; 0, or
// any count below 1, puts the default back. Returns the setting replaced
// (0 for the default).
int set_search_threads(int count);

// The calling thread's setting: its count, or 0 for the default.
int search_threads();

// Sets the calling thread's count for the life of the scope and puts the
// setting before it back at its end (on the same thread).
//
//   splinelib::search_threads_scope one(1);  // no helper threads here
//   splinelib::DSPLEZ(n, x, y, 9, 0, m, xq, values);
class search_threads_scope {
 public:
  explicit search_threads_scope(int count) : previous_(set_search_threads(count)) {}
  ~search_threads_scope() { set_search_threads(previous_); }
  search_threads_scope(const search_threads_scope&) = delete;
  search_threads_scope& operator=(const search_threads_scope&) = delete;

 private:
  int previous_;
};

// The count of scores at once DC2SCV takes for N points: the calling
// thread's setting when it has one; otherwise the count of a valid
// SPLINELIB_THREADS; otherwise (not set, or invalid) the cores the process
// may run on up to 4 (up to 8 from 420000 points, where each thread scores
// one parameter at a time), and 1 below 10000 points, where a whole search
// costs less than starting the helpers.
int search_thread_count(int N);

}  // namespace splinelib
#pragma GCC visibility pop
