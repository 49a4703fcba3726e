"""The smoothing spline's options and statistics against references from
outside the library: an exact dense computation in rationals on small data,
scipy's make_smoothing_spline(lam=) and PPoly, R's smooth.spline (a table
made by tests/reference/smooth_spline_reference.R, and the same script run
live where R is installed), leave-one-out refits, and identities."""

import os
import pickle
import shutil
import subprocess
from fractions import Fraction

import numpy as np
import pytest
from scipy.interpolate import BSpline, PPoly, make_smoothing_spline

import splinelib

RNG = np.random.default_rng(20250103)
HERE = os.path.dirname(os.path.abspath(__file__))
R_SCRIPT = os.path.join(HERE, "reference", "smooth_spline_reference.R")
R_TABLE = os.path.join(HERE, "reference", "smooth_spline_reference.txt")


def data_set(kind, n=60):
    """(x, y, w) of one of the kinds of the tables, in shuffled order."""
    u = np.sort(RNG.uniform(0.0, 1.0, n))
    if kind == "uneven":
        x = 3.0 * u**2
    elif kind == "clustered":
        x = 3.0 * u**3
    else:
        x = 3.0 * u
    noise = 0.0 if kind == "smooth" else 0.1
    y = np.sin(2.0 * x) + noise * RNG.standard_normal(n)
    w = RNG.uniform(0.5, 2.0, n) if kind == "weighted" else np.ones(n)
    order = RNG.permutation(n)
    return x[order], y[order], w[order]


KINDS = ["smooth", "noisy", "uneven", "clustered", "weighted"]


# ------------------------------------------------------ exact dense reference


def exact_posterior(x, y, w, lam):
    """Fitted values, the covariance factor (W + lam K)^-1 and a function
    giving the natural spline basis phi(t), all in exact rationals, from
    Reinsch's matrices: K = Q R^-1 Q'."""
    x = [Fraction(v) for v in x]
    y = [Fraction(v) for v in y]
    w = [Fraction(v) for v in w]
    lam = Fraction(lam)
    n = len(x)
    h = [x[i + 1] - x[i] for i in range(n - 1)]
    Q = [[Fraction(0)] * (n - 2) for _ in range(n)]
    R = [[Fraction(0)] * (n - 2) for _ in range(n - 2)]
    for j in range(1, n - 1):
        Q[j - 1][j - 1] = 1 / h[j - 1]
        Q[j][j - 1] = -1 / h[j - 1] - 1 / h[j]
        Q[j + 1][j - 1] = 1 / h[j]
        R[j - 1][j - 1] = (h[j - 1] + h[j]) / 3
        if j < n - 2:
            R[j - 1][j] = R[j][j - 1] = h[j] / 6
    Rinv = inverse(R)
    RiQt = matmul(Rinv, transpose(Q))  # gamma = R^-1 Q' g
    K = matmul(Q, RiQt)
    S = inverse([[(w[i] if i == j else 0) + lam * K[i][j] for j in range(n)] for i in range(n)])
    g = [sum(S[i][j] * w[j] * y[j] for j in range(n)) for i in range(n)]

    def phi(t):
        """The values at t of the natural cubic splines interpolating the
        unit vectors (the end pieces continued beyond the ends)."""
        t = Fraction(t)
        k = min(max(sum(1 for v in x[1:-1] if v <= t), 0), n - 2)
        hk = x[k + 1] - x[k]
        a, b = (x[k + 1] - t) / hk, (t - x[k]) / hk
        c = -(t - x[k]) * (x[k + 1] - t) * (1 + a) / 6
        d = -(t - x[k]) * (x[k + 1] - t) * (1 + b) / 6
        out = []
        for j in range(n):
            gk = 1 if j == k else 0
            gk1 = 1 if j == k + 1 else 0
            ck = RiQt[k - 1][j] if 1 <= k <= n - 2 else 0
            ck1 = RiQt[k][j] if 1 <= k + 1 <= n - 2 else 0
            out.append(a * gk + b * gk1 + c * ck + d * ck1)
        return out

    return g, S, phi


def transpose(A):
    return [list(r) for r in zip(*A)]


def matmul(A, B):
    Bt = transpose(B)
    return [[sum(a * b for a, b in zip(row, col)) for col in Bt] for row in A]


