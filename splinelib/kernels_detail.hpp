// Switches of the kernels for the library's tests; not installed.
#pragma once

namespace splinelib::detail {

// Switches the sort's fast ways (increasing values kept, the radix sort of
// distinct values) off and on again for the calling thread, so that tests
// can hold their results against the quicksort. On by default.
void set_fast_paths(bool enabled);
bool fast_paths();
// Switches the use of the processor's fused multiply-add and AVX vectors
// (refinement residuals, the lanes of the B-spline routines) off and on
// again for the calling thread where the processor has them, so that tests
// reach the ways taken on processors without them. On by default.
void set_processor_extensions(bool enabled);

}  // namespace splinelib::detail
