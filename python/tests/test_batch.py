"""Many series in one call: every series of a batch is, bit for bit, the
single fit of that series (values, derivatives, numbers and form), for one
shared x and one x a series, along any axis, for series of their own
lengths, with failing series raising with their index or giving NaN; the
layout of results, indexing, the arguments' checks; and Splines that
pickle, copy and come from a piecewise polynomial."""

import copy
import pickle
import warnings

import numpy as np
import pytest

import splinelib

RNG = np.random.default_rng(20250311)
XQ = np.r_[np.linspace(-0.5, 5.5, 41), 2.0, np.nan, 2.0]


def same(a, b):
    """The same shape and the same doubles, bit for bit (NaN included)."""
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


def noisy(shape, n, axis):
    """Abscissae of one shared x and of one x a series (scrambled), and
    ordinates, with the n points of each series along axis."""
    full = list(shape)
    full.insert(axis if axis >= 0 else len(full) + axis + 1, n)
    shared = RNG.permutation(np.linspace(0.0, 5.0, n) + RNG.uniform(0.0, 0.04, n))
    own = np.moveaxis(RNG.uniform(0.0, 5.0, tuple(shape) + (n,)), -1, axis)
    grid = np.moveaxis(np.broadcast_to(shared, tuple(shape) + (n,)), -1, axis)
    y = np.sin(1.3 * grid) + 0.2 * RNG.standard_normal(full)
    return shared, own, y


def series(a, axis, index):
    """Series index (a tuple over the batch's shape) of an array along axis."""
    moved = np.moveaxis(a, axis, -1)
    return moved[index]


FITS = {
    # Equal abscissae an error, as the other fits make them.
    "smoothing": lambda x, y, **k: splinelib.smoothing_spline(x, y, ties="error", **k),
    "interpolating 3": lambda x, y, **k: splinelib.interpolating_spline(x, y, **k),
    "interpolating 5": lambda x, y, **k: splinelib.interpolating_spline(x, y, 5, **k),
    "sigma": lambda x, y, **k: splinelib.smooth_with_sigma(x, y, 0.2, **k),
    "sigma exact": lambda x, y, **k: splinelib.smooth_with_sigma(x, y, 0.2, exact_bound=True, **k),
}


def expect_as_single(batch, single):
    assert batch.batch_shape == () and single.batch_shape == ()
    assert batch.failed == single.failed
    for nu in range(4):
        assert same(batch(XQ, nu), single(XQ, nu)), nu
    for name in ("rho", "score", "lam"):
        assert (getattr(batch, name) is None) == (getattr(single, name) is None)
        if getattr(single, name) is not None:
            assert same(getattr(batch, name), getattr(single, name)), name
    assert same(batch.breaks, single.breaks) and same(batch.coefficients, single.coefficients)
    if single.knots is not None:
        assert same(batch.knots, single.knots) and same(batch.bspline_coefficients, single.bspline_coefficients)


@pytest.mark.parametrize("fit", sorted(FITS))
@pytest.mark.parametrize("shape, axis", [((5,), 0), ((4,), -1), ((2, 3), 1), ((3, 2), 0)])
@pytest.mark.parametrize("own_x", [False, True])
def test_every_series_is_its_single_fit(fit, shape, axis, own_x):
    n = 23
    shared, own, y = noisy(shape, n, axis)
    x = own if own_x else shared
    for workers in (1, 3, None):
        s = FITS[fit](x, y, axis=axis, workers=workers)
        assert s.batch_shape == shape
        out = s(XQ, 1)
        place = axis if axis >= 0 else len(shape) + axis + 1
        assert out.shape == shape[:place] + XQ.shape + shape[place:]
        for index in np.ndindex(shape):
            xi = series(x, axis, index) if own_x else shared
            alone = FITS[fit](xi, series(y, axis, index))
            expect_as_single(s[index], alone)
            assert same(series(out, place, index), alone(XQ, 1))
            for name in ("rho", "score", "lam"):
                if getattr(alone, name) is not None:
                    assert same(getattr(s, name)[index], getattr(alone, name))
        if s.knots is not None:
            assert s.knots.shape == shape + (n + (4 if fit.endswith("3") else 6),)


