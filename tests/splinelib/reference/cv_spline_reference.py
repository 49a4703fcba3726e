#!/usr/bin/python3
# Offline references for the cross-validated smoothing spline tests, in exact
# rational arithmetic (the data are doubles, hence rationals; nothing is
# rounded until the results are printed).
#
# For a smoothing parameter lam the natural cubic smoothing spline g of
# points (x, y) minimises |y - g|^2 + lam * integral g''^2; its values at the
# abscissae solve the dense system (I + lam K) g = y with the roughness matrix
# K = Q inv(R) Q' (Q the N x (N-2) second divided differences, R the
# (N-2)-square Gram matrix of the hat functions' second derivatives: diagonal
# (h(i-1) + h(i))/3, off-diagonal h(i)/6). The generalized cross-validation
# score is N |y - g|^2 / (N - trace A)^2 with A = inv(I + lam K). The library
# measures its parameter rho on abscissae divided by their mean spacing havg
# and weighs the penalty by rho / 2 there, so lam = rho havg^3 / 2; 1 + rho
# rounding to 1 means interpolation, to rho the least-squares line.
#
# The search over rho (halving, doubling, golden section with the constant
# 1.618033989, stopped when 1 + w^2 rounds to 1, then the midpoint) is
# replayed with these exact scores; rho itself is computed in doubles, as
# the library computes it.
#
#   /usr/bin/python3 cv_spline_reference.py > ../cv_spline_reference.inc
from fractions import Fraction as Fr
import math


def solve(a, b):
    # Gaussian elimination in exact arithmetic; a is n x n, b is n x m.
    n = len(a)
    m = len(b[0])
    a = [row[:] + brow[:] for row, brow in zip(a, b)]
    for k in range(n):
        p = next(i for i in range(k, n) if a[i][k] != 0)
        a[k], a[p] = a[p], a[k]
        piv = a[k][k]
        for i in range(k + 1, n):
            if a[i][k] != 0:
                f = a[i][k] / piv
                a[i] = [vi - f * vk for vi, vk in zip(a[i], a[k])]
    x = [[Fr(0)] * m for _ in range(n)]
    for k in range(n - 1, -1, -1):
        for j in range(m):
            s = a[k][n + j] - sum(a[k][i] * x[i][j] for i in range(k + 1, n))
            x[k][j] = s / a[k][k]
    return x


class Problem:
    def __init__(self, x, y):
        order = sorted(range(len(x)), key=lambda i: x[i])
        self.x = [Fr(x[i]) for i in order]
        self.y = [Fr(y[i]) for i in order]
        n = self.n = len(x)
        h = [self.x[i + 1] - self.x[i] for i in range(n - 1)]
        self.havg = sum(h) / (n - 1)
        q = [[Fr(0)] * (n - 2) for _ in range(n)]
        r = [[Fr(0)] * (n - 2) for _ in range(n - 2)]
        for j in range(1, n - 1):
            c = j - 1
            q[j - 1][c] = 1 / h[j - 1]
            q[j][c] = -1 / h[j - 1] - 1 / h[j]
            q[j + 1][c] = 1 / h[j]
            r[c][c] = (h[j - 1] + h[j]) / 3
            if c + 1 < n - 2:
                r[c][c + 1] = r[c + 1][c] = h[j] / 6
        qt = [[q[i][c] for i in range(n)] for c in range(n - 2)]
        rinv_qt = solve(r, qt)
        self.k = [[sum(q[i][c] * rinv_qt[c][j] for c in range(n - 2)) for j in range(n)] for i in range(n)]

    def fit(self, rho):
        # Smoothed values and GCV score for the library's parameter rho.
        n = self.n
        c = rho + 1.0
        if c == rho:
            # The least-squares line; A then has trace 2.
            xm = sum(self.x) / n
            ym = sum(self.y) / n
            slope = sum((xi - xm) * (yi - ym) for xi, yi in zip(self.x, self.y)) / sum((xi - xm) ** 2 for xi in self.x)
            g = [ym + slope * (xi - xm) for xi in self.x]
            res = sum((yi - gi) ** 2 for yi, gi in zip(self.y, g))
            return g, n * res / (n - 2) ** 2
        if c == 1.0:
            # Interpolation: the score's limit N |K y|^2 / trace(K)^2.
            ky = [sum(self.k[i][j] * self.y[j] for j in range(n)) for i in range(n)]
            return list(self.y), n * sum(v * v for v in ky) / sum(self.k[i][i] for i in range(n)) ** 2
        return self.fit_exact(Fr(rho))

    def fit_exact(self, rho):
        n = self.n
        lam = rho * self.havg ** 3 / 2
        m = [[(1 if i == j else 0) + lam * self.k[i][j] for j in range(n)] for i in range(n)]
        eye = [[Fr(1 if i == j else 0) for j in range(n)] for i in range(n)]
        a = solve(m, eye)
        g = [sum(a[i][j] * self.y[j] for j in range(n)) for i in range(n)]
        res = sum((yi - gi) ** 2 for yi, gi in zip(self.y, g))
        tr = n - sum(a[i][i] for i in range(n))
        return g, n * res / tr ** 2


