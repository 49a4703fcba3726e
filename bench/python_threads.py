#!/usr/bin/python3
"""Python threads calling the library at once.

Usage: bench/python_threads.py BUILD_DIR [ROUNDS]

Eight series of 1e5 shuffled points, each fitted by smoothing_spline (the
cross-validated search of DSPLEZ type 9): the eight fits one after another
on one thread, then on eight Python threads at once. Each way runs ROUNDS
times (default 7), alternating, and the medians are printed with their
ratio (threads / sequential; the aim is at most 0.25 on a machine with
eight free cores). The search itself scores on helper threads from 20000
points; the figures are taken with its default count (SPLINELIB_THREADS
not set: the cores up to 4) and with one score at a time
(SPLINELIB_THREADS=1), each in a child interpreter of its own.
"""
import os
import statistics
import subprocess
import sys
import threading
import time

SERIES, POINTS = 8, 100_000


def measure(rounds):
    import numpy as np
    import splinelib

    data = []
    for k in range(SERIES):
        rng = np.random.default_rng(k)
        x = rng.permutation(np.linspace(0.0, 100.0, POINTS) + rng.uniform(0.0, 1e-3, POINTS))
        data.append((x, np.sin(x) + 0.1 * rng.standard_normal(POINTS)))

    def sequential():
        return [splinelib.smoothing_spline(x, y).rho for x, y in data]

    def threaded():
        rho = [None] * SERIES

        def fit(k):
            rho[k] = splinelib.smoothing_spline(*data[k]).rho

        threads = [threading.Thread(target=fit, args=(k,)) for k in range(SERIES)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return rho

    expected = sequential()
    times = {"sequential": [], "threads": []}
    for _ in range(rounds):
        for name, way in (("sequential", sequential), ("threads", threaded)):
            start = time.perf_counter()
            got = way()
            times[name].append(time.perf_counter() - start)
            if got != expected:
                print(f"  {name}: the fits differ from the sequential ones")
                sys.exit(1)
    seq, par = statistics.median(times["sequential"]), statistics.median(times["threads"])
    print(f"  sequential {seq:.3f} s, 8 threads {par:.3f} s, ratio {par / seq:.3f}"
          f" (rounds {rounds}; sequential min {min(times['sequential']):.3f},"
          f" threads min {min(times['threads']):.3f})")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        measure(int(sys.argv[2]))
        return
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = sys.argv[2] if len(sys.argv) > 2 else "7"
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    package = os.path.join(root, build, "python")
    if not os.path.isdir(os.path.join(package, "splinelib")):
        print(f"python_threads: the Python module is not built in {build} (configure with -DSUITE_PYTHON=ON)")
        return
    print(f"{SERIES} series of {POINTS} points, smoothing_spline; {os.cpu_count()} cores,"
          f" load average {os.getloadavg()[0]:.1f}")
    for label, setting in (("search threads: default", None), ("search threads: 1", "1")):
        env = dict(os.environ, PYTHONPATH=package)
        env.pop("SPLINELIB_THREADS", None)
        if setting is not None:
            env["SPLINELIB_THREADS"] = setting
        print(label, flush=True)
        subprocess.run([sys.executable, os.path.abspath(__file__), "--child", rounds], env=env, check=True)


if __name__ == "__main__":
    main()
