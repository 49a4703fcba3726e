"""The Python module against closed forms, identities and scipy."""

import threading
import warnings

import numpy as np
import pytest
from scipy.interpolate import make_interp_spline, make_smoothing_spline

import splinelib

RNG = np.random.default_rng(20240611)


def noisy_sine(n, clustered=False):
    u = np.sort(RNG.uniform(0.0, 1.0, n))
    x = 3.0 * (u**3 if clustered else u)
    return x, np.sin(2.0 * x) + 0.1 * RNG.standard_normal(n)


def cubic(x, nu=0):
    p = np.polynomial.Polynomial([1.0, -2.0, 0.5, 0.25])
    return p.deriv(nu)(x) if nu else p(x)


# ------------------------------------------------------------------ dsplez


@pytest.mark.parametrize("itype", [5, 6, 7, 8])
def test_dsplez_reproduces_a_cubic_in_any_order(itype):
    # Not-a-knot interpolation of order 3 and more keeps a cubic only from
    # order 4 on; order 3 (itype 5) reproduces it up to the data's shape,
    # so it is held to a quadratic instead.
    x = RNG.permutation(np.linspace(-1.0, 2.0, 17))
    f = (lambda t, nu=0: np.polynomial.Polynomial([1.0, -2.0, 0.5]).deriv(nu)(t)) if itype == 5 else cubic
    xvec = np.array([1.7, -0.9, 0.3, 0.05])
    for ider in (0, 1, 2):
        got = splinelib.dsplez(x, f(x), itype, ider, xvec)
        np.testing.assert_allclose(got, f(xvec, ider), rtol=0, atol=1e-11)


def test_dsplez_takes_any_real_dtype_and_lists():
    x = np.arange(10)
    y = x * 2 + 1
    expected = splinelib.dsplez(x.astype(float), y.astype(float), 6, 0, [2.5, 7.25])
    for xs, ys in [(x, y), (x.astype(np.float32), y.astype(np.int8)), (list(x), list(y))]:
        np.testing.assert_array_equal(splinelib.dsplez(xs, ys, 6, 0, [2.5, 7.25]), expected)
    np.testing.assert_allclose(expected, [6.0, 15.5], atol=1e-13)
    with pytest.raises(TypeError, match="real numbers"):
        splinelib.dsplez(x + 0j, y, 6, 0, [1.0])


@pytest.mark.parametrize(
    "args, code, message",
    [
        ((np.arange(6.0), np.ones(6), 9, 0, []), 1, "The length of XVEC must be at least 1 while N = 0 is given."),
        ((np.arange(6.0), np.ones(6), 0, 0, [1.0]), 3, "ITYPE must be in the range 1,..,15, but ITYPE = 0."),
        ((np.arange(3.0), np.ones(3), 9, 0, [1.0]), 7, "The number of data points must be 4 or more, but NDATA = 3."),
        (([0.0, 1.0, 2.0, 1.0, 3.0], np.ones(5), 6, 0, [1.5]), 1, "XDATA(2) = XDATA(4) = 1.000000000000000D+00."),
    ],
)
def test_library_errors_raise_with_the_library_message_and_print_nothing(capfd, args, code, message):
    with pytest.raises(splinelib.LibraryError) as info:
        splinelib.dsplez(*args)
    assert isinstance(info.value, ValueError)
    assert message in str(info.value)
    assert info.value.code == code
    assert info.value.routine == "DSPLEZ"
    assert info.value.type in (4, 5)
    # The interpreter lives on, the library is ready for the next call.
    np.testing.assert_allclose(splinelib.dsplez(np.arange(6.0), np.arange(6.0), 9, 1, [2.5]), [1.0])
    assert capfd.readouterr() == ("", "")


def test_length_mismatch_is_a_value_error():
    with pytest.raises(ValueError, match="x and y must have the same length, not 4 and 3"):
        splinelib.smoothing_spline(np.arange(4.0), np.arange(3.0))


# -------------------------------------------------------- smoothing spline


def penalized_sum(f, x, y, lam):
    """sum (y - f)^2 + lam * integral f''^2 of a cubic spline with knots x."""
    a, b, h = f(x[:-1], 2), f(x[1:], 2), np.diff(x)
    return np.sum((f(x) - y) ** 2) + lam * np.sum(h * (a * a + a * b + b * b) / 3.0)


