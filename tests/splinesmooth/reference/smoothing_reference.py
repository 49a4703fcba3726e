#!/usr/bin/python3
# Reference smoothing splines for smoo_test.cpp, by a dense solve that shares
# nothing with the iteration under test:
#   second derivatives gamma = (R + lam Q' W^-1 Q)^-1 Q' y and values
#   g = y - lam W^-1 Q gamma with W = diag(1/dy^2) (Green and Silverman,
#   "Nonparametric regression and generalized linear models", 1994, ch. 2),
#   lam found by root finding so that the weighted residual sum equals S;
#   slopes from the natural cubic through g (scipy's CubicSpline).
# Writes ../smoothing_reference.inc:
#   /usr/bin/python3 smoothing_reference.py > ../smoothing_reference.inc
import numpy as np
from scipy.interpolate import CubicSpline
from scipy.optimize import brentq


def smoothing_spline(x, y, dy, S):
    n = len(x)
    h = np.diff(x)
    Q = np.zeros((n, n - 2))
    R = np.zeros((n - 2, n - 2))
    for j in range(1, n - 1):
        Q[j - 1, j - 1] = 1 / h[j - 1]
        Q[j, j - 1] = -1 / h[j - 1] - 1 / h[j]
        Q[j + 1, j - 1] = 1 / h[j]
        R[j - 1, j - 1] = (h[j - 1] + h[j]) / 3
        if j < n - 2:
            R[j - 1, j] = R[j, j - 1] = h[j] / 6
    Winv = np.diag(dy**2)

    def solve(lam):
        gamma = np.linalg.solve(R + lam * Q.T @ Winv @ Q, Q.T @ y)
        return y - lam * Winv @ Q @ gamma, np.concatenate(([0.0], gamma, [0.0]))

    def excess(loglam):
        g = solve(np.exp(loglam))[0]
        return np.sum(((g - y) / dy) ** 2) - S

    lam = 0.0 if S == 0 else np.exp(brentq(excess, -60, 60, xtol=1e-15, rtol=1e-15, maxiter=500))
    g, gamma = solve(lam)
    return g, CubicSpline(x, g, bc_type='natural')(x, 1), gamma


def emit(name, x, y, dy, S):
    g, g1, g2 = smoothing_spline(np.array(x), np.array(y), np.array(dy), S)
    fmt = lambda v: '{' + ', '.join('%.17g' % t for t in v) + '}'
    print(f'    {{"{name}", {fmt(x)}, {fmt(y)}, {fmt(dy)}, {S!r},')
    print(f'     {fmt(g)},')
    print(f'     {fmt(g1)},')
    print(f'     {fmt(g2)}}},')


if __name__ == '__main__':
    wavy_x = [0, 0.7, 1.5, 2.0, 3.1, 4.0, 4.4, 5.5, 6.3, 7.0]
    wavy_y = [1.2, 1.9, 1.4, 2.8, 2.1, 3.9, 3.2, 4.8, 4.1, 5.6]
    n = len(wavy_x)

    print('''// Smoothing splines computed by a dense solve (reference/smoothing_reference.py):
// the data, DY, S, and the values, slopes and second derivatives at the points.
struct smoothing_case {
  const char* name;
  std::vector<double> x, y, dy;
  double S;
  std::vector<double> value, slope, curvature;
};

inline const smoothing_case kSmoothingCases[] = {''')
    emit('wavy sigma 0.05', wavy_x, wavy_y, [0.05] * n, float(n))
    emit('wavy sigma 0.3', wavy_x, wavy_y, [0.3] * n, float(n))
    emit('wavy weighted', wavy_x, wavy_y,
         [0.2, 0.5, 0.1, 0.3, 0.3, 0.05, 0.4, 0.2, 0.6, 0.15], 4.0)
    emit('wavy interpolated', wavy_x, wavy_y, [0.3] * n, 0.0)
    emit('three points', [0, 1, 3], [0, 2, 1], [0.5] * 3, 3.0)
    print('};')
