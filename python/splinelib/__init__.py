"""The spline library from Python.

dsplez(x, y, itype, ider, xvec, *, axis=0, workers=None, errors="raise")
    The fitting facade: the ider-th derivative at xvec of the spline fitted
    to (x, y) by method itype:
      1      cubic not-a-knot interpolation
      2      Akima's interpolation
      3      monotone cubic Hermite interpolation
      4 - 8  not-a-knot B-spline interpolation of order itype - 2
             (linear to quintic)
      9      cubic smoothing spline chosen by generalized cross-validation
      10-12  least-squares B-splines of order itype - 8 on fixed knots
      13-15  the same with variable knots.
smoothing_spline(x, y, w=None, *, lam=None, df=None, method="gcv", ties="merge",
                 tol=0.0, nan_policy="raise", extrapolate="polynomial", nknots=None,
                 axis=0, workers=None, errors="raise")
    The cubic smoothing spline minimising sum w (y - g)^2 + lam * integral
    g''^2, with weights, the smoothing given (lam, scipy's convention), met
    by a target df, or chosen by generalized ("gcv": dsplez type 9 bit for
    bit when nothing else is set) or leave-one-out ("cv") cross-validation;
    equal abscissae merged (or an error), non-finite points an error (or
    left out). The result holds lam, rho, df, score, rss, sigma and
    leverage (of the merged points) and gives standard errors. nknots=K
    fits the cubic spline on K knots at quantiles of x (R's nknots=).
interpolating_spline(x, y, degree=3, *, extrapolate="polynomial", axis=0, workers=None,
                     errors="raise")
    The not-a-knot B-spline interpolant of degree 2 to 5.
smooth_with_sigma(x, y, sigma, *, exact_bound=False, extrapolate="polynomial", axis=0,
                  workers=None, errors="raise")
    The natural cubic smoothing spline of points with standard deviation
    sigma (a number, or one per point), residual sum bounded by len(x).
    Reinsch's iteration decides the smoothing, as ostrand does; where it
    ends more than a factor 1.25 from the residual it can reach, a finish
    meets the bound. exact_bound=True runs that finish every time. The
    result has the statistics of smoothing_spline (weights 1 / sigma^2).
spectral_smooth(y, cut, filter="square", rotate=True, *, axis=0, workers=None)
    An evenly sampled series with its spectrum cut after point cut.
Spline.from_pp(breaks, coefficients)
    The spline of a piecewise-polynomial form (coefficients[j, i] the j-th
    derivative at breaks[i] from the right).

The fits return a Spline, callable as s(xq, nu=0, extrapolate=None) for
the nu-th derivative at points xq of any shape and order; s.breaks and
s.coefficients give its piecewise-polynomial form, coefficients[j, i] being
the j-th derivative at breaks[i] from the right. s.derivative(nu=1) and
s.antiderivative(nu=1) are Splines, s.integrate(a, b) the integral,
s.to_scipy() the equal scipy PPoly (BSpline for interpolating_spline), and
the smoothing fits' s.standard_error(xq, sigma=None) the pointwise Bayesian
standard error. Beyond its ends a spline extends as its extrapolate says:
"polynomial" (the end pieces, the default), "linear", "constant", "nan" or
"raise", set by the fitting functions' extrapolate= and overridden per
call. Inputs may be of any real dtype and in any order; the data (x, y, w,
sigma) must be finite: a NaN or an infinity is a ValueError naming the
argument and its first bad index (smoothing_spline(nan_policy="omit")
leaves such points out).
Errors of the library raise LibraryError, a ValueError that carries the
library's message and its type, code and routine; warnings of the library
are RuntimeWarnings. Calls run without the interpreter lock, and calls from
several threads run side by side.

Many series: y of shape (..., n, ...) with the points along axis is a batch
of series, x one-dimensional (shared) or of y's shape (one x a series);
object arrays of one-dimensional arrays hold series of their own lengths.
The series are fitted on workers threads (None or -1: all cores, or the
count SPLINELIB_THREADS sets), each bit for bit as it would be alone, and
the result is one Spline: s(xq) has shape y.shape[:axis] + xq.shape +
y.shape[axis+1:], s.rho and the other numbers are arrays of the batch's
shape (s.batch_shape), and s[i] (integers, slices, Ellipsis) gives series.
errors="raise" raises the error of the first failed series, naming its index
(counted from 0; a tuple for batches of several dimensions) and carrying it
as the attribute series; errors="nan" gives NaN for it, s.failed marking
it. Splines are immutable: copy.copy and copy.deepcopy share the fits, and
pickling goes through plain arrays to exactly the same values, so that
Splines travel to worker processes (examples/dask/ runs a Dask cluster).
The cross-validated fits score several trial parameters at once from 10000
points (SPLINELIB_THREADS=n sets the count, 1 to 16; the results do not
depend on it), one at a time when the fit starts while another call is
under way and SPLINELIB_THREADS is not set; an invalid SPLINELIB_THREADS
gives a RuntimeWarning and the default count.
"""

from ._splinelib import (
    __version__,
    LibraryError,
    Spline,
    dsplez,
    interpolating_spline,
    smooth_with_sigma,
    smoothing_spline,
    spectral_smooth,
)

__all__ = [
    "LibraryError",
    "Spline",
    "dsplez",
    "interpolating_spline",
    "smooth_with_sigma",
    "smoothing_spline",
    "spectral_smooth",
]
