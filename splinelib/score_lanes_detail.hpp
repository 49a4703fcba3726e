// The test switch of the cross-validated search's lanes; not installed.
#pragma once

namespace splinelib::detail {

// Whether DC2SCV may score several trial parameters in one pass, side by
// side in the lanes of a register (on by default), or only one per pass;
// the results are the same bits either way. The calling thread's own
// setting. Returns the previous one.
bool set_score_lanes(bool enabled);

}  // namespace splinelib::detail