@pytest.mark.parametrize("clustered", [False, True])
def test_smoothing_spline_matches_scipy_with_the_parameter_mapped(clustered):
    x, y = noisy_sine(300, clustered)
    order = RNG.permutation(len(x))
    s = splinelib.smoothing_spline(x[order], y[order])
    assert s.rho > 0 and s.score > 0 and s.lam > 0
    np.testing.assert_array_equal(s.breaks, x)
    assert s.coefficients.shape == (4, len(x) - 1)
    try:
        reference = make_smoothing_spline(x, y, lam=s.lam)
    except Exception as error:  # scipy gives up on some clustered abscissae
        pytest.skip(f"scipy: {error}")
    # Both minimise the same penalized sum; on clustered abscissae scipy's
    # solution is the less accurate one, so there the library's sum must be
    # the smaller.
    ours, theirs = penalized_sum(s, x, y, s.lam), penalized_sum(reference, x, y, s.lam)
    assert ours <= theirs * (1 + 1e-9)
    if not clustered:
        xq = np.linspace(x[0], x[-1], 97)
        for nu in (0, 1, 2):
            np.testing.assert_allclose(s(xq, nu), reference(xq, nu), rtol=0, atol=1e-6 * 10**nu)


def test_smoothing_spline_keeps_a_straight_line_and_its_derivatives():
    x = RNG.permutation(np.linspace(0.0, 5.0, 40))
    s = splinelib.smoothing_spline(x, 3.0 - 0.5 * x)
    xq = np.array([[0.1, 4.9], [2.0, 2.0]])
    np.testing.assert_allclose(s(xq), 3.0 - 0.5 * xq, atol=1e-12)
    np.testing.assert_allclose(s(xq, 1), np.full(xq.shape, -0.5), atol=1e-12)
    np.testing.assert_allclose(s(xq, 3), np.zeros(xq.shape), atol=1e-10)
    assert s(xq).shape == xq.shape


def test_evaluation_in_any_order_with_repeats_and_nan():
    x, y = noisy_sine(50)
    s = splinelib.smoothing_spline(x, y)
    xq = np.array([2.0, 0.5, np.nan, 2.0, 0.5, 1.0])
    got = s(xq)
    np.testing.assert_array_equal(got[[0, 1, 5]], s(np.array([2.0, 0.5, 1.0]))[[0, 1, 2]])
    assert got[3] == got[0] and got[4] == got[1] and np.isnan(got[2])
    # The coefficients are the derivatives at the break points.
    for nu in range(4):
        np.testing.assert_allclose(s(s.breaks[1:-1], nu), s.coefficients[nu, 1:], rtol=1e-9, atol=1e-9)
    assert s(np.array([])).shape == (0,)


def test_smoothing_spline_of_a_million_points():
    x = np.linspace(0.0, 10.0, 1_000_000)
    y = np.sin(x) + 0.01 * RNG.standard_normal(x.size)
    s = splinelib.smoothing_spline(x[::-1], y[::-1])
    assert np.max(np.abs(s(x[::1000]) - np.sin(x[::1000]))) < 0.01


def test_calls_from_several_threads_give_the_sequential_results():
    data = [noisy_sine(2000) for _ in range(6)]
    xq = np.linspace(0.0, 3.0, 501)
    expected = [splinelib.smoothing_spline(x, y)(xq, 1) for x, y in data]
    results = [None] * len(data)

    def work(i):
        x, y = data[i]
        results[i] = splinelib.smoothing_spline(x, y)(xq, 1)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(data))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, expected):
        np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize(
    "setting, warns", [("", True), ("0", True), ("-1", True), ("abc", True), ("4", False), ("1000", False)]
)
def test_thread_setting_never_changes_the_fit_and_an_invalid_one_warns(monkeypatch, setting, warns):
    x, y = noisy_sine(300)
    monkeypatch.delenv("SPLINELIB_THREADS", raising=False)
    expected = splinelib.smoothing_spline(x, y)(x)
    monkeypatch.setenv("SPLINELIB_THREADS", setting)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        fit = splinelib.smoothing_spline(x, y)(x)
        values = splinelib.dsplez(x, y, 9, 0, x)
    messages = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    if warns:
        wanted = f"SPLINELIB_THREADS={setting!r} is not a count of threads (a whole number from 1 up); " + (
            "the default count is used"
        )
        assert messages == [wanted, wanted]
    else:
        assert messages == []
    np.testing.assert_array_equal(fit, expected)
    np.testing.assert_array_equal(values, expected)


