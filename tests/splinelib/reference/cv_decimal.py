#!/usr/bin/python3
# The cross-validated smoothing spline in 80-digit decimal arithmetic, for
# offline references: the score of each parameter from Reinsch's banded
# system (slope differences over abscissae divided by their mean spacing,
# the bands of Q'Q and T, LDL' factorization, the band of the inverse for
# the trace), and the library's search over the parameter replayed with
# those scores (halving, doubling, golden section with 1.618033989 until
# 1 + w^2 rounds to 1, then the midpoint; rho itself in doubles, as the
# library computes it). At this precision the rounding that makes the
# double-precision route fail on clustered data or heavy smoothing is far
# below anything printed.
from decimal import Decimal as D, getcontext

getcontext().prec = 80


class Reinsch:
    def __init__(self, x, y):
        n = self.n = len(x)
        self.x = [D(v) for v in x]
        self.y = [D(v) for v in y]
        h = [self.x[i + 1] - self.x[i] for i in range(n - 1)]
        havg = sum(h) / (n - 1)
        s = [hi / havg for hi in h]  # scaled spacings
        self.s = s
        # Interior unknowns i = 1..n-2 (0-based point index).
        self.a = [D(0)] * n
        self.t = [D(0)] * n
        self.t1 = [D(0)] * n
        q = [[D(0)] * 3 for _ in range(n)]  # column i: rows i-1, i, i+1
        for i in range(1, n - 1):
            self.a[i] = (self.y[i + 1] - self.y[i]) / s[i] - (self.y[i] - self.y[i - 1]) / s[i - 1]
            self.t[i] = 2 * (s[i - 1] + s[i]) / 3
            self.t1[i] = s[i] / 3
            q[i] = [1 / s[i - 1], -1 / s[i - 1] - 1 / s[i], 1 / s[i]]
        self.q = q
        # Bands of Q'Q: B(i) = Q'Q(i,i), C(i) = Q'Q(i,i+1), E(i) = Q'Q(i,i+2).
        self.B = [D(0)] * (n + 2)
        self.C = [D(0)] * (n + 2)
        self.E = [D(0)] * (n + 2)
        for i in range(1, n - 1):
            self.B[i] = sum(v * v for v in q[i])
            if i + 1 <= n - 2:
                self.C[i] = q[i][1] * q[i + 1][0] + q[i][2] * q[i + 1][1]
            if i + 2 <= n - 2:
                self.E[i] = q[i][2] * q[i + 2][0]

    def fit(self, rho):
        # Smoothed values and score for the parameter rho (a double).
        n = self.n
        # As in the library: exactly interpolation when 1 + rho rounds to 1,
        # exactly the straight line when it rounds to rho.
        c = rho + 1.0
        d = D(0) if c == 1.0 else D(rho) / (D(rho) + 1)
        e = D(0) if c == rho else 1 / (D(rho) + 1)
        m = n - 2
        # M = d Q'Q + e T on the unknowns 1..n-2; LDL' with L unit lower.
        diag = [D(0)] * n
        l1 = [D(0)] * n
        l2 = [D(0)] * n
        for i in range(1, n - 1):
            mii = d * self.B[i] + e * self.t[i]
            if i - 1 >= 1:
                mii -= l1[i - 1] ** 2 * diag[i - 1]
            if i - 2 >= 1:
                mii -= l2[i - 2] ** 2 * diag[i - 2]
            diag[i] = mii
            if i + 1 <= n - 2:
                v = d * self.C[i] + (e * self.t1[i])
                if i - 1 >= 1:
                    v -= l1[i - 1] * diag[i - 1] * l2[i - 1]
                l1[i] = v / diag[i]
            if i + 2 <= n - 2:
                l2[i] = d * self.E[i] / diag[i]
        # Solve M u = a.
        u = [D(0)] * (n + 2)
        for i in range(1, n - 1):
            v = self.a[i]
            if i - 1 >= 1:
                v -= l1[i - 1] * u[i - 1]
            if i - 2 >= 1:
                v -= l2[i - 2] * u[i - 2]
            u[i] = v
        for i in range(n - 2, 0, -1):
            v = u[i] / diag[i]
            if i + 1 <= n - 2:
                v -= l1[i] * u[i + 1]
            if i + 2 <= n - 2:
                v -= l2[i] * u[i + 2]
            u[i] = v
        u[0] = u[n - 1] = D(0)
        # Residual terms v = Q u and the smoothed values y - d v.
        slope = [(u[i + 1] - u[i]) / self.s[i] for i in range(n - 1)]
        vres = [slope[0]] + [slope[i] - slope[i - 1] for i in range(1, n - 1)] + [-slope[n - 2]]
        g = [self.y[i] - d * vres[i] for i in range(n)]
        # Second derivatives of the spline at the points (u is half of them
        # over the scaled abscissae, times 1/e).
        havg = (self.x[-1] - self.x[0]) / (n - 1)
        self.second = [2 * e * ui / havg ** 2 for ui in u[:n]]
        S = sum(v * v for v in vres)
        # Band of the inverse of M from the factors.
        s0 = [D(0)] * (n + 2)
        s1 = [D(0)] * (n + 2)
        s2 = [D(0)] * (n + 2)
        for i in range(n - 2, 0, -1):
            a1 = l1[i] if i + 1 <= n - 2 else D(0)
            a2 = l2[i] if i + 2 <= n - 2 else D(0)
            s1[i] = -a1 * s0[i + 1] - a2 * s1[i + 1]
            s2[i] = -a1 * s1[i + 1] - a2 * s0[i + 2]
            s0[i] = 1 / diag[i] - a1 * s1[i] - a2 * s2[i]
        T = sum(s0[i] * self.B[i] + 2 * s1[i] * self.C[i] + 2 * s2[i] * self.E[i] for i in range(1, n - 1))
        return g, n * S / (T * T)


GOLDEN = 1.618033989


def search(score):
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
            rhi, x2, s2 = x2, x1, s1
            q = q / GOLDEN
            x1 = rhi - q
            s1 = s(x1)
        else:
            ra, x1, s1 = x1, x2, s2
            q = q / GOLDEN
            x2 = ra + q
            s2 = s(x2)
        w = (rhi - ra) / (ra + rhi)
        if not (w > tol and 1.0 + w * w > 1.0):
            break
    ra = (ra + rhi) * 0.5
    s(ra)
    return calls


def evaluate(prob, g, second, points):
    # Value and slope at the points (doubles) of the natural cubic spline
    # with values g and second derivatives second at the sorted abscissae;
    # outside them the end pieces are continued.
    x = prob.x
    n = len(x)
    out = []
    for p in points:
        t = D(p)
        i = 0
        while i + 1 < n - 1 and t >= x[i + 1]:
            i += 1
        h = x[i + 1] - x[i]
        a = (x[i + 1] - t) / h
        b = (t - x[i]) / h
        value = a * g[i] + b * g[i + 1] + ((a ** 3 - a) * second[i] + (b ** 3 - b) * second[i + 1]) * h * h / 6
        slope = (g[i + 1] - g[i]) / h + ((1 - 3 * a * a) * second[i] + (3 * b * b - 1) * second[i + 1]) * h / 6
        out.append((value, slope))
    return out