def test_the_facade_and_the_filter_take_batches():
    shared, own, y = noisy((3, 2), 30, 1)
    xvec = np.linspace(0.1, 4.9, 11)
    for itype, x in [(9, shared), (6, own), (12, shared)]:
        got = splinelib.dsplez(x, y, itype, 1, xvec, axis=1, workers=2)
        assert got.shape == (3, 11, 2)
        for index in np.ndindex(3, 2):
            xi = x if x.ndim == 1 else series(x, 1, index)
            assert same(series(got, 1, index), splinelib.dsplez(xi, series(y, 1, index), itype, 1, xvec))
    waves = np.cumsum(RNG.standard_normal((64, 3)), axis=0)
    got = splinelib.spectral_smooth(waves, 9, "parabolic", axis=0, workers=3)
    for j in range(3):
        assert same(got[:, j], splinelib.spectral_smooth(waves[:, j], 9, "parabolic"))


def ragged(lengths):
    xs = np.empty(len(lengths), dtype=object)
    ys = np.empty(len(lengths), dtype=object)
    for i, n in enumerate(lengths):
        xs[i] = RNG.uniform(0.0, 5.0, n)
        ys[i] = np.cos(xs[i]) + 0.1 * RNG.standard_normal(n)
    return xs, ys


@pytest.mark.parametrize("fit", sorted(FITS))
def test_series_of_their_own_lengths(fit):
    xs, ys = ragged([7, 40, 12, 300, 9])
    s = FITS[fit](xs, ys, workers=2)
    assert s.batch_shape == (5,)
    assert s(XQ).shape == (5,) + XQ.shape
    for i in range(5):
        alone = FITS[fit](xs[i], ys[i])
        expect_as_single(s[i], alone)
        assert same(s(XQ)[i], alone(XQ))
    # Parts of different shapes are taken one series at a time.
    with pytest.raises(ValueError, match="breaks of different shapes"):
        s.breaks
    # A two-dimensional object array of series; sigma one a point.
    grid_x, grid_y = xs[:4].reshape(2, 2), ys[:4].reshape(2, 2)
    sigma = np.empty((2, 2), dtype=object)
    for index in np.ndindex(2, 2):
        sigma[index] = np.full(len(grid_x[index]), 0.05) * (1 + index[0])
    s = splinelib.smooth_with_sigma(grid_x, grid_y, sigma)
    for index in np.ndindex(2, 2):
        expect_as_single(s[index], splinelib.smooth_with_sigma(grid_x[index], grid_y[index], sigma[index]))
    with pytest.raises(ValueError, match="x and y of series 1 must have the same length, not 40 and 39"):
        ys[1] = ys[1][:-1]
        splinelib.smoothing_spline(xs, ys)


def failing_batch():
    """Four series along axis 0 of (n, 2, 2) with one x a series; series
    (1, 0) has two equal abscissae."""
    shared, own, y = noisy((2, 2), 12, 0)
    own[5, 1, 0] = own[2, 1, 0]
    return own, y


def test_errors_raise_name_the_first_failed_series_with_its_own_error():
    x, y = failing_batch()
    x[3, 1, 1] = x[4, 1, 1]
    with pytest.raises(splinelib.LibraryError) as info:
        splinelib.smoothing_spline(x, y, ties="error", workers=4)
    alone = None
    try:
        splinelib.smoothing_spline(x[:, 1, 0], y[:, 1, 0], ties="error")
    except splinelib.LibraryError as e:
        alone = e
    e = info.value
    assert str(e) == f"series (1, 0) of the batch of shape (2, 2) (indices counted from 0): {alone}"
    assert (e.series, e.type, e.code, e.routine) == ((1, 0), alone.type, alone.code, alone.routine)
    # A batch of one dimension names its series by a number; SMOO's own
    # rejection is a ValueError.
    with pytest.raises(splinelib.LibraryError, match=r"^series 2 \(counted from 0\): .*must be distinct") as info:
        splinelib.interpolating_spline(x.reshape(12, 4), y.reshape(12, 4))
    assert info.value.series == 2
    with pytest.raises(ValueError, match=r"^series \(1, 0\) of the batch .*: IN SMOO, EITHER N IS LESS THAN 3") as info:
        splinelib.smooth_with_sigma(x, y, 0.1)
    assert not isinstance(info.value, splinelib.LibraryError) and info.value.series == (1, 0)


