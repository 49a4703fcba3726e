#!/usr/bin/python3
# Offline generator of the expected result files of the danthe transcripts:
# the not-a-knot interpolant built independently (knots placed by the
# not-a-knot rule, collocation matrix from scipy's B-spline design matrix,
# dense solve with numpy, values and slopes from scipy's BSpline), on the
# grid danthe builds, edited as one blank and three 1PE15.7 fields.
# Usage: make_reference.py POINTS_FILE DEGREE STEPS
# Prints the file to standard output; warns on standard error when a value
# lies so close to a rounding boundary of the edited form that another
# solver could flip the last digit. Not run by the tests: its output is
# committed.
import math
import re
import sys

import numpy as np
from scipy.interpolate import BSpline


def number(item):
    # Exponent letters E, e, D, d, or none before the exponent's sign
    # (1.0000000-110, as three-digit exponents are written).
    item = item.replace("d", "e").replace("D", "e")
    return float(re.sub(r"(?<=[0-9.])([+-][0-9]+)$", r"e\1", item))


def read_pairs(path):
    # A pair starts on a new line; a line with one number takes y from the
    # next non-blank line; a lone trailing x is dropped.
    rows = []
    with open(path) as f:
        for line in f:
            items = line.replace(",", " ").replace("\t", " ").split()
            if items:
                # Only the numbers a pair needs are read; the rest is ignored.
                rows.append([number(s) for s in items[:2]])
    x, y = [], []
    i = 0
    while i < len(rows):
        if len(rows[i]) >= 2:
            x.append(rows[i][0]); y.append(rows[i][1]); i += 1
        elif i + 1 < len(rows):
            x.append(rows[i][0]); y.append(rows[i + 1][0]); i += 2
        else:
            break
    return np.array(x), np.array(y)


def not_a_knot(s, k):
    n = len(s)
    eps = 2.0 ** -52
    if s[-1] > 0:
        right = s[-1] * (1.0 * eps * 100.0 + 1.0)
    elif s[-1] < 0:
        right = s[-1] * (-1.0 * eps * 100.0 + 1.0)
    else:
        right = 100.0 * eps
    if k % 2 == 0:
        interior = [s[j + k // 2 - 1] for j in range(1, n - k + 1)]
    else:
        interior = [(s[j + (k - 1) // 2 - 1] + s[j + (k + 1) // 2 - 1]) * 0.5 for j in range(1, n - k + 1)]
    return np.array([s[0]] * k + interior + [right] * k)


def edit(v):
    text = "%.7E" % v
    mantissa, exponent = text.split("E")
    e = int(exponent)
    if abs(e) > 99:
        text = mantissa + ("-" if e < 0 else "+") + "%03d" % abs(e)
    return text.rjust(15)


def near_tie(v):
    if v == 0.0:
        return False
    e = math.floor(math.log10(abs(v)))
    scaled = abs(v) / 10.0 ** (e - 7)
    return abs(scaled - math.floor(scaled) - 0.5) < 1e-3


def main():
    path, degree, steps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    x, y = read_pairs(path)
    k = degree + 1
    order = np.argsort(x)
    s, f = x[order], y[order]
    t = not_a_knot(s, k)
    a = BSpline.design_matrix(s, t, k - 1).toarray()
    c = np.linalg.solve(a, f)
    spline = BSpline(t, c, k - 1, extrapolate=True)
    n = steps + 1
    h = 0.0 if n == 1 else abs((x[-1] - x[0]) / (n - 1))
    grid = [(i - 1) * h + x[0] for i in range(1, n + 1)]
    # Outside its base interval scipy continues the end polynomials, as the
    # piecewise-polynomial form does.
    value = spline(grid)
    slope = spline.derivative()(grid)
    for g, v, d in zip(grid, value, slope):
        for w in (g, v, d):
            if near_tie(w):
                print("warning: %r is close to a rounding boundary" % w, file=sys.stderr)
        print(" " + edit(g) + edit(v) + edit(d))


main()