def inverse(A):
    n = len(A)
    M = [list(row) + [Fraction(int(i == j)) for j in range(n)] for i, row in enumerate(A)]
    for c in range(n):
        p = next(r for r in range(c, n) if M[r][c] != 0)
        M[c], M[p] = M[p], M[c]
        pivot = M[c][c]
        M[c] = [v / pivot for v in M[c]]
        for r in range(n):
            if r != c and M[r][c] != 0:
                f = M[r][c]
                M[r] = [a - f * b for a, b in zip(M[r], M[c])]
    return [row[n:] for row in M]


@pytest.mark.parametrize(
    "n, lam, power", [(3, 0.3, 1), (5, 1e-3, 1), (5, 2.0, 1), (8, 0.05, 1), (8, 40.0, 1), (10, 0.05, 10), (10, 0.5, 18)]
)
def test_statistics_and_posterior_variance_equal_an_exact_dense_computation(n, lam, power):
    # power > 1 clusters the abscissae at 0: at 18, the closest are 1e-30 of
    # the mean spacing apart.
    x = np.sort(2.0 * RNG.uniform(0.0, 1.0, n) ** power)
    y = np.cos(x) + 0.2 * RNG.standard_normal(n)
    w = RNG.uniform(0.5, 3.0, n)
    g, S, phi = exact_posterior(x, y, w, lam)
    s = splinelib.smoothing_spline(x, y, w, lam=lam)
    leverage = np.array([float(S[i][i] * Fraction(w[i])) for i in range(n)])
    fitted = np.array([float(v) for v in g])
    np.testing.assert_allclose(s(x), fitted, rtol=0, atol=1e-12)
    np.testing.assert_allclose(s.leverage, leverage, rtol=1e-10, atol=1e-14)
    assert s.df == pytest.approx(leverage.sum(), rel=1e-11)
    rss = float(sum(Fraction(wi) * (Fraction(yi) - gi) ** 2 for wi, yi, gi in zip(w, y, g)))
    assert s.rss == pytest.approx(rss, rel=1e-10)
    assert s.sigma == pytest.approx(np.sqrt(rss / (n - leverage.sum())), rel=1e-10)
    # The posterior variance factor phi' (W + lam K)^-1 phi at the points,
    # between them and beyond the ends (the end pieces continued).
    t = np.r_[x, (x[:-1] + x[1:]) / 2, x[0] + 0.3 * (x[1] - x[0]), x[0] - 0.4, x[-1] + 0.5]
    factor = []
    for v in t:
        p = phi(v)
        factor.append(float(sum(p[i] * S[i][j] * p[j] for i in range(n) for j in range(n))))
    np.testing.assert_allclose(s.standard_error(t, sigma=1.0) ** 2, factor, rtol=1e-10 if power == 1 else 1e-7, atol=1e-15)
    # At a point, leverage / w; sigma= replaces the noise estimate.
    np.testing.assert_allclose(s.standard_error(x, sigma=2.0), 2.0 * np.sqrt(leverage / w), rtol=1e-10)
    np.testing.assert_allclose(s.standard_error(x), s.sigma * np.sqrt(leverage / w), rtol=1e-10)


# ------------------------------------------------------------------ scipy


def penalized_sum(f, x, y, w, lam):
    a, b, h = f(x[:-1], 2), f(x[1:], 2), np.diff(x)
    return np.sum(w * (f(x) - y) ** 2) + lam * np.sum(h * (a * a + a * b + b * b) / 3.0)


@pytest.mark.parametrize("kind", KINDS + ["five", "large"])
@pytest.mark.parametrize("lam", [1e-5, 1e-2, 1.0])
def test_a_given_lam_is_scipys_make_smoothing_spline(kind, lam):
    x, y, w = data_set(kind) if kind not in ("five", "large") else data_set("noisy", 5 if kind == "five" else 100_000)
    s = splinelib.smoothing_spline(x, y, w, lam=lam)
    assert s.lam == lam and s.rho > 0
    order = np.argsort(x)
    xs, ys, ws = x[order], y[order], w[order]
    reference = make_smoothing_spline(xs, ys, w=ws, lam=lam)
    # Both minimise the same sum; where scipy's banded solve loses digits
    # (clustered abscissae, many points) the library's sum is the smaller.
    ours, theirs = penalized_sum(s, xs, ys, ws, lam), penalized_sum(reference, xs, ys, ws, lam)
    assert ours <= theirs * (1 + 1e-10)
    if kind not in ("clustered", "large"):
        xq = np.linspace(xs[0], xs[-1], 97)
        scale = np.max(np.abs(ys))
        for nu in (0, 1, 2):
            np.testing.assert_allclose(s(xq, nu), reference(xq, nu), rtol=0, atol=1e-8 * scale * 10**nu)


