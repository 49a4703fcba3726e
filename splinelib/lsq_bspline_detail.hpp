// The facade's least-squares types on data and points it has sorted; not
// installed.
#pragma once

namespace splinelib::detail {

// DS8LEZ (ITYPE 10..12) or DS9LEZ (13..15) for a caller that has sorted
// the data and the evaluation points and checked both distinct: W3(1..NDATA)
// holds XDATA sorted and IWK(1..NDATA) the position in XDATA of each sorted
// value, as DSVRGP leaves them from IWK(i) = i; XS(1..N) holds XVEC sorted
// and POS(1..N) the position in XVEC of each. The knots, the fit and the
// evaluation use W1, W2, W3 and IWK as those routines do, the evaluation
// N elements of W3 less (lsq_method_work then leaves the last N of RWK
// to XS); XS and POS must lie beyond what they use (DS2LEZ keeps them at
// the ends of RWK and IWK). Values, errors and contexts are the routines',
// which sort the same abscissae to the same order themselves.
void lsq_fit_and_evaluate_sorted(int NDATA, const double* XDATA, const double* FDATA, int ITYPE, int IDER,
                                 int N, const double* XS, const int* POS, double* VALUE, double* W1,
                                 double* W2, double* W3, int* IWK);

}  // namespace splinelib::detail