GOLDEN = 1.618033989


def search(score):
    # The parameter search, with score(rho) -> exact score. Returns the list
    # of (rho, score) in the order of evaluation; the last is the one whose
    # spline is kept.
    calls = []

    def s(rho):
        v = score(rho)
        calls.append((rho, v))
        return v

    ra, rb = 1.0, 2.0
    sb = s(rb)
    sa = s(ra)
    while sa < sb:
        if ra + 1.0 == 1.0:
            return calls
        rb, sb = ra, sa
        ra = ra * 0.5
        sa = s(ra)
    rc = 2.0 * rb
    sc = s(rc)
    while sc < sb:
        if rc + 1.0 == rc:
            return calls
        sb = sc
        rc = 2.0 * rc
        sc = s(rc)
    rhi = rc
    q = (rhi - ra) / GOLDEN
    x2 = ra + q
    x1 = rhi - q
    s1 = s(x1)
    s2 = s(x2)
    tol = 2.0 ** -52
    while True:
        if s1 < s2:
            rhi = x2
            x2 = x1
            s2 = s1
            q = q / GOLDEN
            x1 = rhi - q
            s1 = s(x1)
        else:
            ra = x1
            x1 = x2
            s1 = s2
            q = q / GOLDEN
            x2 = ra + q
            s2 = s(x2)
        w = (rhi - ra) / (ra + rhi)
        if not (w > tol and 1.0 + w * w > 1.0):
            break
    ra = (ra + rhi) * 0.5
    s(ra)
    return calls


def hexlist(values, per_line=3):
    items = [float(v).hex() for v in values]
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + ", ".join(items[i:i + per_line]) + ",")
    return "\n".join(lines)


def taylor(prob, g):
    # Value, first, second and third derivative from the right at each break
    # point of the natural cubic spline through the values g (its second
    # derivatives solve R m = Q' g, zero at both ends); the last column holds
    # the value only.
    n = prob.n
    x = prob.x
    h = [x[i + 1] - x[i] for i in range(n - 1)]
    rhs = [[(g[j + 1] - g[j]) / h[j] - (g[j] - g[j - 1]) / h[j - 1]] for j in range(1, n - 1)]
    r = [[Fr(0)] * (n - 2) for _ in range(n - 2)]
    for c in range(n - 2):
        r[c][c] = (h[c] + h[c + 1]) / 3
        if c + 1 < n - 2:
            r[c][c + 1] = r[c + 1][c] = h[c + 1] / 6
    m = [Fr(0)] + [row[0] for row in solve(r, rhs)] + [Fr(0)]
    cols = []
    for i in range(n - 1):
        d1 = (g[i + 1] - g[i]) / h[i] - h[i] * (2 * m[i] + m[i + 1]) / 6
        cols += [g[i], d1, m[i], (m[i + 1] - m[i]) / h[i]]
    cols += [g[n - 1], 0, 0, 0]
    return cols