# ------------------------------------------------------------- criteria


@pytest.mark.parametrize("kind", KINDS[1:])
def test_the_default_fit_is_the_facades_and_its_statistics_are_at_its_choice(kind):
    x, y, _ = data_set(kind)
    s = splinelib.smoothing_spline(x, y)
    xq = np.linspace(x.min() - 0.5, x.max() + 0.5, 61)
    np.testing.assert_array_equal(s(xq), splinelib.dsplez(x, y, 9, 0, xq))
    h = (x.max() - x.min()) / (len(x) - 1)
    assert s.lam == s.rho * h * h * h / 2  # as the module has always given them
    # DC2SCV's own score is n rss / (n - df)^2 at the lam it chose: the
    # statistics, computed apart, give it back.
    n = len(x)
    assert s.score == pytest.approx((s.rss / n) / (1 - s.df / n) ** 2, rel=1e-8)
    again = splinelib.smoothing_spline(x, y, lam=s.lam)
    np.testing.assert_allclose(again(xq), s(xq), rtol=0, atol=1e-9)
    assert again.df == pytest.approx(s.df, rel=1e-12)


# (Noise-free data have the minimum where the fit all but interpolates and
# the residuals are of the size of the rounding of the values.)
@pytest.mark.parametrize("kind", KINDS[1:])
def test_leave_one_out_cv_is_the_mean_of_refits_without_each_point(kind):
    x, y, w = data_set(kind, 25)
    s = splinelib.smoothing_spline(x, y, w, method="cv")
    assert s.lam > 0
    # The criterion at the chosen lam, by 25 refits each leaving one out
    # (without an end point, the natural spline of the others continues
    # as a line to it).
    order = np.argsort(x)
    x, y, w = x[order], y[order], w[order]
    loo = []
    for i in range(len(x)):
        keep = np.arange(len(x)) != i
        f = splinelib.smoothing_spline(x[keep], y[keep], w[keep], lam=s.lam)
        loo.append(w[i] * (y[i] - f(x[i], extrapolate="linear")) ** 2)
    assert s.score == pytest.approx(np.sum(loo) / np.sum(w), rel=1e-8)
    # A minimum: either side scores no better.
    for factor in (0.9, 1.1):
        assert splinelib.smoothing_spline(x, y, w, lam=s.lam * factor, method="cv").score >= s.score * (1 - 1e-12)


@pytest.mark.parametrize("kind", KINDS)
def test_weighted_gcv_is_a_minimum_of_its_criterion(kind):
    x, y, w = data_set(kind)
    w = w * RNG.uniform(0.5, 2.0, len(w))
    s = splinelib.smoothing_spline(x, y, w)
    n = len(x)
    assert s.score == pytest.approx((s.rss / np.sum(w)) / (1 - s.df / n) ** 2, rel=1e-12)
    for factor in (0.95, 1.05):
        assert splinelib.smoothing_spline(x, y, w, lam=s.lam * factor).score >= s.score * (1 - 1e-12)


@pytest.mark.parametrize("kind", KINDS + ["five", "large"])
def test_a_target_df_is_met(kind):
    x, y, w = data_set(kind) if kind not in ("five", "large") else data_set("noisy", 5 if kind == "five" else 100_000)
    n = len(x)
    for df in (2.0 + 1e-3, 3.0, min(12.0, n - 0.5), n):
        s = splinelib.smoothing_spline(x, y, w, df=df)
        assert s.df == pytest.approx(df, rel=1e-6, abs=0)
        assert np.sum(s.leverage) == pytest.approx(df, rel=1e-6)
    assert splinelib.smoothing_spline(x, y, w, df=n).lam == 0.0


