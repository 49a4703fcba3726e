// Hand-off of trial parameters from the cross-validated search to its
// helper threads, one slot per helper (slot 0 is the search's own and has
// none). The search posts a parameter to a slot; its helper takes it up and
// scores it, unless the search, wanting that score before the helper has
// started on it, takes it back to score itself. At the end of each step
// the search withdraws what is left, waiting for a score under way.
//
// A slot's state and its stop flag change only under the slot's mutex, and
// every wait tests them under that mutex before it sleeps on the slot's
// condition variable, so a change made just before a wait begins is seen
// rather than slept through, and no state read earlier is waited on. The
// stop flag is apart from the state, so no hand-off overwrites it: it ends
// a helper that is waiting, one with a parameter posted and not yet taken
// up, and, once its score is done, one at work. The search may therefore
// stop at any point; the destructor stops and joins.
//
// Before it sleeps, a thread spins for a few microseconds on a lock-free
// look at the state, since the next change mostly comes that soon (a
// helper's score ends about when the search's own does, and the next step
// is posted right after); what it decides it decides under the mutex.
// Posting, taking back and withdrawing then cost one uncontended lock and
// at most one wake-up each.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "splinelib/search_threads.hpp"

namespace splinelib::detail {

class score_hand_off {
 public:
  score_hand_off() = default;
  score_hand_off(const score_hand_off&) = delete;
  score_hand_off& operator=(const score_hand_off&) = delete;
  ~score_hand_off() { stop(); }

  // Starts helpers for slots 1 .. count - 1 (count at most
  // kMaxSearchThreads), the helper of slot k calling score(k) for each
  // parameter posted to it. What score(k) writes is the search's to read
  // once take_back(k) or withdraw(k) has returned; what the search writes
  // before post(k) is score(k)'s to read. False, with no helper left
  // running, when a thread cannot be started. One start per hand-off.
  template <class Score>
  bool start(int count, Score score) {
    try {
      helpers_.reserve(static_cast<std::size_t>(count - 1));
      for (int k = 1; k < count; ++k) helpers_.emplace_back([this, k, score]() mutable { serve(k, score); });
    } catch (const std::exception&) {
      stop();
      return false;
    }
    return true;
  }

  // Offers slot k's parameter to its helper; the slot must be idle (not
  // posted since it was last withdrawn).
  void post(int k) {
    slot& s = slots_[k];
    {
      const std::lock_guard<std::mutex> lock(s.mutex);
      s.current.store(state::posted, std::memory_order_relaxed);
    }
    s.changed.notify_one();
  }

  // The search wants slot k's score now. True when no helper has taken the
  // parameter up: the slot then counts as scored, and the caller scores it
  // itself before it asks for slot k again. False once the helper's score
  // is there (waiting for it while it is under way), and for a slot
  // already scored in this step.
  bool take_back(int k) {
    slot& s = slots_[k];
    spin_until([&] { return s.current.load(std::memory_order_relaxed) != state::busy; });
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return s.current.load(std::memory_order_relaxed) != state::busy; });
    if (s.current.load(std::memory_order_relaxed) == state::scored) return false;
    s.current.store(state::scored, std::memory_order_relaxed);
    return true;
  }

  // Ends slot k's part in this step: a parameter not taken up is
  // withdrawn, a score under way is waited for; the slot is idle again.
  void withdraw(int k) {
    slot& s = slots_[k];
    spin_until([&] { return s.current.load(std::memory_order_relaxed) != state::busy; });
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return s.current.load(std::memory_order_relaxed) != state::busy; });
    s.current.store(state::idle, std::memory_order_relaxed);
  }

  // Stops the helpers and joins them (a helper at work finishes its score
  // first). Does nothing when none is running.
  void stop() {
    for (std::size_t k = 1; k <= helpers_.size(); ++k) {
      slot& s = slots_[k];
      {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping.store(true, std::memory_order_relaxed);
      }
      s.changed.notify_one();
    }
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
  }

 private:
  enum class state { idle, posted, busy, scored };

  // A slot to a cache line of its own, so that the helpers' locks do not
  // share lines. At most one thread waits on a slot at a time: its helper
  // while the slot is not posted, the search only while it is busy. The
  // state and the flag are atomic only for the spin's look; they are
  // written under the mutex.
  struct alignas(64) slot {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<state> current{state::idle};
    std::atomic<bool> stopping{false};
  };

  template <class Score>
  void serve(int k, Score& score) {
    slot& s = slots_[k];
    auto called = [&] {
      return s.stopping.load(std::memory_order_relaxed) ||
             s.current.load(std::memory_order_relaxed) == state::posted;
    };
    for (;;) {
      spin_until(called);
      std::unique_lock<std::mutex> lock(s.mutex);
      s.changed.wait(lock, called);
      if (s.stopping.load(std::memory_order_relaxed)) return;
      s.current.store(state::busy, std::memory_order_relaxed);
      lock.unlock();
      score(k);
      lock.lock();
      s.current.store(state::scored, std::memory_order_relaxed);
      s.changed.notify_one();
    }
  }

  // Spins until done() or for about kSpin, whichever comes first.
  template <class Done>
  static void spin_until(Done done) {
    constexpr std::chrono::microseconds kSpin(20);
    const auto end = std::chrono::steady_clock::now() + kSpin;
    while (!done()) {
      for (int i = 0; i < 32; ++i) pause();
      if (std::chrono::steady_clock::now() > end) return;
    }
  }

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  slot slots_[kMaxSearchThreads];
  std::vector<std::thread> helpers_;
};

}  // namespace splinelib::detail
