// Test support for library routines: the error unit is captured, a stop
// of the program becomes an exception, and a routine can be run below a
// context "TEST" that stands for a calling program, so that the errors it
// posts can be read back before they are printed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "splinelib/errors.hpp"
#include "splinelib/errors_detail.hpp"
#include "splinelib/facade.hpp"
#include "splinelib/kernels.hpp"
#include "splinelib/kernels_detail.hpp"

namespace splinelib::testing_support {

struct program_stopped {};

// A cancellation poll (cancel_hook) that counts its questions and answers
// true at the k-th (never for k = 0).
struct cancel_at {
  int k = 0;
  int asked = 0;
  static bool poll(void* self) {
    auto& c = *static_cast<cancel_at*>(self);
    return ++c.asked == c.k;
  }
};

// The threads of the process.
inline long thread_count() {
  long count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// The threads of the process once the count has held for 20 ms (two
// seconds at the most): a joined thread leaves /proc/self/task a moment
// after its join returns, a moment that a loaded machine stretches, so a
// count taken just after threads ended may still hold them.
inline long thread_count_steady() {
  using clock = std::chrono::steady_clock;
  const auto give_up = clock::now() + std::chrono::seconds(2);
  long count = thread_count();
  auto since = clock::now();
  while (clock::now() - since < std::chrono::milliseconds(20) && clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long now = thread_count();
    if (now != count) count = now, since = clock::now();
  }
  return count;
}

// The threads of the process once it has come back to expected, or after
// two seconds, for the same reason. A thread left running stays counted.
inline long thread_count_settled(long expected) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  long count = thread_count();
  while (count != expected && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = thread_count();
  }
  return count;
}

// The text with every line start " *** " and every run of blanks reduced to
// one blank, so that a message can be found whatever its line breaks.
inline std::string flattened(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 5) == " *** ") {
      i += 4;
      if (out.empty() || out.back() != ' ') out += ' ';
      continue;
    }
    const char c = text[i] == '\n' ? ' ' : text[i];
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// The ways through the library that tests hold against each other: the
// library as this processor runs it, without the processor's fused
// multiply-add and AVX vectors (as on processors without them), and in
// addition with the quicksort for every sort, the reference (last).
enum library_way { fast_way, fast_way_without_extensions, plain_way, library_ways };

// Takes the way for the runs that follow; take_way(fast_way) puts back the
// library's defaults.
inline void take_way(int way) {
  detail::set_fast_paths(way != plain_way);
  detail::set_processor_extensions(way == fast_way);
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::reset_error_state();
    detail::set_error_output([this](std::string_view text) { output_ += text; });
    set_stop_handler([] { throw program_stopped{}; });
  }
  void TearDown() override {
    take_way(fast_way);
    set_stop_handler(nullptr);
    detail::set_error_output(nullptr);
    detail::reset_error_state();
  }

  // Type and code the called routines left at the level of the caller.
  struct outcome {
    int type = 0;
    int code = 0;
    bool stopped = false;
  };

  // Runs body below the context "TEST": errors of the routines it calls
  // pass up to TEST and are printed, and may stop, only when TEST closes.
  template <class Body>
  outcome below_caller(Body&& body) {
    outcome result;
    output_.clear();
    try {
      E1PSH("TEST");
      body();
      result.type = N1RTY(0);
      result.code = N1RCD(0);
      E1POP("TEST");
    } catch (const program_stopped&) {
      result.stopped = true;
      detail::reset_error_state();
    }
    return result;
  }

  // Runs body as the program would call the library: a terminal error
  // prints and stops at once. Returns whether the run stopped.
  template <class Body>
  bool as_program(Body&& body) {
    output_.clear();
    try {
      body();
    } catch (const program_stopped&) {
      detail::reset_error_state();
      return true;
    }
    return false;
  }

  // The IDER-th derivative at xvec of the facade's fit of type itype, as a
  // program gets it; positions the call leaves alone read 99.
  std::vector<double> fit(const std::vector<double>& x, const std::vector<double>& f, int itype, int ider,
                          const std::vector<double>& xvec) {
    std::vector<double> value(xvec.size(), 99.0);
    DSPLEZ(static_cast<int>(x.size()), x.data(), f.data(), itype, ider, static_cast<int>(xvec.size()),
           xvec.data(), value.data());
    return value;
  }

  // Whether the captured output holds the message, line breaks aside.
  bool printed(std::string_view message) const {
    return flattened(output_).find(flattened(message)) != std::string::npos;
  }

  std::string output_;
};

}  // namespace splinelib::testing_support