def test_lam_and_weights_scale_together():
    x, y, w = data_set("weighted")
    a = splinelib.smoothing_spline(x, y, w, lam=0.01)
    b = splinelib.smoothing_spline(x, y, 8.0 * w, lam=0.08)
    np.testing.assert_allclose(b(x), a(x), rtol=0, atol=1e-12)
    np.testing.assert_allclose(b.leverage, a.leverage, rtol=1e-11)
    assert b.rho == pytest.approx(a.rho, rel=1e-12)
    # Equal weights take the facade's search; the smoothing scales with them.
    g = splinelib.smoothing_spline(x, y, np.full(len(x), 3.0))
    np.testing.assert_array_equal(g(x), splinelib.smoothing_spline(x, y)(x))
    assert g.lam == pytest.approx(3.0 * splinelib.smoothing_spline(x, y).lam, rel=1e-15)


# ------------------------------------------------------------ ties and NaN


def test_ties_merge_into_weighted_means_and_the_statistics_are_of_the_merged_points():
    x, y, w = data_set("weighted", 40)
    # Every third point again, with other ordinates and weights.
    xt = np.r_[x, x[::3]]
    yt = np.r_[y, y[::3] + 0.3]
    wt = np.r_[w, 2.0 * w[::3]]
    merged = splinelib.smoothing_spline(xt, yt, wt, lam=0.02)
    # The same fit to the merged points made by hand.
    ux = np.unique(xt)
    sw = np.array([wt[xt == v].sum() for v in ux])
    my = np.array([(wt[xt == v] * yt[xt == v]).sum() for v in ux]) / sw
    by_hand = splinelib.smoothing_spline(ux, my, sw, lam=0.02)
    np.testing.assert_array_equal(merged.breaks, ux)
    np.testing.assert_allclose(merged(ux), by_hand(ux), rtol=0, atol=1e-13)
    assert len(merged.leverage) == len(ux)
    np.testing.assert_allclose(merged.leverage, by_hand.leverage, rtol=1e-12)
    assert merged.df == pytest.approx(by_hand.df, rel=1e-12)
    assert merged.rss == pytest.approx(by_hand.rss, rel=1e-12)
    # ties="error" raises, as the facade does.
    with pytest.raises(splinelib.LibraryError, match="must be distinct"):
        splinelib.smoothing_spline(xt, yt, ties="error")
    with pytest.raises(splinelib.LibraryError, match="must be distinct"):
        splinelib.smoothing_spline(xt, yt, wt, lam=0.02, ties="error")


def test_a_tolerance_merges_close_abscissae_at_their_weighted_mean():
    x = np.array([0.0, 1.0, 1.0 + 1e-9, 2.0, 3.0, 3.0 + 4e-7, 4.0, 5.0])
    y = np.array([0.0, 1.0, 3.0, 0.5, 2.0, 1.0, 0.0, 1.0])
    s = splinelib.smoothing_spline(x, y, lam=0.1, tol=1e-6)
    np.testing.assert_allclose(s.breaks, [0.0, 1.0 + 0.5e-9, 2.0, 3.0 + 2e-7, 4.0, 5.0], rtol=0, atol=1e-15)
    by_hand = splinelib.smoothing_spline(s.breaks, [0.0, 2.0, 0.5, 1.5, 0.0, 1.0], [1, 2, 1, 2, 1, 1], lam=0.1)
    np.testing.assert_allclose(s(s.breaks), by_hand(s.breaks), atol=1e-13)
    # tol=0 keeps them apart.
    assert len(splinelib.smoothing_spline(x, y, lam=0.1).breaks) == len(x)