# ---------------------------------------------------- interpolating spline


@pytest.mark.parametrize("degree", [2, 3, 4, 5])
def test_interpolating_spline_matches_scipy(degree):
    x = np.sort(RNG.uniform(0.0, 3.0, 40))
    y = np.cos(3.0 * x)
    order = RNG.permutation(len(x))
    s = splinelib.interpolating_spline(x[order], y[order], degree=degree)
    assert s.degree == degree
    # scipy builds not-a-knot knots for odd degrees only; for even ones it
    # is given the library's knots and solves the same conditions itself.
    reference = make_interp_spline(x, y, k=degree) if degree % 2 else make_interp_spline(x, y, k=degree, t=s.knots)
    if degree % 2:
        np.testing.assert_allclose(s.knots[: len(x)], reference.t[: len(x)], rtol=0, atol=1e-15)
    xq = np.linspace(x[0], x[-1], 301)
    for nu in range(min(degree, 3) + 1):
        np.testing.assert_allclose(s(xq, nu), reference(xq, nu), rtol=0, atol=1e-8 * 10**nu)
    np.testing.assert_allclose(s(x), y, atol=1e-12)


def test_interpolating_spline_rejects_a_degree_outside_2_to_5():
    with pytest.raises(ValueError, match="degree must be 2, 3, 4 or 5, not 6"):
        splinelib.interpolating_spline(np.arange(10.0), np.arange(10.0), degree=6)


# ------------------------------------------------- ostrand's smoothing spline


def test_smooth_with_sigma_limits():
    x, y = noisy_sine(60)
    order = RNG.permutation(len(x))
    # No deviation: the interpolating spline.
    s = splinelib.smooth_with_sigma(x[order], y[order], 0.0)
    np.testing.assert_allclose(s(x), y, atol=1e-12)
    # A deviation far beyond the noise: the least-squares straight line.
    line = np.polynomial.Polynomial.fit(x, y, 1)
    s = splinelib.smooth_with_sigma(x[order], y[order], np.full(len(x), 1e4))
    np.testing.assert_allclose(s(x), line(x), atol=1e-6)
    # Natural ends and the piecewise-polynomial form.
    assert abs(s(x[0], 2)) < 1e-9 and abs(s(x[-1], 2)) < 1e-9
    np.testing.assert_allclose(s(s.breaks[:-1], 3), s.coefficients[3], atol=1e-9)


def test_smooth_with_sigma_meets_its_bound():
    x, y = noisy_sine(200)
    # sum ((s - y) / sigma)^2 near N: where Reinsch's iteration stops, within
    # the factor 1.25 where its result stands; asked to, the bound is met.
    s = splinelib.smooth_with_sigma(x, y, 0.1)
    assert 0.8 * len(x) <= np.sum(((s(x) - y) / 0.1) ** 2) <= 1.25 * len(x)
    s = splinelib.smooth_with_sigma(x, y, 0.1, exact_bound=True)
    assert np.sum(((s(x) - y) / 0.1) ** 2) == pytest.approx(len(x), rel=1e-8)


def test_smooth_with_sigma_errors_carry_smoos_message(capfd):
    with pytest.raises(ValueError, match="IN SMOO, EITHER N IS LESS THAN 3, S IS NEGATIVE, OR THE X-AXIS VALUES"):
        splinelib.smooth_with_sigma([0.0, 1.0, 1.0, 2.0], [1.0, 2.0, 3.0, 4.0], 0.1)
    with pytest.raises(ValueError, match="IN SMOO"):
        splinelib.smooth_with_sigma([0.0, 1.0], [1.0, 2.0], 0.1)
    with pytest.raises(ValueError, match="sigma must have the same length"):
        splinelib.smooth_with_sigma([0.0, 1.0, 2.0], [1.0, 2.0, 3.0], [0.1, 0.2])
    assert capfd.readouterr() == ("", "")


