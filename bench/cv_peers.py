#!/usr/bin/python3
"""The cross-validated smoothing spline (DSPLEZ type 9) against R and scipy.

Usage: bench/cv_peers.py BUILD_DIR [ROUNDS]
       (CV_PEERS_SIZES="1000 10000" in the environment runs those sizes only)

For n = 1e3, 1e4, 1e5 and 1e6 points, uniform and clustered abscissae, each
tool reads the same raw file of abscissae, ordinates and n evaluation
points, fits and evaluates at the n points:
  library, default threads   facade_timing (SPLINELIB_THREADS unset)
  library, one thread        SPLINELIB_THREADS=1
  library, two cores         taskset -c 0,1 (the default count on two cores)
  R                          smooth.spline(x, y, all.knots = TRUE) + predict,
                             when Rscript is installed (r-base-core)
  library on R's knots       smoothing_timing: fit_smoothing_spline with
                             nknots as many as R's default call takes (R's
                             count for the points it fitted) + evaluation
  R default                  smooth.spline(x, y) + predict: R's own choice
                             of knots (about 200 + (n - 3200)^0.2 beyond
                             3200 distinct abscissae)
  scipy                      make_smoothing_spline + evaluation, when scipy
                             is installed, up to 1e4 points (it takes
                             half a minute at 1e5)
The configurations run one after the other within a round, and ROUNDS
rounds (default 5) are interleaved, so that a load on the machine falls on
all of them alike; each figure is the median over the rounds. Printed: the
seconds, the ratio peer seconds / library seconds (above 1: the library is
faster), and each process's peak resident memory (VmHWM, data and runtime
included). R merges abscissae closer than 1e-6 of their interquartile range
(its default tol), so on clustered data it fits far fewer distinct points
than the library; "R every point" (clustered data only) passes half the
least spacing as tol, so that R fits them all. The count R fitted is shown.
The library on R's knots is compared with R's default call only (and fits
every distinct abscissa, R's default call the ones it keeps); the other
library rows with the other peers.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    print("cv_peers: numpy is missing (python3-numpy); no comparison run")
    sys.exit(0)

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
timing = os.path.join(root, build, "bench", "facade_timing")
knots_timing = os.path.join(root, build, "bench", "smoothing_timing")
for program in (timing, knots_timing):
    if not os.access(program, os.X_OK):
        print(f"cv_peers: {program} is not built")
        sys.exit(1)
rscript = shutil.which("Rscript")
taskset = shutil.which("taskset")
try:
    import scipy.interpolate  # noqa: F401
    have_scipy = True
except ImportError:
    have_scipy = False

SIZES = [int(s) for s in os.environ.get("CV_PEERS_SIZES", "1000 10000 100000 1000000").split()]
SCIPY_LIMIT = 10000


def repeats_for(n):
    return {1000: 51, 10000: 9, 100000: 3}.get(n, 1)


def make_data(kind, n, path):
    # Noisy samples of one smooth curve at shuffled abscissae: spread
    # evenly (a jittered grid) or clustered (spacings from 1e-6 to 1).
    rng = np.random.default_rng(20240612)
    if kind == "uniform":
        x = np.arange(n) + rng.uniform(0, 0.5, n)
    else:
        x = np.cumsum(10.0 ** (-6.0 * rng.uniform(0, 1, n)))
    rng.shuffle(x)
    a, b = x.min(), x.max()
    f = np.sin(6 * (x - a) / (b - a)) + rng.normal(0, 0.1, n)
    xvec = a + (b - a) * (np.arange(n) + 0.5) / n
    np.concatenate([x, f, xvec]).astype("<f8").tofile(path)


def library(path, repeats, env_threads=None, cores=None):
    env = dict(os.environ)
    env.pop("SPLINELIB_THREADS", None)
    if env_threads is not None:
        env["SPLINELIB_THREADS"] = str(env_threads)
    command = [timing, "9", path, str(repeats)]
    if cores is not None:
        command = [taskset, "-c", cores] + command
    out = subprocess.run(command, check=True, capture_output=True, text=True, env=env)
    n, seconds, _, peak = out.stdout.split()
    return float(seconds), float(peak)


# tol: R's default (1e-6 of the interquartile range), or half the least
# spacing, which keeps every distinct abscissa. R's clock counts
# milliseconds, so its figure is the mean over the repeats of one round.
R_SCRIPT = r"""
a <- readBin("{path}", "double", n = file.size("{path}") / 8, endian = "little")
n <- length(a) / 3; x <- a[1:n]; f <- a[(n + 1):(2 * n)]; xv <- a[(2 * n + 1):(3 * n)]
tol <- if ({all_points}) min(diff(sort(x))) / 2 else 1e-6 * IQR(x)
s <- proc.time()[["elapsed"]]
for (k in 1:{repeats}) {{
  fit <- smooth.spline(x, f, all.knots = TRUE, tol = tol)
  v <- predict(fit, xv)$y
}}
t <- (proc.time()[["elapsed"]] - s) / {repeats}
st <- readLines("/proc/self/status")
hwm <- as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", st[grep("^VmHWM", st)])) / 1024
cat(t, hwm, length(fit$x), "\n")
"""

r_fitted = {}
r_knots = {}


def r_fit(path, repeats, all_points=False):
    script = R_SCRIPT.format(path=path, repeats=repeats, all_points="TRUE" if all_points else "FALSE")
    out = subprocess.run([rscript, "--vanilla", "-e", script], check=True, capture_output=True, text=True)
    seconds, peak, fitted = out.stdout.split()[-3:]
    r_fitted[(path, all_points)] = int(fitted)
    return float(seconds), float(peak)


# R's default call; also prints the number of knots it took.
R_DEFAULT_SCRIPT = r"""
a <- readBin("{path}", "double", n = file.size("{path}") / 8, endian = "little")
n <- length(a) / 3; x <- a[1:n]; f <- a[(n + 1):(2 * n)]; xv <- a[(2 * n + 1):(3 * n)]
s <- proc.time()[["elapsed"]]
for (k in 1:{repeats}) {{
  fit <- smooth.spline(x, f)
  v <- predict(fit, xv)$y
}}
t <- (proc.time()[["elapsed"]] - s) / {repeats}
st <- readLines("/proc/self/status")
hwm <- as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", st[grep("^VmHWM", st)])) / 1024
cat(t, hwm, length(fit$x), fit$fit$nk - 2, "\n")
"""


def r_default(path, repeats):
    script = R_DEFAULT_SCRIPT.format(path=path, repeats=repeats)
    out = subprocess.run([rscript, "--vanilla", "-e", script], check=True, capture_output=True, text=True)
    seconds, peak, fitted, knots = out.stdout.split()[-4:]
    r_fitted[(path, "default")] = int(fitted)
    r_knots[path] = int(knots)
    return float(seconds), float(peak)


def library_on_r_knots(path, repeats):
    # R's default call runs first in each round and leaves its knot count.
    if path not in r_knots:
        raise ValueError("R's default call gave no knot count")
    out = subprocess.run([knots_timing, str(r_knots[path]), path, str(repeats)], check=True,
                         capture_output=True, text=True)
    n, seconds, _, peak, _ = out.stdout.split()
    return float(seconds), float(peak)


SCIPY_SCRIPT = """
import sys, time, resource
import numpy as np
import scipy.interpolate as si
a = np.fromfile(sys.argv[1], dtype="<f8"); n = a.size // 3
x, f, xv = a[:n], a[n:2 * n], a[2 * n:]
times = []
for _ in range(int(sys.argv[2])):
    s = time.perf_counter()
    o = np.argsort(x, kind="stable")
    v = si.make_smoothing_spline(x[o], f[o])(xv)
    times.append(time.perf_counter() - s)