@pytest.mark.parametrize("argument", ["x", "y", "w"])
@pytest.mark.parametrize("bad", [np.nan, np.inf])
def test_non_finite_points_raise_naming_them_or_are_left_out(argument, bad):
    x, y, w = data_set("weighted", 30)
    values = {"x": x.copy(), "y": y.copy(), "w": w.copy()}
    values[argument][[7, 12]] = bad
    with pytest.raises(ValueError, match=rf"^{argument}\[7\] is (not a number|infinite)"):
        splinelib.smoothing_spline(values["x"], values["y"], values["w"])
    s = splinelib.smoothing_spline(values["x"], values["y"], values["w"], nan_policy="omit")
    keep = np.isfinite(values["x"]) & np.isfinite(values["y"]) & np.isfinite(values["w"])
    expected = splinelib.smoothing_spline(x[keep], y[keep], w[keep])
    np.testing.assert_array_equal(s.breaks, expected.breaks)
    np.testing.assert_allclose(s(x[keep]), expected(x[keep]), rtol=0, atol=1e-13)
    assert s.df == pytest.approx(expected.df, rel=1e-13)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"lam": 1.0, "df": 4.0}, ValueError, "give lam or df, not both"),
        ({"lam": -1.0}, ValueError, "lam must be a finite nonnegative number"),
        ({"lam": np.inf}, ValueError, "lam must be a finite nonnegative number"),
        ({"df": 2.0}, splinelib.LibraryError, "The degrees of freedom must exceed 2"),
        ({"df": 31.0}, splinelib.LibraryError, "not exceed the 30 distinct abscissas"),
        ({"method": "aic"}, ValueError, 'method must be "gcv" or "cv"'),
        ({"ties": "mean"}, ValueError, 'ties must be "merge" or "error"'),
        ({"tol": -1.0}, ValueError, "tol must be a finite nonnegative number"),
        ({"nan_policy": "propagate"}, ValueError, 'nan_policy must be "raise" or "omit"'),
        ({"extrapolate": "periodic"}, ValueError, 'extrapolate must be "polynomial"'),
        ({"w": -np.ones(30)}, ValueError, r"w\[0\] = -1.0 is not positive"),
        ({"w": np.ones(29)}, ValueError, "x and w must have the same length"),
        ({"axis": 1}, ValueError, "axis 1 is out of bounds"),
    ],
)
def test_option_errors(kwargs, error, message):
    x, y, _ = data_set("noisy", 30)
    with pytest.raises(error, match=message):
        splinelib.smoothing_spline(x, y, **kwargs)


def test_too_few_distinct_points_is_a_library_error():
    with pytest.raises(splinelib.LibraryError, match="At least 3 distinct abscissas"):
        splinelib.smoothing_spline([0.0, 1.0, 1.0, 0.0], [1.0, 2.0, 3.0, 4.0], lam=1.0)


# -------------------------------------------------------- smooth_with_sigma


def test_smooth_with_sigma_has_the_statistics_of_its_smoothing():
    x, y, _ = data_set("noisy", 80)
    sigma = RNG.uniform(0.05, 0.2, len(x))
    s = splinelib.smooth_with_sigma(x, y, sigma, exact_bound=True)
    # The same spline as the penalized fit with weights 1 / sigma^2 at lam.
    same = splinelib.smoothing_spline(x, y, 1.0 / sigma**2, lam=s.lam)
    np.testing.assert_allclose(same(x), s(x), rtol=0, atol=1e-10)
    assert s.df == pytest.approx(same.df, rel=1e-8)
    np.testing.assert_allclose(s.leverage, same.leverage, rtol=1e-8)
    # The bound: sum ((y - s) / sigma)^2 = n.
    assert s.rss == pytest.approx(len(x), rel=1e-8)
    assert s.sigma == pytest.approx(np.sqrt(len(x) / (len(x) - s.df)), rel=1e-8)
    assert np.all(np.isfinite(s.standard_error(x)))
    # No deviation: interpolation.
    i = splinelib.smooth_with_sigma(x, y, 0.0)
    assert i.lam == 0.0 and i.df == pytest.approx(len(x)) and np.isnan(i.sigma)


# --------------------------------------------------------- Spline methods


def splines():
    x, y, _ = data_set("noisy", 40)
    yield "smoothing", splinelib.smoothing_spline(x, y)
    yield "weighted", splinelib.smooth_with_sigma(x, y, 0.1)
    yield "interpolating", splinelib.interpolating_spline(x, y, degree=5)
    yield "derived", splinelib.smoothing_spline(x, y).antiderivative(2)


@pytest.mark.parametrize("name, s", list(splines()))
def test_derivative_antiderivative_and_integral_are_scipys(name, s):
    p = s.to_scipy()
    assert isinstance(p, BSpline if name == "interpolating" else PPoly)
    x = np.linspace(s.breaks[0] - 0.3, s.breaks[-1] + 0.3, 89)
    scale = np.max(np.abs(s(x)))
    np.testing.assert_allclose(p(x), s(x), rtol=0, atol=1e-12 * scale)
    for nu in (1, 2, 3):
        np.testing.assert_allclose(s.derivative(nu)(x), p.derivative(nu)(x), rtol=0, atol=1e-9 * scale * 10**nu)
        np.testing.assert_allclose(s.derivative(nu)(x), s(x, nu), rtol=0, atol=1e-9 * scale * 10**nu)
    F = s.antiderivative()
    PF = p.antiderivative()
    np.testing.assert_allclose(F(x), PF(x) - PF(s.breaks[0]), rtol=0, atol=1e-11 * scale)
    assert F(s.breaks[0]) == 0.0
    np.testing.assert_allclose(F(x, 1), s(x), rtol=0, atol=1e-10 * scale)
    for a, b in [(s.breaks[1], s.breaks[-2]), (s.breaks[-1], s.breaks[0]), (-1.0, s.breaks[-1] + 2.0)]:
        assert s.integrate(a, b) == pytest.approx(p.integrate(a, b), rel=1e-11, abs=1e-12 * scale)
    assert s.derivative(s.degree + 1)(x).tolist() == [0.0] * len(x)
    assert s.derivative().lam is None and s.antiderivative().degree == s.degree + 1