@pytest.mark.parametrize("fit", sorted(FITS))
def test_errors_nan_give_nan_where_a_series_failed_and_its_single_fit_elsewhere(fit):
    x, y = failing_batch()
    s = FITS[fit](x, y, errors="nan")
    assert s.failed.dtype == bool and s.failed.tolist() == [[False, False], [True, False]]
    out = s(XQ)
    assert np.isnan(out[:, 1, 0]).all()
    assert s[1, 0].failed and np.isnan(s[1, 0](XQ)).all()
    for index in [(0, 0), (0, 1), (1, 1)]:
        alone = FITS[fit](x[(slice(None),) + index], y[(slice(None),) + index])
        expect_as_single(s[index], alone)
        assert same(out[(slice(None),) + index], alone(XQ))
    if s.rho is not None:
        assert np.isnan(s.rho[1, 0]) and np.isnan(s[1, 0].rho) and not np.isnan(s.rho[0, 0])
    assert np.isnan(s.coefficients[1, 0]).all() and not np.isnan(s.coefficients[0, 0]).any()
    # The facade alike; and one series that fails.
    got = splinelib.dsplez(x, y, 6, 0, [1.0, 2.0], errors="nan")
    assert np.isnan(got[:, 1, 0]).all() and not np.isnan(got[:, 0, 0]).any()
    single = FITS[fit](x[:, 1, 0], y[:, 1, 0], errors="nan")
    assert single.failed and np.isnan(single(XQ)).all()


def test_warnings_of_the_series_come_once_for_each_message():
    # Abscissae 1e-320 apart: the fit of order 3 warns of them.
    close = np.array([0.0, 1e-320, 1.0, 2.0, 3.0, 4.0])
    x = np.stack([np.arange(6.0), close, close, np.arange(6.0) + 0.5])
    y = np.tile([0.0, 1.0, 0.0, 1.0, 0.0, 1.0], (4, 1))
    with warnings.catch_warnings(record=True) as alone:
        warnings.simplefilter("always")
        expected = splinelib.dsplez(close, y[1], 5, 0, [0.5, 1.5])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        got = splinelib.dsplez(x, y, 5, 0, [0.5, 1.5], axis=1)
    assert same(got[1], expected)
    assert [str(w.message) for w in caught] == [
        f"series 1 (counted from 0) and 1 other series: {w.message}" for w in alone
    ]
    assert alone and all(w.category is RuntimeWarning for w in caught)


@pytest.mark.parametrize("workers", [0, -2, 1.5, "4", True, [2]])
def test_workers_must_be_none_minus_one_or_a_positive_count(workers):
    shared, own, y = noisy((3,), 10, 0)
    with pytest.raises(ValueError, match="workers must be None, -1 or a positive count"):
        splinelib.smoothing_spline(shared, y, workers=workers)
    with pytest.raises(ValueError, match="workers must be None, -1 or a positive count"):
        splinelib.smoothing_spline(shared, y[:, 0], workers=workers)


def test_argument_checks():
    shared, own, y = noisy((3,), 10, 0)
    expected = splinelib.smoothing_spline(shared, y)(XQ)
    for workers in (-1, np.int64(2), 10**30):
        assert same(splinelib.smoothing_spline(shared, y, workers=workers)(XQ), expected)
    with pytest.raises(ValueError, match='errors must be "raise" or "nan", not "ignore"'):
        splinelib.smoothing_spline(shared, y, errors="ignore")
    with pytest.raises(np.AxisError):
        splinelib.smoothing_spline(shared, y, axis=2)
    with pytest.raises(np.AxisError):
        splinelib.smoothing_spline(shared, y[:, 0], axis=1)
    with pytest.raises(ValueError, match=r"x must be one-dimensional of length y.shape\[axis\] = 3, or of the shape of y \(10, 3\)"):
        splinelib.smoothing_spline(shared, y, axis=1)
    with pytest.raises(ValueError, match=r"sigma must be a number, one-dimensional of length"):
        splinelib.smooth_with_sigma(shared, y, np.ones((2, 2)))
    with pytest.raises(TypeError, match="must hold real numbers"):
        splinelib.smoothing_spline(shared, y + 0j)
    # A batch of no series.
    empty = splinelib.smoothing_spline(shared, np.ones((10, 0)))
    assert empty.batch_shape == (0,) and empty(XQ).shape == XQ.shape + (0,)


def test_indexing_a_batch():
    shared, own, y = noisy((3, 4), 15, 1)
    s = splinelib.smoothing_spline(shared, y, axis=1)
    out = s(XQ)
    assert out.shape == (3, XQ.size, 4)
    for key, expected in [
        ((2, 3), out[2, :, 3]),
        ((-1, 0), out[-1, :, 0]),
        ((1,), out[1]),
        (1, out[1]),
        ((slice(None), 2), out[:, :, 2]),
        ((slice(1, None), slice(None, None, 2)), out[1:, :, ::2]),
        ((Ellipsis, 1), out[..., 1]),
        ((0, Ellipsis), out[0]),
        (Ellipsis, out),
    ]:
        assert same(s[key](XQ), expected), key
    assert s[1:, ::2].batch_shape == (2, 2) and s[1, 2].batch_shape == ()
    assert same(s[0].rho, s.rho[0])
    assert len(list(s)) == 3
    with pytest.raises(IndexError):
        s[3]
    with pytest.raises(TypeError, match="indexed by integers, slices and Ellipsis"):
        s[[0, 1]]
    with pytest.raises(TypeError, match="one series cannot be indexed"):
        s[0, 0][0]


