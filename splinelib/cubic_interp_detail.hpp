// The facade's piecewise cubic types on data and points it has sorted;
// not installed.
#pragma once

namespace splinelib::detail {

// DS3LEZ, DS4LEZ or DS5LEZ (ITYPE 1, 2 or 3) for a caller that has sorted
// the data and the evaluation points and checked both distinct: W1 holds
// XDATA sorted and IWK(1..NDATA) the position in XDATA of each sorted
// value, as DSVRGP leaves them from IWK(i) = i; XS(1..N) holds XVEC sorted
// and POS(1..N) the position in XVEC of each. The fit uses W1, W2 and W3
// as those routines do, the evaluation W3(1..3 N) and IWK(1..N), so XS and
// POS must lie beyond those (DS2LEZ keeps them at the ends of RWK and IWK).
// Values, errors and contexts are the routines', which sort the same
// abscissae to the same order themselves.
void local_cubic_sorted(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER, int N,
                        const double* XS, const int* POS, double* VALUE, double* W1, double* W2, double* W3,
                        int* IWK);

}  // namespace splinelib::detail
