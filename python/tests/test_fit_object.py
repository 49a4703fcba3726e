"""The splines of the module evaluate through the library's fit object:
values and derivatives bit for bit those of the facade's evaluation of the
same fit, at points in any order and repeated."""

import numpy as np
import pytest

import splinelib

RNG = np.random.default_rng(20250107)


def data(n=60):
    x = RNG.permutation(np.sort(RNG.uniform(0.0, 4.0, n)))
    return x, np.cos(1.5 * x) + 0.05 * RNG.standard_normal(n)


def points(x):
    q = RNG.permutation(np.r_[x, RNG.uniform(-1.0, 5.0, 80), -20.0, 30.0])
    return q, np.r_[q, q[::-3]]


@pytest.mark.parametrize("degree", [2, 3, 4, 5])
def test_the_interpolating_spline_evaluates_as_the_facade(degree):
    x, y = data()
    s = splinelib.interpolating_spline(x, y, degree)
    q, repeated = points(x)
    for nu in range(degree + 2):
        expected = splinelib.dsplez(x, y, degree + 3, nu, q)
        assert np.array_equal(s(q, nu), expected)
        assert np.array_equal(s(repeated, nu), np.r_[expected, expected[::-3]])


def test_the_smoothing_spline_evaluates_as_the_facade():
    x, y = data()
    s = splinelib.smoothing_spline(x, y)
    q, repeated = points(x)
    for nu in range(5):
        expected = splinelib.dsplez(x, y, 9, nu, q)
        assert np.array_equal(s(q, nu), expected)
        assert np.array_equal(s(repeated, nu), np.r_[expected, expected[::-3]])
