#!/usr/bin/python3
"""Many series at once: 10,000 series of 1,000 points, each the
cross-validated cubic smoothing spline (DSPLEZ type 9), in the same run:

  batch, all cores    splinelib.smoothing_spline(x, Y, axis=1) (workers=None)
  batch, one core     the same with workers=1
  Python loop         splinelib.smoothing_spline(x, Y[i]) for every series
  scipy loop          scipy.interpolate.make_smoothing_spline(x, Y[i])
  R loop              smooth.spline(x, Y[i, ], all.knots = TRUE) in Rscript

Usage: bench/batch_fits.py BUILD_DIR [ROUNDS]

Each way runs ROUNDS times (default 5; the one-core batch and the loops 3
times) and its median is printed, with the ratios the batch call on all
cores is aimed at (on a machine of 15 cores: at least 8 times its one-core
figure, 20 times R's loop and 500 times scipy's loop). The loops over
scipy, R and the module run over the first series only (SUBSET below:
scipy needs a third of a second a series) and are scaled to the 10,000;
the line says so. The peak memory of the batch call, measured in a child
process of its own, is set against its results plus one copy of the data.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SERIES, POINTS = 10_000, 1_000
SUBSET = {"python": 2000, "scipy": 20, "R": 2000}


def data():
    import numpy as np

    rng = np.random.default_rng(20250311)
    x = np.linspace(0.0, 10.0, POINTS) + rng.uniform(0.0, 0.004, POINTS)
    y = np.sin(x)[None, :] + 0.2 * rng.standard_normal((SERIES, POINTS))
    return x, y


def median_of(rounds, run):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def kib(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))


def memory_child():
    """In a process of its own: the peak memory the batch call adds."""
    import numpy as np
    import splinelib

    x, y = data()
    rss = kib("VmRSS")
    s = splinelib.smoothing_spline(x, y, axis=1)
    peak = kib("VmHWM") - rss
    results = (s.breaks.nbytes + s.coefficients.nbytes) / 1024
    print(peak, results, y.nbytes / 1024)


def r_loop(x, y, count, rounds):
    work = tempfile.mkdtemp()
    try:
        path = os.path.join(work, "series.bin")
        import numpy as np

        np.concatenate([x, y[:count].ravel()]).astype("<f8").tofile(path)
        script = f"""
a <- readBin("{path}", "double", n = file.size("{path}") / 8, endian = "little")
x <- a[1:{POINTS}]; y <- matrix(a[-(1:{POINTS})], nrow = {POINTS})
t <- numeric({rounds})
for (k in 1:{rounds}) {{
  s <- proc.time()[["elapsed"]]
  for (j in 1:{count}) f <- smooth.spline(x, y[, j], all.knots = TRUE)
  t[k] <- proc.time()[["elapsed"]] - s
}}
cat(median(t), "\\n")
"""
        out = subprocess.run(["Rscript", "--vanilla", "-e", script], check=True, capture_output=True, text=True)
        return float(out.stdout.split()[-1])
    finally:
        shutil.rmtree(work)


def measure(rounds):
    import numpy as np
    import splinelib

    x, y = data()
    figures = {}
    expected = splinelib.smoothing_spline(x, y, axis=1)
    probe = np.linspace(0.0, 10.0, 11)
    figures["batch, all cores"] = median_of(rounds, lambda: splinelib.smoothing_spline(x, y, axis=1))
    slow = max(1, min(rounds, 3))
    figures["batch, one core"] = median_of(slow, lambda: splinelib.smoothing_spline(x, y, axis=1, workers=1))
    one = splinelib.smoothing_spline(x, y, axis=1, workers=1)
    if one(probe).tobytes() != expected(probe).tobytes():
        print("  the one-core batch differs from the batch on all cores")
        sys.exit(1)

    count = SUBSET["python"]
    seconds = median_of(slow, lambda: [splinelib.smoothing_spline(x, y[i]) for i in range(count)])
    figures["Python loop"] = seconds * SERIES / count
    for i in (0, count - 1):
        if splinelib.smoothing_spline(x, y[i])(probe).tobytes() != expected[i](probe).tobytes():
            print("  a single fit differs from its series in the batch")
            sys.exit(1)
    notes = {"Python loop": f"{count} series, scaled"}

    try:
        from scipy.interpolate import make_smoothing_spline

        count = SUBSET["scipy"]
        seconds = median_of(slow, lambda: [make_smoothing_spline(x, y[i]) for i in range(count)])
        figures["scipy loop"] = seconds * SERIES / count
        notes["scipy loop"] = f"{count} series, scaled"
    except ImportError:
        print("  scipy is missing (python3-scipy): no scipy figure")
    if shutil.which("Rscript"):
        count = SUBSET["R"]
        figures["R loop"] = r_loop(x, y, count, slow) * SERIES / count
        notes["R loop"] = f"{count} series, scaled"
    else:
        print("  R is missing (r-base-core): no R figure")

    batch = figures["batch, all cores"]
    for name, seconds in figures.items():
        note = f" ({notes[name]})" if name in notes else ""
        print(f"  {name:<17} {seconds:9.3f} s {SERIES / seconds:10.0f} series/s  {seconds / batch:8.1f} x the batch"
              f"{note}")
    for name, aim in (("batch, one core", 8), ("R loop", 20), ("scipy loop", 500)):
        if name in figures:
            ratio = figures[name] / batch
            print(f"  aim: {name} / batch at least {aim}: {ratio:.1f} {'met' if ratio >= aim else 'MISSED'}")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--memory":
        memory_child()
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        measure(int(sys.argv[2]))
        return
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = sys.argv[2] if len(sys.argv) > 2 else "5"
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    package = os.path.join(root, build, "python")
    if not os.path.isdir(os.path.join(package, "splinelib")):
        print(f"batch_fits: the Python module is not built in {build} (configure with -DSUITE_PYTHON=ON)")
        return
    env = dict(os.environ, PYTHONPATH=package)
    env.pop("SPLINELIB_THREADS", None)
    print(f"{SERIES} series of {POINTS} points, smoothing_spline; {os.cpu_count()} cores,"
          f" load average {os.getloadavg()[0]:.1f}", flush=True)
    here = os.path.abspath(__file__)
    subprocess.run([sys.executable, here, "--child", rounds], env=env, check=True)
    out = subprocess.run([sys.executable, here, "--memory"], env=env, check=True, capture_output=True, text=True)
    peak, results, data_kib = (float(v) for v in out.stdout.split())
    print(f"  peak memory of the batch call {peak / 1024:.0f} MB: results {results / 1024:.0f} MB + data"
          f" {data_kib / 1024:.0f} MB = {(results + data_kib) / 1024:.0f} MB allowed"
          f" ({'met' if peak <= results + data_kib else 'MISSED'})")


if __name__ == "__main__":
    main()