def test_extrapolation_modes():
    x = np.linspace(0.0, 2.0, 9)
    y = x**3
    s = splinelib.interpolating_spline(x, y)  # reproduces the cubic
    xq = np.array([-1.0, 0.5, 3.0])
    rows = [
        ("polynomial", [-1.0, 0.125, 27.0], [3.0, 0.75, 27.0]),
        ("linear", [0.0, 0.125, 8.0 + 12.0], [0.0, 0.75, 12.0]),
        ("constant", [0.0, 0.125, 8.0], [0.0, 0.75, 0.0]),
        ("nan", [np.nan, 0.125, np.nan], [np.nan, 0.75, np.nan]),
    ]
    for mode, values, slopes in rows:
        np.testing.assert_allclose(s(xq, extrapolate=mode), values, atol=1e-12)
        np.testing.assert_allclose(s(xq, 1, extrapolate=mode), slopes, atol=1e-11)
        # Set at construction, the same; a call may override it.
        t = splinelib.interpolating_spline(x, y, extrapolate=mode)
        assert t.extrapolate == mode
        np.testing.assert_allclose(t(xq), values, atol=1e-12)
        np.testing.assert_allclose(t(xq, extrapolate="polynomial"), rows[0][1], atol=1e-12)
    # The integral of the extension: linear beyond 2 is 8 + 12 (x - 2).
    assert s.integrate(0.0, 3.0, extrapolate="linear") == pytest.approx(4.0 + 8.0 + 6.0, rel=1e-12)
    assert s.integrate(-1.0, 0.0, extrapolate="constant") == pytest.approx(0.0, abs=1e-14)
    assert np.isnan(s.integrate(0.0, 3.0, extrapolate="nan"))
    assert s.integrate(0.0, 2.0, extrapolate="nan") == pytest.approx(4.0, rel=1e-12)
    with pytest.raises(splinelib.LibraryError, match="outside"):
        s(xq, extrapolate="raise")
    with pytest.raises(splinelib.LibraryError, match="outside"):
        s.integrate(0.0, 3.0, extrapolate="raise")
    np.testing.assert_allclose(s(x, extrapolate="raise"), y, atol=1e-12)
    with pytest.raises(ValueError, match="scipy's splines do not extend"):
        splinelib.interpolating_spline(x, y, extrapolate="linear").to_scipy()
    assert not splinelib.interpolating_spline(x, y, extrapolate="nan").to_scipy().extrapolate


def test_standard_errors_follow_the_extension_and_need_a_smoothing_fit():
    x, y, _ = data_set("noisy", 30)
    s = splinelib.smoothing_spline(x, y, lam=0.01, extrapolate="constant")
    lo, hi = x.min(), x.max()
    np.testing.assert_allclose(s.standard_error([lo - 1.0, hi + 2.0]), s.standard_error([lo, hi]), rtol=1e-12)
    assert np.isnan(s.standard_error([hi + 1.0], extrapolate="nan")[0])
    assert s.standard_error(np.ones((2, 3)) * lo).shape == (2, 3)
    with pytest.raises(ValueError, match="smoothing splines only"):
        splinelib.interpolating_spline(x, y).standard_error(x)
    with pytest.raises(ValueError, match="sigma must be a nonnegative number"):
        s.standard_error(x, sigma=-1.0)


# ------------------------------------------------------ R's smooth.spline


