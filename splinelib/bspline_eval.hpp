// B-spline evaluation on a grid and the interval search shared with the
// piecewise-cubic evaluation.
#pragma once

namespace splinelib {

// de Boor's interval search with a remembered start index (process-wide,
// initially 1). Returns in LEFT the index with XT(LEFT) <= X < XT(LEFT+1)
// inside the range, 1 left of XT(1), LXT at or right of XT(LXT). The first
// argument is not read. XT points at XT(1).
void search_interval(int unused, int LXT, const double* XT, double X, int& LEFT);

}  // namespace splinelib