def emit_case(name, x, y, comment):
    prob = Problem(x, y)
    cache = {}

    def score(rho):
        if rho not in cache:
            cache[rho] = prob.fit(rho)
        return cache[rho][1]

    calls = search(score)
    rho_final = calls[-1][0]
    g, _ = cache[rho_final]
    print(f"// {comment}")
    print(f"const cv_case {name} = {{")
    print("  {")
    print(hexlist(x))
    print("  },")
    print("  {")
    print(hexlist(y))
    print("  },")
    print("  // the first evaluations of the search: rho and exact score")
    print("  {")
    print(hexlist([v for c in calls[:8] for v in c], 2))
    print("  },")
    print(f"  {rho_final.hex()},  // rho of the spline kept")
    print(f"  {len(calls)},  // number of evaluations")
    print("  // PPCOEF for that rho: value, first, second and third derivative at each break point")
    print("  {")
    coef = taylor(prob, g)
    print(hexlist(coef, 4))
    print("  },")
    # Its derivative with respect to rho (central difference, exact), so that
    # a spline kept at a parameter a rounding away can be compared closely.
    print("  // d PPCOEF / d rho there (0 at the limits, where rho no longer acts)")
    print("  {")
    c = rho_final + 1.0
    if c == 1.0 or c == rho_final:
        slope = [0] * len(coef)
    else:
        step = Fr(rho_final) * Fr(1, 10 ** 7)
        up = taylor(prob, prob.fit_exact(Fr(rho_final) + step)[0])
        down = taylor(prob, prob.fit_exact(Fr(rho_final) - step)[0])
        slope = [(u - d) / (2 * step) for u, d in zip(up, down)]
    print(hexlist(slope, 4))
    print("  },")
    print("};")
    print()


def main():
    print("// Generated by reference/cv_spline_reference.py (exact rational arithmetic); do not edit.")
    print()

    # A straight line: every score is 0, so the golden section always keeps
    # its upper part. Only the parameters are needed.
    calls = search(lambda rho: 0)
    print("// The parameters evaluated for data on a straight line (all scores 0).")
    print("const std::vector<double> line_search_rho = {")
    print(hexlist([c[0] for c in calls]))
    print("};")
    print()

    x = [2.5, 0.3, 4.1, 1.2, 3.3, 0.0, 5.0, 1.9, 4.6, 2.9]
    # Noise drawn once (random.Random(4).gauss(0, 0.15), two decimals).
    noise = [0.01, 0.07, -0.07, 0.05, 0.14, 0.06, 0.23, -0.13, 0.01, -0.11]
    y = [1.0 + 0.5 * xi + ni for xi, ni in zip(x, noise)]
    emit_case("small_case", x, y, "Ten points in no order on a noisy line: doubling, then the golden section.")

    # Noise that follows a smooth curve: the score falls all the way to the
    # interpolating spline.
    noise = [0.12, -0.08, 0.05, -0.11, 0.09, 0.02, -0.06, 0.1, -0.04, 0.07]
    y = [math.sin(xi) + ni for xi, ni in zip(x, noise)]
    emit_case("interpolating_case", x, y, "Ten points whose score falls until 1 + rho rounds to 1.")

    # Noise without structure on a line: the score falls until 1 + rho
    # rounds to rho, the least-squares line.
    noise = [0.19, 0.22, 0.01, -0.11, -0.16, 0.0, -0.15, -0.22, 0.03, 0.02]
    y = [1.0 + 0.5 * xi + ni for xi, ni in zip(x, noise)]
    emit_case("line_limit_case", x, y, "Ten points whose score falls until 1 + rho rounds to rho.")

    # Clustered and badly scaled abscissae: spacings from 1e-6 to 1, the
    # whole shifted far from the origin, points given in decreasing order.
    n = 24
    spacing = [10.0 ** (-6.0 * ((k * 0.6180339887498949) % 1.0)) for k in range(1, n)]
    xs = [0.0]
    for hk in spacing:
        xs.append(xs[-1] + hk)
    span = xs[-1]
    x = [1.0e4 + xi for xi in xs]
    y = [math.sin(3.0 * xi / span) + 0.05 * math.sin(12.9898 * (i + 1)) for i, xi in enumerate(xs)]
    x.reverse()
    y.reverse()
    emit_case("clustered_case", x, y,
              "Spacings from 1e-6 to 1 at abscissae near 1e4, given in decreasing order.")


main()
