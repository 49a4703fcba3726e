// Many series fitted in one call, on threads of the call's own: one x
// shared by many columns of ordinates, or a list of series of their own
// lengths, each fitted by the fit object (spline.hpp) with one method.
//
// Every series is fitted by exactly the call a caller would make for it
// alone (spline(ITYPE, x, y)), so that its spline is that one bit for bit,
// whatever the count of threads and whichever thread fits it. The results
// come in input order. An error in one series ends that series only: each
// has its own status (the type, code, routine and message of the error
// that ended it, and the warnings it gave), taken by an error_capture of
// the thread that fitted it (errors.hpp), so that nothing is printed and
// nothing stops the program on its account.
//
// Threads: THREADS = 0 takes the default, the count of a valid
// SPLINELIB_THREADS (search_threads.hpp; here up to kMaxBatchThreads) or
// else the cores the process may run on; a count of at least 1 holds
// whatever the environment says (above kMaxBatchThreads it counts as
// that). A call never uses more threads than it has series, and with one
// it fits every series on the calling thread, one after the other. The
// calling thread fits series too; the others are started for the call and
// have ended when it returns. With more than one thread, each series'
// cross-validated search (type 9) scores one parameter after the other
// (search_threads_scope(1) on every thread of the call): the batch already
// keeps the cores busy, and the search gives the same bits either way.
// With one thread the search takes the calling thread's own setting.
//
// Cancelling: a cancel_hook of the calling thread (errors.hpp) is asked
// between two series and inside the library calls of the series the
// calling thread fits; once it answers true the other threads' series are
// ended at their next question and no series is started. The call then
// posts (4, kCancelled) "The call was cancelled by its caller." in its own
// context and returns no results.
//
// Levels: a series fitted on the calling thread is a library call made
// from the level the caller is at; on the other threads it is made from
// level 1, as a program's call. The library behaves alike at both for
// callers at level 1 (programs, the Python module).
//
// Thread safety: the calls may be made from several threads at once, each
// with inputs of its own (the inputs are only read). for_each_series calls
// task from several threads at once, for different series.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "splinelib/errors.hpp"
#include "splinelib/spline.hpp"

// The declarations below are the library's interface, exported from its
// shared library; everything else in it is hidden.
#pragma GCC visibility push(default)
namespace splinelib {

// The most threads a batch call uses.
inline constexpr int kMaxBatchThreads = 256;

// What became of one series.
struct series_status {
  // 0 when the series was fitted; otherwise the type (4 fatal, 5 terminal)
  // and the code of the library error that ended it, the routine its
  // message names and the message (library_error's what()).
  int type = 0;
  int code = 0;
  std::string routine;
  std::string message;
  // The warnings the series gave, in order (its spline stands).
  std::vector<library_error> warnings;

  bool failed() const noexcept { return type != 0; }
};

// The count of threads a batch call of THREADS (as above) uses for COUNT
// series: at least 1, at most COUNT when COUNT >= 1. THREADS < 0 counts as
// the default here; the calls below reject it.
int batch_thread_count(int THREADS, std::size_t COUNT);

// Runs task(i) for i = 0 .. COUNT-1, each under an error_capture of its
// own on one of the call's threads, and returns the status of each i: a
// library_error out of task(i) is its status, its warnings too. Any other
// exception out of a task (std::bad_alloc, an exception of the caller's)
// ends the call: no series is started after it, the threads are joined
// and the first such exception is thrown again on the calling thread.
// Errors (context "for_each_series"): (5, 1) THREADS < 0, nothing run;
// (4, kCancelled) a cancelled call (above). A call that returns after an
// error (below a context of the caller's) returns no statuses.
std::vector<series_status> for_each_series(std::size_t COUNT, int THREADS,
                                           const std::function<void(std::size_t)>& task);

// The splines of a batch, in input order (an empty spline where a series
// failed), and the status of each.
struct batch_fit {
  std::vector<spline> splines;
  std::vector<series_status> status;
};

// One series of a list: its abscissae and ordinates.
struct series_data {
  std::span<const double> x;
  std::span<const double> y;
};

// The fits of method ITYPE (1..15, facade.hpp) to the series (x(i),
// Y(i, j)), i = 1..N, j = 1..M, N = x.size(), M = Y.size() / N: Y holds
// the series one after another (column-major N x M, column j the
// ordinates of series j). Series j's spline is spline(ITYPE, x, column j)
// (its errors are in that series' status).
// Errors (context "fit_batch"), nothing fitted: (5, 1) THREADS < 0; (5, 2)
// x empty while Y is not, or Y.size() not a multiple of x.size(); then
// those of for_each_series but named after fit_batch. An empty x with an
// empty Y is a batch of no series.
batch_fit fit_batch(int ITYPE, std::span<const double> x, std::span<const double> Y, int THREADS = 0);

// The fits of method ITYPE to every series of the list, each of its own
// length: series j's spline is spline(ITYPE, series[j].x, series[j].y)
// (lengths that differ are that series' own error, (5, 10)).
// Errors (context "fit_batch"): (5, 1) THREADS < 0, nothing fitted; then
// those of for_each_series but named after fit_batch.
batch_fit fit_batch(int ITYPE, std::span<const series_data> series, int THREADS = 0);

}  // namespace splinelib
#pragma GCC visibility pop
