// The not-a-knot routines on abscissae the caller has sorted, for the
// facade and the fit object; not installed.
#pragma once

namespace splinelib::detail {

// DB2NAK and DB2INT for abscissae sorted by the caller: XSRT (DB2NAK) and
// WK2 (DB2INT) already hold XDATA sorted, IPERM and IWK the position of
// each sorted value in XDATA, as DSVRGP leaves them from IPERM(i) = i.
// The results, errors and contexts are those of the routines, which sort
// the same abscissae to the same order themselves; DB2NAK_sorted writes
// neither XSRT nor IPERM.
void DB2NAK_sorted(int NDATA, const double* XDATA, int KORDER, double* XKNOT, const double* XSRT,
                   const int* IPERM);
void DB2INT_sorted(int NDATA, const double* XDATA, const double* FDATA, int KORDER, const double* XKNOT,
                   double* BSCOEF, double* WK1, double* WK2, double* WK3, int* IWK);

}  // namespace splinelib::detail
