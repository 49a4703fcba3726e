// The error state's switches for the library's own routines and its tests;
// not installed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "splinelib/errors.hpp"

namespace splinelib::detail {

// Puts the calling thread's error state back to its initial condition:
// level 1 ("USER"), no pending message, empty parameters, units 5, 6, 6
// (tests only). The stop handler and the output sink are left as they are.
void reset_error_state();
// Where unit 6 (and any other unit number) is written for the calling
// thread: the sink receives whole lines, each ending in a newline, the
// lines of one message in one piece. The default writes to std::cout, so
// that messages interleave with the programs' console output (a message
// of one thread is never split by another's); an empty function restores
// it (tests capture the output with their own sink). Other threads keep
// their own sinks; a new thread starts with the default.
void set_error_output(std::function<void(std::string_view)> sink);
// When the call running on this thread is to end (cancel_requested),
// posts (4, kCancelled) at the current level and returns true; the routine
// then returns at once.
bool post_if_cancelled();

// The calling thread's error state in its innermost contexts: the types
// and codes of the top `depth` levels and of every level above them (the
// one the routine called last among them left), the pending message, the
// parameters set and not yet posted, and the pending flags of types 6 and
// 7. Put back into the same contexts entered again, it makes what the
// routines then post, print and stop exactly what they would have had
// they repeated every step that led there: a fit made once can be
// evaluated again for a second call with that call's messages.
struct error_levels {
  int first = 1;  // the lowest level saved
  std::vector<int> types, codes;
  std::string pending, parameters;
  bool pending_warning = false, pending_fatal = false;
};
error_levels save_error_levels(int depth);
// Puts back what save_error_levels kept. The caller has entered the same
// contexts again, so that the level is the one saved.
void restore_error_levels(const error_levels& saved);

}  // namespace splinelib::detail
