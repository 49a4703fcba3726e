#!/usr/bin/python3
"""splinelib.spectral_smooth against numpy's real transform with the same cut.

Usage: bench/python_spectral.py BUILD_DIR [ROUNDS]

A noisy swing of 1e4 and 1e6 values, rotated onto the line through its end
points and cut parabolically at a tenth of the half spectrum: the module's
call, then the same smoothing written with numpy (rfft, the Welch weights,
irfft, the line added back). The two alternate for ROUNDS rounds (default
9) of five calls each; the medians are printed with their ratio (numpy /
module; above 1: the module is faster) and the largest difference of the
results.
"""
import os
import statistics
import sys
import time


def measure(rounds):
    import numpy as np
    import splinelib

    for n in (10_000, 1_000_000):
        rng = np.random.default_rng(3)
        y = np.sin(np.arange(n) / (0.03 * n)) + rng.random(n) - 0.5
        cut = max(1, n // 20)

        def module():
            return splinelib.spectral_smooth(y, cut, "parabolic", True)

        def numpy_way():
            t = np.arange(1, n + 1, dtype=float)
            line = y[0] + (t - 1.0) * ((y[-1] - y[0]) / (n - 1))
            spectrum = np.fft.rfft(y - line) / n
            k = np.arange(spectrum.size)
            weights = np.where(k < cut, 1.0 - (k / cut) ** 2, 0.0)
            return np.fft.irfft(spectrum * weights, n) * n + line

        difference = float(np.max(np.abs(module() - numpy_way())))
        times = {"module": [], "numpy": []}
        for _ in range(rounds):
            for name, way in (("module", module), ("numpy", numpy_way)):
                calls = []
                for _ in range(5):
                    start = time.perf_counter()
                    way()
                    calls.append(time.perf_counter() - start)
                times[name].append(statistics.median(calls))
        ours, theirs = statistics.median(times["module"]), statistics.median(times["numpy"])
        print(f"  {n:>8} values  spectral_smooth {ours:8.4f} s  numpy rfft {theirs:8.4f} s"
              f"  ratio {theirs / ours:5.2f}  largest difference {difference:.2g}")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    package = os.path.join(root, build, "python")
    if not os.path.isdir(os.path.join(package, "splinelib")):
        print(f"python_spectral: the Python module is not built in {build} (configure with -DSUITE_PYTHON=ON)")
        return
    try:
        import numpy  # noqa: F401
    except ImportError:
        print("python_spectral: numpy is missing (python3-numpy); no comparison run")
        return
    sys.path.insert(0, package)
    print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
    measure(rounds)


if __name__ == "__main__":
    main()