ALL_FORMS = {
    "smoothing": lambda x, y, **k: splinelib.smoothing_spline(x, y, ties="error", extrapolate="linear", **k),
    "interpolating": lambda x, y, **k: splinelib.interpolating_spline(x, y, 4, **k),
    "sigma": lambda x, y, **k: splinelib.smooth_with_sigma(x, y, 0.2, **k),
}


@pytest.mark.parametrize("form", sorted(ALL_FORMS))
def test_splines_pickle_and_copy_to_the_same_values(form):
    # One series, a batch, a batch with a failed series, series of their
    # own lengths and part of a batch.
    shared, own, y = noisy((2, 3), 20, 0)
    xs, ys = ragged([6, 30, 11])
    kinds = [ALL_FORMS[form](shared, y[:, 0, 0]), ALL_FORMS[form](own, y)]
    own[4, 1, 2] = own[7, 1, 2]
    kinds += [ALL_FORMS[form](own, y, errors="nan"), ALL_FORMS[form](xs, ys), kinds[1][1:, ::2]]
    assert kinds[2].failed[1, 2]
    for s in kinds:
        state = s.__getstate__()
        assert all(isinstance(v, np.ndarray) for v in state["breaks"] + state["coefficients"])
        for t in (pickle.loads(pickle.dumps(s, protocol=p)) for p in (2, pickle.HIGHEST_PROTOCOL)):
            for u in (t, copy.copy(s), copy.deepcopy(s)):
                assert u.batch_shape == s.batch_shape
                assert same(u.failed, s.failed)
                for nu in range(4):
                    assert same(u(XQ, nu), s(XQ, nu))
                assert u.extrapolate == s.extrapolate
                for name in ("rho", "score", "lam", "df", "rss", "sigma", "degree"):
                    assert same(getattr(u, name) if getattr(u, name) is not None else np.nan,
                                getattr(s, name) if getattr(s, name) is not None else np.nan)
                if form != "interpolating":
                    # The statistics restored, as the standard errors show
                    # (series of their own lengths have leverages of their
                    # own lengths, taken one series at a time).
                    if s is not kinds[3]:
                        assert same(u.leverage, s.leverage)
                    assert same(u.standard_error(XQ), s.standard_error(XQ))
                if s.batch_shape and s.batch_shape[0] == 2:
                    assert same(u[1, 0](XQ), s[1, 0](XQ))
    with pytest.raises(ValueError, match="not the state of a Spline"):
        state = kinds[1].__getstate__()
        state["coefficients"] = (state["coefficients"][0][:-1], state["coefficients"][1])
        splinelib.Spline.__new__(splinelib.Spline).__setstate__(state)


def test_from_pp_takes_the_form_the_fits_give():
    x, y = RNG.uniform(0.0, 5.0, 30), RNG.standard_normal(30)
    for s in (splinelib.smoothing_spline(x, y), splinelib.interpolating_spline(x, y, 5)):
        t = splinelib.Spline.from_pp(s.breaks, s.coefficients)
        assert t.rho is None and t.degree == s.degree
        for nu in range(5):
            assert same(t(XQ, nu), s(XQ, nu))
        assert same(pickle.loads(pickle.dumps(t))(XQ), t(XQ))
    # A cubic given by its Taylor coefficients on two pieces.
    p = np.polynomial.Polynomial([1.0, -2.0, 0.5, 0.25])
    breaks = np.array([-1.0, 0.5, 2.0])
    coefficients = np.array([[p.deriv(j)(b) if j else p(b) for b in breaks[:-1]] for j in range(4)])
    t = splinelib.Spline.from_pp(breaks, coefficients)
    q = np.linspace(-3.0, 4.0, 29)
    np.testing.assert_allclose(t(q), p(q), rtol=1e-13, atol=1e-12)
    np.testing.assert_allclose(t(q, 2), p.deriv(2)(q), rtol=1e-13, atol=1e-12)
    with pytest.raises(splinelib.LibraryError, match="strictly increasing"):
        splinelib.Spline.from_pp(breaks[::-1], coefficients)
    with pytest.raises(ValueError, match="one more value than coefficients has columns"):
        splinelib.Spline.from_pp(breaks[:2], coefficients)
    with pytest.raises(ValueError, match="two-dimensional"):
        splinelib.Spline.from_pp(breaks, coefficients[0])
