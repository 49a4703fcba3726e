// Batch fits: the series of a call handed out one at a time, in input
// order, to the calling thread and the threads started for the call, each
// fitted under an error capture of its own thread. The cost is that of the
// fits, spread over the threads, plus one atomic increment a series; the
// results take what the single fits take, and each thread holds only the
// work space of the series it is fitting.
#include "splinelib/batch.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "splinelib/search_threads.hpp"

namespace splinelib {

namespace {

// Posts (5, 1) for a negative count of threads; returns whether the count
// is one.
bool threads_accepted(const char* name, int THREADS) {
  const error_context context(name);
  if (THREADS >= 0) return true;
  set_message_int(1, THREADS);
  E1MES(kTerminal, 1, "The count of threads must be 0 (the default) or more, but THREADS = %(I1).");
  return false;
}

// The poll of the hooks on the threads started for a call: true once the
// call is to end.
bool stop_asked(void* flag) {
  return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
}

// The series of one call and what the threads found.
class series_run {
 public:
  series_run(std::size_t count, const std::function<void(std::size_t)>& task) : task_(task), status_(count) {}

  // Fits series until none is left or the call is to end. The calling
  // thread asks its own cancel hook between series; the others are asked
  // through their hook of the stop flag.
  void work(bool caller, bool alone) {
    std::optional<cancel_hook> hook;
    std::optional<search_threads_scope> one_score;
    try {
      if (!caller) hook.emplace(&stop_asked, &stop_);
      if (!alone) one_score.emplace(1);
      for (;;) {
        if (stop_.load(std::memory_order_relaxed)) return;
        if (caller && cancel_requested()) {
          cancelled_ = true;
          stop_.store(true, std::memory_order_relaxed);
          return;
        }
        const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= status_.size()) return;
        fit(i);
      }
    } catch (...) {
      abandon(std::current_exception());
    }
  }

  bool cancelled() const { return cancelled_; }
  std::exception_ptr failure() const { return failure_; }
  std::vector<series_status> take_status() { return std::move(status_); }

 private:
  void fit(std::size_t i) {
    series_status& s = status_[i];
    error_capture capture;
    try {
      task_(i);
    } catch (const library_error& e) {
      s.type = e.type();
      s.code = e.code();
      s.routine = e.routine();
      s.message = e.what();
    }
    s.warnings = capture.warnings();
  }

  // An exception that is no library error ends the call; the first is
  // kept for the caller.
  void abandon(std::exception_ptr e) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::move(e);
    }
    stop_.store(true, std::memory_order_relaxed);
  }

  const std::function<void(std::size_t)>& task_;
  std::vector<series_status> status_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  bool cancelled_ = false;  // written by the calling thread only
  std::mutex mutex_;
  std::exception_ptr failure_;
};

std::vector<series_status> run_series(const char* name, std::size_t count, int THREADS,
                                      const std::function<void(std::size_t)>& task) {
  if (!threads_accepted(name, THREADS)) return {};
  series_run run(count, task);
  const int threads = batch_thread_count(THREADS, count);
  {
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads - 1));
    for (int k = 1; k < threads; ++k) {
      try {
        helpers.emplace_back([&run] { run.work(false, false); });
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for: the ones there fit every series
      }
    }
    run.work(true, threads == 1);
    for (std::thread& t : helpers) t.join();
  }
  if (const std::exception_ptr failure = run.failure()) std::rethrow_exception(failure);
  if (run.cancelled()) {
    const error_context context(name);
    E1MES(kFatal, kCancelled, "The call was cancelled by its caller.");
    return {};
  }
  return run.take_status();
}

}  // namespace

int batch_thread_count(int THREADS, std::size_t COUNT) {
  int threads = THREADS;
  if (threads <= 0) {
    const thread_setting setting = thread_setting_from_environment();
    const std::optional<int> count =
        setting.present ? parse_thread_count(setting.text, kMaxBatchThreads) : std::nullopt;
    threads = count ? *count : available_cores();
  }
  threads = std::min(threads, kMaxBatchThreads);
  if (COUNT >= 1 && static_cast<std::size_t>(threads) > COUNT) threads = static_cast<int>(COUNT);
  return std::max(threads, 1);
}

std::vector<series_status> for_each_series(std::size_t COUNT, int THREADS,
                                           const std::function<void(std::size_t)>& task) {
  return run_series("for_each_series", COUNT, THREADS, task);
}

batch_fit fit_batch(int ITYPE, std::span<const double> x, std::span<const double> Y, int THREADS) {
  if (!threads_accepted("fit_batch", THREADS)) return {};
  {
    const error_context context("fit_batch");
    if ((x.empty() && !Y.empty()) || (!x.empty() && Y.size() % x.size() != 0)) {
      set_message_text(1, std::to_string(x.size()));
      set_message_text(2, std::to_string(Y.size()));
      E1MES(
          kTerminal, 2,
          "The ordinates Y must be whole columns of as many values as there are abscissae, but there are %(L1) "
          "abscissae and %(L2) ordinates.");
      return {};
    }
  }
  const std::size_t n = x.size(), count = n == 0 ? 0 : Y.size() / n;
  batch_fit result;
  result.splines.resize(count);
  result.status = run_series("fit_batch", count, THREADS, [&](std::size_t j) {
    result.splines[j] = spline(ITYPE, x, Y.subspan(j * n, n));
  });
  if (result.status.size() != count) result.splines.clear();
  return result;
}

batch_fit fit_batch(int ITYPE, std::span<const series_data> series, int THREADS) {
  if (!threads_accepted("fit_batch", THREADS)) return {};
  batch_fit result;
  result.splines.resize(series.size());
  result.status = run_series("fit_batch", series.size(), THREADS, [&](std::size_t j) {
    result.splines[j] = spline(ITYPE, series[j].x, series[j].y);
  });
  if (result.status.size() != series.size()) result.splines.clear();
  return result;
}

}  // namespace splinelib