def read_r_table(path):
    """The cases of the generator's table: name, option, value, then the
    vectors x, y, w (the input), ux (the merged abscissae), fitted, lev and
    the numbers lambda, df, crit, range."""
    cases, case = [], None
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts or parts[0].startswith("#"):
                continue
            if parts[0] == "case":
                case = {"name": parts[1], "option": parts[2], "value": float(parts[3])}
                cases.append(case)
            else:
                values = np.array([float(v) for v in parts[1:]])
                case[parts[0]] = values if len(values) != 1 or parts[0] in ("x", "y", "w") else values[0]
    return cases


def check_against_r(case):
    x, y, w = case["x"], case["y"], case["w"]
    # R scales the abscissae to [0, 1] and the weights to mean 1 (of the
    # points it keeps): lam = lambda * range^3 * mean(w).
    keep = np.isfinite(x) & np.isfinite(y)
    to_lam = case["range"] ** 3 * np.mean(w[keep])
    option = case["option"]
    if option == "lambda":
        s = splinelib.smoothing_spline(x, y, w, lam=case["value"] * to_lam, nan_policy="omit")
    elif option == "df":
        s = splinelib.smoothing_spline(x, y, w, df=case["value"], nan_policy="omit")
    else:
        s = splinelib.smoothing_spline(x, y, w, method="cv", nan_policy="omit")
    np.testing.assert_allclose(s.breaks, case["ux"], rtol=1e-15)
    # R solves its B-spline system in a way that leaves differences of a
    # few 1e-5 (relative) in the fit for a given lambda; its df search
    # stops within about 1e-3 of the target and its CV search within its
    # tolerance on the log scale.
    scale = np.max(np.abs(case["fitted"]))
    if option == "lambda":
        np.testing.assert_allclose(s(case["ux"]), case["fitted"], rtol=0, atol=2e-4 * scale)
        np.testing.assert_allclose(s.leverage, case["lev"], rtol=0, atol=2e-3)
        assert s.df == pytest.approx(case["df"], rel=1e-3)
    elif option == "df":
        assert s.df == pytest.approx(case["value"], rel=1e-9)
        assert s.df == pytest.approx(case["df"], rel=2e-3)
        assert s.lam == pytest.approx(case["lambda"] * to_lam, rel=2e-2)
        np.testing.assert_allclose(s(case["ux"]), case["fitted"], rtol=0, atol=5e-3 * scale)
    else:
        assert s.lam == pytest.approx(case["lambda"] * to_lam, rel=0.1)
        # The library's minimum is as low as R's, to R's accuracy.
        assert s.score <= case["crit"] * (1 + 1e-4)
        assert s.score == pytest.approx(case["crit"], rel=1e-2)


R_CASES = read_r_table(R_TABLE)


@pytest.mark.parametrize("case", R_CASES, ids=[c["name"] for c in R_CASES])
def test_agrees_with_rs_smooth_spline_table(case):
    check_against_r(case)


def test_agrees_with_rs_smooth_spline_run_now(tmp_path):
    if shutil.which("Rscript") is None:
        pytest.skip("R is not installed (apt-get install r-base-core): the committed table is checked instead")
    out = tmp_path / "table.txt"
    subprocess.run(["Rscript", R_SCRIPT, str(out)], check=True, capture_output=True)
    cases = read_r_table(out)
    assert [c["name"] for c in cases] == [c["name"] for c in R_CASES]
    for case in cases:
        check_against_r(case)


@pytest.mark.parametrize("scale", [2.0**-660, 2.0**660])
def test_abscissae_of_extreme_magnitude_give_the_same_statistics(scale):
    # The smoothing of the sum, lam * scale^3, is out of range; the fit, the
    # statistics and the standard errors are those of the data unscaled.
    x, y, _ = data_set("noisy", 40)
    a = splinelib.smoothing_spline(x, y)
    b = splinelib.smoothing_spline(x * scale, y)
    assert b.df == pytest.approx(a.df, rel=1e-6)
    np.testing.assert_allclose(b.leverage, a.leverage, rtol=1e-6, atol=1e-9)
    np.testing.assert_allclose(b.standard_error(x * scale), a.standard_error(x), rtol=1e-5)
    assert b.rho == pytest.approx(a.rho, rel=1e-6)


# ------------------------------------------------------------------ batches


