#!/usr/bin/python3
# Offline generator of the expected result files of the pellick transcripts.
# The smoothing parameter is found by replaying the library's search with
# scores in 80-digit decimal arithmetic (tests/splinelib/reference/
# cv_decimal.py), whose solution for that parameter (values and second
# derivatives at the points) gives value and slope on the grid pellick
# builds; lines are one blank and three 1PE15.7 fields. Outside the data
# range the end pieces are continued. As a check the spline is also built
# by scipy's make_smoothing_spline (B-spline basis, penalty
# lam * integral g''^2 with lam = rho havg^3 / 2, havg the mean spacing),
# or, when the search ends in interpolation, by its natural CubicSpline.
#
# The last golden-section steps compare scores that differ by less than
# their rounding in double precision, so the library's search ends within
# about one part in 10^6 of the exact one, and eight printed digits can
# tell the two apart. Given RHO, the parameter the library ends at (its
# test hook splinelib::detail::set_gcv_observer reports every evaluation),
# the script checks it against the replay and builds the spline for it.
# Usage: make_reference.py POINTS_FILE GRID_SIZE [RHO]
# Prints the file to standard output. Warns on standard error when scipy's
# values disagree with the decimal ones beyond its own rounding, or when a
# printed value lies close to a rounding boundary. Not run by the tests: its output is
# committed.
import math
import os
import sys

import numpy as np
from scipy.interpolate import CubicSpline, make_smoothing_spline

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "splinelib", "reference"))
from cv_decimal import Reinsch, evaluate, search  # noqa: E402


def read_pairs(path):
    # A pair starts on a new line; a line with one number takes y from the
    # next non-blank line; a lone trailing x is dropped.
    rows = []
    with open(path) as f:
        for line in f:
            items = line.replace(",", " ").replace("\t", " ").split()
            if items:
                rows.append([float(s.replace("d", "e").replace("D", "e")) for s in items[:2]])
    x, y = [], []
    i = 0
    while i < len(rows):
        if len(rows[i]) >= 2:
            x.append(rows[i][0])
            y.append(rows[i][1])
            i += 1
        elif i + 1 < len(rows):
            x.append(rows[i][0])
            y.append(rows[i + 1][0])
            i += 2
        else:
            break
    return x, y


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


def line(g, v, d):
    return " " + edit(g) + edit(v) + edit(d)


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    x, y = read_pairs(path)
    order = sorted(range(len(x)), key=lambda i: x[i])
    s = np.array([x[i] for i in order])
    f = np.array([y[i] for i in order])

    prob = Reinsch(list(s), list(f))
    cache = {}

    def score(r):
        if r not in cache:
            cache[r] = prob.fit(r)
        return cache[r][1]

    calls = search(score)
    rho = calls[-1][0]
    print(f"rho {rho!r} after {len(calls)} evaluations", file=sys.stderr)
    if len(sys.argv) > 3:
        chosen = float(sys.argv[3])
        if abs(chosen / rho - 1) > 1e-5:
            sys.exit(f"the parameter {chosen!r} is not that of the search, {rho!r}")
        rho = chosen

    h = 0.0 if n == 1 else abs((x[-1] - x[0]) / (n - 1))
    grid = [(i - 1) * h + x[0] for i in range(1, n + 1)]
    g = prob.fit(rho)[0]  # also leaves the second derivatives for rho
    fit = evaluate(prob, g, prob.second, grid)
    value = [float(v) for v, _ in fit]
    slope = [float(d) for _, d in fit]

    havg = float(sum(np.diff(s)) / (len(s) - 1))
    if rho + 1.0 == 1.0:
        spline = CubicSpline(s, f, bc_type="natural")
    else:
        spline = make_smoothing_spline(s, f, lam=rho * havg ** 3 / 2)
    worst = max(max(abs(a - b) for a, b in zip(value, spline(grid))),
                max(abs(a - b) for a, b in zip(slope, spline.derivative()(grid))))
    print(f"scipy differs by at most {worst:.3g}", file=sys.stderr)
    if worst > 1e-6:
        print("warning: scipy's spline is not the decimal one", file=sys.stderr)
    for w in grid + value + slope:
        if near_tie(w):
            print("warning: %r is close to a rounding boundary" % w, file=sys.stderr)
    for gi, vi, di in zip(grid, value, slope):
        print(line(gi, vi, di))

main()
