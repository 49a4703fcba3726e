// Stress of the threaded parameter search of the cross-validated spline:
// several processes, each repeating one call (a DC2SCV fit, or a run of the
// hand-off between the search and its helpers) as often as it can for a
// given time, watched by the parent through memory they share. The parent
// reports a call that runs longer than a limit (a thread waiting for a
// hand-off that never comes), a call that gave a wrong result and a
// process that died; a stuck run is killed rather than waited for. Shared
// by the stress benchmark and its short version in the tests.
#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "splinelib/smoothing_spline.hpp"

namespace search_stress {

struct settings {
  int processes = 8;
  double seconds = 60.0;      // how long each process keeps calling
  double stuck_after = 10.0;  // a call running longer than this is a fault
  double report_every = 0.0;  // seconds between progress lines on stderr; 0: none
};

struct figures {
  long calls = 0;             // calls completed by all processes
  double longest_call = 0.0;  // seconds
  double elapsed = 0.0;       // seconds, the whole run
  std::string fault;          // empty when every call returned in time, right
};

namespace detail {

inline std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One process's progress, written by it and read by the parent.
struct progress {
  std::atomic<std::int64_t> calls{0};
  std::atomic<std::int64_t> started_ns{0};  // start of the call under way; 0 between calls
  std::atomic<std::int64_t> longest_ns{0};
  std::atomic<std::int64_t> wrong{0};  // the first call that gave a wrong result, plus 1
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "progress is shared between processes");

// The child: calls until the time is up, then leaves without running the
// parent's exit handlers.
[[noreturn]] inline void keep_calling(progress& p, double seconds, const std::function<bool(long)>& call) {
  const std::int64_t end = now_ns() + static_cast<std::int64_t>(seconds * 1e9);
  for (long c = 0; now_ns() < end; ++c) {
    const std::int64_t start = now_ns();
    p.started_ns.store(start);
    const bool right = call(c);
    const std::int64_t took = now_ns() - start;
    p.started_ns.store(0);
    if (took > p.longest_ns.load()) p.longest_ns.store(took);
    if (!right && p.wrong.load() == 0) p.wrong.store(c + 1);
    p.calls.store(c + 1);
  }
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace detail

// Runs call(0), call(1), ... in each of s.processes child processes for
// s.seconds; call returns false for a wrong result. Set up what the calls
// need (data, reference results, the environment) before: the children
// inherit it.
inline figures run(const settings& s, const std::function<bool(long)>& call) {
  figures f;
  const std::size_t bytes = sizeof(detail::progress) * static_cast<std::size_t>(s.processes);
  void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    f.fault = "no shared memory for the progress of the processes";
    return f;
  }
  auto* p = new (shared) detail::progress[s.processes];
  std::fflush(nullptr);  // nothing buffered twice
  const std::int64_t begin = detail::now_ns();
  std::vector<pid_t> child(s.processes, -1);
  for (int k = 0; k < s.processes; ++k) {
    child[k] = fork();
    if (child[k] == 0) detail::keep_calling(p[k], s.seconds, call);
    if (child[k] < 0) {
      f.fault = "cannot start process " + std::to_string(k + 1);
      break;
    }
  }
  const std::int64_t limit = static_cast<std::int64_t>(s.stuck_after * 1e9);
  const std::int64_t give_up = begin + static_cast<std::int64_t>((s.seconds + 2 * s.stuck_after + 60) * 1e9);
  std::int64_t next_report = begin + static_cast<std::int64_t>(s.report_every * 1e9);
  auto running = [&] { return std::count_if(child.begin(), child.end(), [](pid_t c) { return c > 0; }); };
  while (running() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int k = 0; k < s.processes; ++k) {
      if (child[k] <= 0) continue;
      int status = 0;
      if (waitpid(child[k], &status, WNOHANG) == child[k]) {
        child[k] = 0;
        if ((!WIFEXITED(status) || WEXITSTATUS(status) != 0) && f.fault.empty()) {
          f.fault = "process " + std::to_string(k + 1) + " died in call " +
                    std::to_string(p[k].calls.load() + 1) +
                    (WIFSIGNALED(status) ? " by signal " + std::to_string(WTERMSIG(status))
                                         : " with status " + std::to_string(WEXITSTATUS(status)));
        }
      }
    }
    const std::int64_t now = detail::now_ns();
    for (int k = 0; k < s.processes && f.fault.empty(); ++k) {
      const std::int64_t started = p[k].started_ns.load();
      if (child[k] > 0 && started != 0 && now - started > limit) {
        char text[160];
        std::snprintf(text, sizeof text, "process %d stuck in call %lld for more than %g s", k + 1,
                      static_cast<long long>(p[k].calls.load() + 1), s.stuck_after);
        f.fault = text;
      }
    }
    if (f.fault.empty() && now > give_up) f.fault = "the run did not end in time";
    if (!f.fault.empty()) {
      for (pid_t c : child)
        if (c > 0) kill(c, SIGKILL);
      for (pid_t& c : child) {
        if (c > 0) waitpid(c, nullptr, 0);
        c = 0;
      }
    }
    if (s.report_every > 0 && now >= next_report && running() > 0) {
      long calls = 0;
      std::int64_t longest = 0;
      for (int k = 0; k < s.processes; ++k) {
        calls += p[k].calls.load();
        longest = std::max<std::int64_t>(longest, p[k].longest_ns.load());
      }
      std::fprintf(stderr, "%7.0f s  %ld calls  longest %.3f s\n", (now - begin) / 1e9, calls, longest / 1e9);
      next_report += static_cast<std::int64_t>(s.report_every * 1e9);
    }
  }
  f.elapsed = (detail::now_ns() - begin) / 1e9;
  for (int k = 0; k < s.processes; ++k) {
    f.calls += p[k].calls.load();
    f.longest_call = std::max(f.longest_call, p[k].longest_ns.load() / 1e9);
    if (p[k].wrong.load() != 0 && f.fault.empty()) {
      f.fault = "process " + std::to_string(k + 1) + ": call " + std::to_string(p[k].wrong.load()) +
                " gave a wrong result";
    }
  }
  munmap(shared, bytes);
  return f;
}

// The fits the stress repeats: noisy samples of a curve at abscissae in
// shuffled order, evenly spread or clustered, of the sizes given, each
// with its spline from the search one score after the other. fit(c) fits
// data set c modulo their number with the count of scores at once that
// SPLINELIB_THREADS sets then, and says whether the spline is bit for bit
// the sequential one.
class fits {
 public:
  explicit fits(const std::vector<int>& sizes) {
    std::uint64_t seed = 20250301;
    auto next = [&] {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      return static_cast<double>(seed >> 11) * 0x1p-53;
    };
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      set s;
      const int n = sizes[k];
      s.x.resize(n);
      s.y.resize(n);
      double t = 0.0;
      for (int i = 0; i < n; ++i) s.x[i] = t += k % 2 == 0 ? 1.0 + next() : std::pow(10.0, -6.0 * next());
      for (int i = n - 1; i > 0; --i) std::swap(s.x[i], s.x[static_cast<int>(next() * (i + 1))]);
      for (int i = 0; i < n; ++i) s.y[i] = std::sin(6.0 * s.x[i] / t) + 0.1 * (next() - 0.5);
      sets_.push_back(std::move(s));
    }
    const char* before = std::getenv("SPLINELIB_THREADS");
    const std::string saved = before != nullptr ? before : "";
    setenv("SPLINELIB_THREADS", "1", 1);
    for (set& s : sets_) {
      fit_into(s);
      s.brk = s.work_brk;
      s.pp = s.work_pp;
    }
    if (before != nullptr)
      setenv("SPLINELIB_THREADS", saved.c_str(), 1);
    else
      unsetenv("SPLINELIB_THREADS");
  }

  bool fit(long c) {
    set& s = sets_[static_cast<std::size_t>(c) % sets_.size()];
    fit_into(s);
    return std::memcmp(s.work_brk.data(), s.brk.data(), s.brk.size() * sizeof(double)) == 0 &&
           std::memcmp(s.work_pp.data(), s.pp.data(), s.pp.size() * sizeof(double)) == 0;
  }

 private:
  struct set {
    std::vector<double> x, y, brk, pp;  // data and the sequential spline
    std::vector<double> work_brk, work_pp, wk, swk;
    std::vector<int> iwk;
  };

  static void fit_into(set& s) {
    const int n = static_cast<int>(s.x.size());
    s.work_brk.assign(n, 0.0);
    s.work_pp.assign(4 * static_cast<std::size_t>(n), 0.0);
    s.wk.assign(7 * static_cast<std::size_t>(n + 2), 0.0);
    s.swk.assign(2 * static_cast<std::size_t>(n), 0.0);
    s.iwk.assign(n, 0);
    splinelib::DC2SCV(n, s.x.data(), s.y.data(), 0, s.work_brk.data(), s.work_pp.data(), s.wk.data(),
                      s.swk.data(), s.iwk.data());
  }

  std::vector<set> sets_;
};

}  // namespace search_stress