def same(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.mark.parametrize(
    "options",
    [
        {},
        {"lam": 0.01},
        {"df": 6.0},
        {"method": "cv"},
        {"nan_policy": "omit"},
        {"tol": 1e-3, "extrapolate": "linear"},
        {"nknots": 12},
    ],
    ids=["gcv", "lam", "df", "cv", "omit", "tol", "nknots"],
)
def test_every_option_fits_each_series_of_a_batch_as_alone(options):
    # Four series along axis 1, with weights of their own, ties, and a NaN
    # in one series when they are left out.
    x, y, w = data_set("weighted", 40)
    x = np.round(x, 2)  # ties
    ys = np.stack([y + 0.1 * k * RNG.standard_normal(len(y)) for k in range(4)], axis=1)
    ws = np.stack([w * (1 + k) for k in range(4)], axis=1)
    if options.get("nan_policy") == "omit":
        ys[5, 2] = np.nan
    b = splinelib.smoothing_spline(x, ys, ws, axis=0, workers=3, **options)
    xq = np.linspace(x.min() - 0.2, x.max() + 0.2, 23)
    values, errors = b(xq), b.standard_error(xq)
    integrals = b.integrate(x.min(), x.max())
    slopes = b.derivative()(xq)
    for k in range(4):
        alone = splinelib.smoothing_spline(x, ys[:, k], ws[:, k], **options)
        assert same(values[:, k], alone(xq))
        assert same(errors[:, k], alone.standard_error(xq))
        assert same(slopes[:, k], alone.derivative()(xq))
        assert integrals[k] == alone.integrate(x.min(), x.max())
        for name in ("lam", "rho", "df", "score", "rss", "sigma"):
            assert same(getattr(b, name)[k], getattr(alone, name)), name
        assert same(b[k].leverage, alone.leverage)
    # One weight array shared by every series, as x is.
    shared = splinelib.smoothing_spline(x, ys, w, **options)
    assert same(shared[1](xq), splinelib.smoothing_spline(x, ys[:, 1], w, **options)(xq))


def test_a_batch_names_the_series_whose_options_fail():
    x, y, w = data_set("weighted", 30)
    ys = np.stack([y, y], axis=1)
    ws = np.stack([w, -w], axis=1)
    with pytest.raises(ValueError, match=r"^series 1 \(counted from 0\): w\[0\] = -[0-9.]+ is not positive"):
        splinelib.smoothing_spline(x, ys, ws)
    s = splinelib.smoothing_spline(x, ys, ws, errors="nan")
    assert s.failed.tolist() == [False, True] and np.isnan(s.df[1]) and np.isnan(s.standard_error(x)[:, 1]).all()
    ys[3, 0] = np.nan
    with pytest.raises(ValueError, match=r"^series 0 \(counted from 0\): y\[3\] is not a number"):
        splinelib.smoothing_spline(x, ys, np.abs(ws))
    with pytest.raises(ValueError, match="to_scipy takes one series at a time"):
        splinelib.smoothing_spline(x, np.abs(ys[:, 1:]).repeat(2, axis=1)).to_scipy()


# ------------------------------------------------------------ fewer knots


def test_fewer_knots_keep_every_statistic_and_round_trip():
    # (R's fits on fewer knots are the C++ tests' references.)
    x, y, w = data_set("noisy", 400)
    s = splinelib.smoothing_spline(x, y, w, nknots=25)
    assert len(s.breaks) == 25 and s.breaks[0] == x.min() and s.breaks[-1] == x.max()
    assert len(s.leverage) == 400 and s.df == pytest.approx(np.sum(s.leverage), rel=1e-12)
    assert isinstance(s.to_scipy(), BSpline)
    # The variance factor at a point is its leverage over its weight.
    order = np.argsort(x)
    np.testing.assert_allclose(s.standard_error(x[order], sigma=1.0) ** 2, s.leverage / w[order], rtol=1e-9)
    for t in (pickle.loads(pickle.dumps(s)), splinelib.smoothing_spline(x, y, w, nknots=25)):
        xq = np.linspace(-0.5, 3.5, 41)
        assert t(xq).tobytes() == s(xq).tobytes()
        assert t.standard_error(xq).tobytes() == s.standard_error(xq).tobytes()
    # As many knots as points or more: a knot at every abscissa, bit for bit.
    assert splinelib.smoothing_spline(x, y, nknots=400)(x).tobytes() == splinelib.smoothing_spline(x, y)(x).tobytes()
    with pytest.raises(ValueError, match="nknots must be at least 2, not 1"):
        splinelib.smoothing_spline(x, y, nknots=1)
