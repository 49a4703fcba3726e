#!/usr/bin/python3
"""The library against scipy and R on the same data in the same run.

Usage: bench/peers.py BUILD_DIR

Work compared (each tool reads the same raw file of abscissae, ordinates and
evaluation points, and sorts what it needs sorted):
The data: n abscissae on a jittered grid in shuffled order.
  type 9   cross-validated cubic smoothing spline, values at the n points:
           R smooth.spline(all.knots = TRUE) + predict; scipy
           make_smoothing_spline (at 1e4 only: it needs minutes at 1e6)
  type 6   cubic not-a-knot interpolation, values at the n points:
           scipy make_interp_spline(k = 3) + evaluation
Prints median seconds, points per second and the ratio peer time / library
time (above 1: the library is faster), and the library's peak memory above
the data. A missing peer is reported and skipped.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
except ImportError:
    print("peers: numpy is missing (python3-numpy); no comparison run")
    sys.exit(0)

try:
    import scipy.interpolate as si
except ImportError:
    si = None

build = sys.argv[1] if len(sys.argv) > 1 else "build"
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
timing = os.path.join(root, build, "bench", "facade_timing")
if not os.access(timing, os.X_OK):
    print(f"peers: {timing} is not built")
    sys.exit(1)
rscript = shutil.which("Rscript")


def make_data(kind, n, path):
    # A jittered grid (gaps between 1/2 and 3/2) in shuffled order: distinct
    # abscissae that every tool accepts; a noisy sine for the smoothing
    # spline, a smooth curve for the interpolation.
    rng = np.random.default_rng(20240611)
    x = np.arange(n) + rng.uniform(0, 0.5, n)
    rng.shuffle(x)
    if kind == 9:
        f = np.sin(6 * np.pi * x / n) + rng.normal(0, 0.12, n)
    else:
        f = np.sin(0.01 * x) + 0.1 * rng.uniform(0, 0.5, n)
    xvec = (n - 1.0) * np.arange(n) / n + 0.25
    np.concatenate([x, f, xvec]).astype("<f8").tofile(path)


def load(path):
    a = np.fromfile(path, dtype="<f8")
    n = a.size // 3
    return a[:n], a[n:2 * n], a[2 * n:]


def median_time(fn, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def library(itype, path, repeats):
    out = subprocess.run([timing, str(itype), path, str(repeats)], check=True, capture_output=True, text=True)
    n, seconds, mb, _ = out.stdout.split()
    return float(seconds), float(mb)


def scipy_type9(path, repeats):
    x, f, xvec = load(path)
    def run():
        order = np.argsort(x, kind="stable")
        spline = si.make_smoothing_spline(x[order], f[order])
        return spline(xvec)
    return median_time(run, repeats)


def scipy_type6(path, repeats):
    x, f, xvec = load(path)
    def run():
        order = np.argsort(x, kind="stable")
        spline = si.make_interp_spline(x[order], f[order], k=3)
        return spline(xvec)
    return median_time(run, repeats)


def r_type9(path, repeats):
    script = f"""
a <- readBin("{path}", "double", n = file.size("{path}") / 8, endian = "little")
n <- length(a) / 3; x <- a[1:n]; f <- a[(n + 1):(2 * n)]; xv <- a[(2 * n + 1):(3 * n)]
t <- numeric({repeats})
for (k in 1:{repeats}) {{
  s <- proc.time()[["elapsed"]]
  v <- predict(smooth.spline(x, f, all.knots = TRUE), xv)$y
  t[k] <- proc.time()[["elapsed"]] - s
}}
cat(median(t), "\\n")
"""
    out = subprocess.run([rscript, "--vanilla", "-e", script], check=True, capture_output=True, text=True)
    return float(out.stdout.split()[-1])


def peer(fn, *args):
    try:
        return fn(*args)
    except Exception as error:  # a peer that fails is reported, not fatal
        print(f"  {fn.__name__} failed: {str(error).splitlines()[-1]}")
        return None


def row(work, n, ours, peer_name, peer_seconds):
    ratio = f"{peer_seconds / ours:8.2f}" if peer_seconds else "       -"
    peer = f"{peer_seconds:9.4f}" if peer_seconds else "        -"
    print(f"  {work:<7} {n:>8}  library {ours:9.4f} s {n / ours:12.0f} points/s   {peer_name:<26} {peer} s  ratio {ratio}")


def main():
    if si is None:
        print("  scipy is missing (python3-scipy): no scipy figures")
    if rscript is None:
        print("  R is missing (r-base-core): no R figures")
    work = tempfile.mkdtemp()
    try:
        for itype, n, repeats in [(9, 10000, 9), (9, 1000000, 3), (6, 1000000, 3)]:
            path = os.path.join(work, f"type{itype}_{n}.bin")
            make_data(itype, n, path)
            ours, mb = library(itype, path, repeats)
            name = "type 9" if itype == 9 else "type 6"
            if itype == 9:
                if si is not None and n <= 10000:
                    row(name, n, ours, "scipy make_smoothing_spline", peer(scipy_type9, path, repeats))
                if rscript is not None:
                    row(name, n, ours, "R smooth.spline", peer(r_type9, path, repeats))
                if (si is None or n > 10000) and rscript is None:
                    row(name, n, ours, "(no peer)", None)
            else:
                row(name, n, ours, "scipy make_interp_spline" if si else "(no peer)",
                    peer(scipy_type6, path, repeats) if si else None)
            if n == 1000000:
                print(f"  {name:<7} {n:>8}  library peak memory above the data: {mb:.0f} MB")
    finally:
        shutil.rmtree(work)


main()
