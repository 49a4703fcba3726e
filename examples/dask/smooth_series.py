#!/usr/bin/python3
"""Many series on a Dask cluster: 100,000 noisy series of 1,000 points in a
dask.array chunked over series, each chunk smoothed by one batch call of
splinelib.smoothing_spline on a distributed.LocalCluster of worker
processes, first with map_blocks, then the same through xarray's
apply_ufunc(..., dask="parallelized"). Each worker fits its chunk on the
cores it has (workers=); a chunk is checked against the same batch call
made here.

Usage: examples/dask/smooth_series.py [BUILD_DIR [SERIES [WORKERS]]]
  BUILD_DIR  the build tree whose Python module to use (default build; the
             installed module when it has none)
  SERIES     count of series (default 100000)
  WORKERS    worker processes (default 4)

Needs Debian's python3-dask, python3-distributed and python3-xarray.
"""
import os
import sys
import time

import numpy as np

POINTS = 1000
CHUNK = 5000  # series a chunk
GRID = np.linspace(0.0, 10.0, 201)  # where the smoothed series are wanted


def module_path(build):
    """The folder that holds the splinelib package of the build tree, if any."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    folder = os.path.join(root, build, "python")
    return folder if os.path.isdir(os.path.join(folder, "splinelib")) else None


def abscissae():
    return np.linspace(0.0, 10.0, POINTS)


def smooth_block(block, threads):
    """One chunk of series (series along axis 0, points along axis 1): the
    smoothed values on GRID, one row a series."""
    import splinelib

    return splinelib.smoothing_spline(abscissae(), block, axis=1, workers=threads)(GRID)


def smooth_core(block, threads):
    """The same for apply_ufunc, which puts the core dimension last."""
    import splinelib

    return splinelib.smoothing_spline(abscissae(), block, axis=-1, workers=threads)(GRID)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    series = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    processes = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    folder = module_path(build)
    if folder:
        sys.path.insert(0, folder)
        # The worker processes import the module from the same place.
        os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (folder, os.environ.get("PYTHONPATH")) if p)
    import dask.array as da
    import splinelib
    import xarray as xr
    from distributed import Client, LocalCluster

    threads = max(1, (os.cpu_count() or 1) // processes)
    cluster = LocalCluster(n_workers=processes, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None, env={"PYTHONPATH": os.environ.get("PYTHONPATH", "")})
    client = Client(cluster)
    try:
        x = abscissae()
        noise = da.random.RandomState(7).standard_normal((series, POINTS), chunks=(CHUNK, POINTS))
        y = da.sin(x)[None, :] + 0.2 * noise
        print(f"{series} series of {POINTS} points in chunks of {CHUNK}, {processes} worker processes"
              f" of {threads} threads")

        start = time.perf_counter()
        smoothed = y.map_blocks(smooth_block, threads, dtype=float, chunks=(CHUNK, GRID.size)).compute()
        print(f"map_blocks: {time.perf_counter() - start:.2f} s, result {smoothed.shape}")

        first = y[:CHUNK].compute()
        local = splinelib.smoothing_spline(x, first, axis=1)(GRID)
        print("first chunk as the local batch call:", np.array_equal(smoothed[:CHUNK], local))
        print("largest distance from sin:", float(np.max(np.abs(smoothed - np.sin(GRID)))))

        start = time.perf_counter()
        data = xr.DataArray(y, dims=("series", "t"), coords={"t": x})
        result = xr.apply_ufunc(smooth_core, data, threads, input_core_dims=[["t"], []],
                                output_core_dims=[["q"]], dask="parallelized", output_dtypes=[float],
                                dask_gufunc_kwargs={"output_sizes": {"q": GRID.size}})
        values = result.assign_coords(q=GRID).compute()
        print(f"apply_ufunc: {time.perf_counter() - start:.2f} s, result {dict(values.sizes)}")
        print("same as map_blocks:", np.array_equal(values.values, smoothed))
    finally:
        client.close()
        cluster.close()


if __name__ == "__main__":
    main()
