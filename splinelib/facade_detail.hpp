// The facade's calls for several derivative orders of one fit; not
// installed.
#pragma once

namespace splinelib::detail {

// Does what the NCALL calls
//   DSPLEZ(NDATA, XDATA, FDATA, ITYPE, IDER[c], N, XVEC, VALUE[c]),
// c = 0..NCALL-1, one after the other, do: the same values bit for bit, the
// same messages in the same order and layout (a warning of the fit printed
// once for each call), the same stops (an error that stops does so in the
// call that posts it, before any later call) and the same error state
// afterwards. For types 4 to 9 the data and points are sorted and the
// spline fitted in the first call only, the later ones evaluating that fit
// again: what they would have posted while fitting is the first call's,
// which is put back in their contexts before they evaluate. The other
// types fit again in each call, as does every call after a first one that
// ended before its evaluation. The work space of the first call is kept
// until the last one ends.
void DSPLEZ_derivatives(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int NCALL,
                        const int* IDER, int N, const double* XVEC, double* const* VALUE);

}  // namespace splinelib::detail