# ---------------------------------------------------------- spectral filter


def velmor_reference(y, cut, parabolic, rotate):
    """The filter written again with numpy's transform."""
    n = len(y)
    t = np.arange(1.0, n + 1)
    slope = (y[-1] - y[0]) / (t[-1] - t[0])
    line = y[0] + (t - t[0]) * slope
    rotated = y - line if rotate else y.astype(float)
    spectrum = np.fft.fft(rotated) / n
    k = np.arange(cut)
    weight = 1.0 - (k / cut) ** 2 if parabolic else np.ones(cut)
    filtered = np.zeros(n, complex)
    filtered[k] = spectrum[k] * weight
    filtered[(n - k[1:]) % n] = spectrum[(n - k[1:]) % n] * weight[1:]
    restored = np.fft.ifft(filtered) * n
    return restored.real + (line if rotate else 0.0)


@pytest.mark.parametrize("n", [64, 101, 97])
@pytest.mark.parametrize("filter_name", ["square", "parabolic"])
@pytest.mark.parametrize("rotate", [True, False])
def test_spectral_smooth_matches_a_numpy_transform(n, filter_name, rotate):
    y = np.cumsum(RNG.standard_normal(n))
    for cut in (1, 5, n // 2):
        got = splinelib.spectral_smooth(y, cut, filter=filter_name, rotate=rotate)
        want = velmor_reference(y, cut, filter_name == "parabolic", rotate)
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-12 * np.max(np.abs(y)))


def test_spectral_smooth_keeps_a_straight_line_when_rotated():
    y = 2.0 - 0.25 * np.arange(1, 41)
    np.testing.assert_allclose(splinelib.spectral_smooth(y, 1), y, atol=1e-13)


@pytest.mark.parametrize(
    "args, message",
    [
        ((np.ones(10), 6), "cut must be between 1 and 5, not 6"),
        ((np.ones(10), 0), "cut must be between 1 and 5, not 0"),
        ((np.ones(1), 1), "y must hold at least 2 values"),
        ((np.ones(10), 2, "round"), 'filter must be "square" or "parabolic"'),
    ],
)
def test_spectral_smooth_argument_errors(args, message):
    with pytest.raises(ValueError, match=message):
        splinelib.spectral_smooth(*args)


# A step with a small deviation: Reinsch's iteration overshoots to 2.23 N.
STEP_X = [0.4772, 0.5258, 1.0822, 1.1340, 1.3082, 1.3524, 2.0219, 3.0042, 3.0061, 3.0075]
STEP_Y = [-0.0116, 0.0143, 0.0077, 0.0107, -0.0147, 1.0089, 0.9940, 0.9921, 0.9980, 0.9932]


def test_smooth_with_sigma_keeps_the_iteration_unless_asked_for_the_bound():
    def residual(s, x, y, sigma):
        return np.sum(((s(x) - y) / sigma) ** 2) / len(x)

    # Plainly past the bound: the finish meets it either way.
    x, y = np.array(STEP_X), np.array(STEP_Y)
    for exact in (False, True):
        s = splinelib.smooth_with_sigma(x, y, 0.063, exact_bound=exact)
        assert residual(s, x, y, 0.063) == pytest.approx(1.0, rel=1e-8)
    # An ordinary series: Reinsch's result stands a few percent from the
    # bound, as ostrand writes it; asked to, the finish meets the bound.
    rng = np.random.default_rng(7)
    x = np.sort(rng.uniform(0, 6, 80))
    y = np.sin(x) + 0.1 * rng.standard_normal(80)
    kept = residual(splinelib.smooth_with_sigma(x, y, 0.1), x, y, 0.1)
    assert 0.8 <= kept <= 1.25 and abs(kept - 1) > 1e-6
    exact = residual(splinelib.smooth_with_sigma(x, y, 0.1, exact_bound=True), x, y, 0.1)
    assert exact == pytest.approx(1.0, rel=1e-8)
