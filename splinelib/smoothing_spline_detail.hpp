// The test hook of the cross-validated search; not installed.
#pragma once

namespace splinelib::detail {

// Test hook: when set on a thread, DC2SCV called on that thread reports
// every score evaluation of its parameter search, in order, from that
// thread. Off by default;
// when off it costs one test per evaluation.
enum class gcv_step {
  bracket,        // the two opening evaluations, rho = 2 then rho = 1
  halve,          // the score kept falling towards smaller rho
  double_up,      // first evaluation above the bracket, and each doubling
  golden_open,    // the two interior points of the golden section
  golden_lower,   // golden section kept the lower part (S1 < S2)
  golden_upper,   // golden section kept the upper part
  final_midpoint  // the midpoint of the final bracket
};
using gcv_observer = void (*)(gcv_step step, double rho, double score);
// Installs the observer (nullptr turns it off); returns the previous one.
gcv_observer set_gcv_observer(gcv_observer observer);

}  // namespace splinelib::detail