hwm = [l for l in open("/proc/self/status") if l.startswith("VmHWM")][0].split()[1]
print(sorted(times)[len(times) // 2], int(hwm) / 1024)
"""


def scipy_fit(path, repeats):
    out = subprocess.run([sys.executable, "-c", SCIPY_SCRIPT, path, str(repeats)], check=True,
                         capture_output=True, text=True)
    seconds, peak = out.stdout.split()[-2:]
    return float(seconds), float(peak)


def configurations(n, kind):
    runs = [("default threads", lambda p, r: library(p, r)),
            ("one thread", lambda p, r: library(p, r, env_threads=1))]
    if taskset is not None:
        runs.append(("two cores", lambda p, r: library(p, r, cores="0,1")))
    if rscript is not None:
        runs.append(("R all.knots", r_fit))
        if kind == "clustered":
            runs.append(("R every point", lambda p, r: r_fit(p, r, all_points=True)))
        runs.append(("R default", r_default))
        runs.append(("on R's knots", library_on_r_knots))
    if have_scipy and n <= SCIPY_LIMIT:
        # One fit per round: it takes a third of a second at 1e3 points.
        runs.append(("scipy", lambda p, r: scipy_fit(p, 1)))
    return runs


def main():
    if rscript is None:
        print("  R is missing (r-base-core): no R figures")
    if not have_scipy:
        print("  scipy is missing (python3-scipy): no scipy figures")
    print(f"  medians of {rounds} interleaved rounds; ratio = peer seconds / library seconds;"
          " peak = the process's VmHWM")
    work = tempfile.mkdtemp()
    try:
        for n in SIZES:
            for kind in ("uniform", "clustered"):
                path = os.path.join(work, f"type9_{kind}_{n}.bin")
                make_data(kind, n, path)
                runs = configurations(n, kind)
                figures = {name: [] for name, _ in runs}
                failed = set()
                for _ in range(rounds):
                    for name, run in runs:
                        if name in failed:
                            continue
                        try:
                            figures[name].append(run(path, repeats_for(n)))
                        except subprocess.CalledProcessError as error:
                            last = (error.stderr or "").strip().splitlines()[-1:] or [str(error)]
                            print(f"  {name} failed at {n} {kind}: {last[0]}")
                            failed.add(name)
                        except ValueError as error:
                            print(f"  {name} failed at {n} {kind}: {error}")
                median = {name: (statistics.median(s for s, _ in f), statistics.median(m for _, m in f))
                          for name, f in figures.items() if f}
                library_rows = ("default threads", "one thread", "two cores", "on R's knots")
                ours = {k: v for k, v in median.items() if k in library_rows}
                peers = {k: v for k, v in median.items() if k not in ours}
                for name, (seconds, peak) in ours.items():
                    against = {p: v for p, v in peers.items() if (p == "R default") == (name == "on R's knots")}
                    ratios = "  ".join(f"{p} {ps / seconds:6.2f}" for p, (ps, _) in against.items())
                    print(f"  {n:>8} {kind:<9} library {name:<15} {seconds:9.4f} s  peak {peak:7.1f} MB"
                          f"   ratio {ratios}")
                for name, (seconds, peak) in peers.items():
                    key = "default" if name == "R default" else name == "R every point"
                    fitted = r_fitted.get((path, key)) if name.startswith("R") else None
                    note = f"  ({fitted} distinct abscissae fitted)" if fitted is not None else ""
                    if name == "R default" and path in r_knots:
                        note += f", {r_knots[path]} knots"
                    print(f"  {n:>8} {kind:<9} {name:<23} {seconds:9.4f} s  peak {peak:7.1f} MB{note}")
                sys.stdout.flush()
    finally:
        shutil.rmtree(work)


main()
