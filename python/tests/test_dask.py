"""Splines on a Dask cluster of two worker processes: a dask.array of a few
hundred series chunked over series, smoothed chunk by chunk in the workers
with map_blocks and through xarray's apply_ufunc, gives the local batch
call's results bit for bit; a Spline pickled to a worker evaluates there as
here, and one fitted there comes back evaluating as the local fit."""

import os

import numpy as np
import pytest

import splinelib

dask = pytest.importorskip("dask", reason="dask is not installed (Debian's python3-dask)")
distributed = pytest.importorskip("distributed", reason="distributed is not installed (python3-distributed)")
import dask.array as da  # noqa: E402

# The cluster's event loop warns of its own deprecated calls.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")

X = np.linspace(0.0, 6.0, 150)
XQ = np.linspace(-0.5, 6.5, 37)


def smooth_block(block):
    return splinelib.smoothing_spline(X, block, axis=1, workers=2)(XQ)


def rho_block(block):
    return splinelib.smoothing_spline(X, block, axis=1).rho


def evaluate(s, q):
    return os.getpid(), s(q, 1)


def fit_there(x, y):
    return splinelib.smoothing_spline(x, y, axis=0)


@pytest.fixture(scope="module")
def client():
    # The worker processes import the module the tests import.
    package = os.path.dirname(os.path.dirname(os.path.abspath(splinelib.__file__)))
    path = os.pathsep.join(p for p in (package, os.environ.get("PYTHONPATH")) if p)
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, env={"PYTHONPATH": path})
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


def test_chunks_smoothed_in_the_workers_are_the_local_batch_call(client):
    rng = np.random.default_rng(5)
    y = np.sin(X) + 0.3 * rng.standard_normal((310, X.size))
    lazy = da.from_array(y, chunks=(70, X.size))
    got = lazy.map_blocks(smooth_block, dtype=float, chunks=(70, XQ.size)).compute()
    assert got.tobytes() == splinelib.smoothing_spline(X, y, axis=1)(XQ).tobytes()
    rho = lazy.map_blocks(rho_block, dtype=float, drop_axis=1).compute()
    assert rho.tobytes() == splinelib.smoothing_spline(X, y, axis=1).rho.tobytes()

    xr = pytest.importorskip("xarray", reason="xarray is not installed (python3-xarray)")
    data = xr.DataArray(lazy, dims=("series", "t"))
    result = xr.apply_ufunc(smooth_block, data, input_core_dims=[["t"]], output_core_dims=[["q"]],
                            dask="parallelized", output_dtypes=[float],
                            dask_gufunc_kwargs={"output_sizes": {"q": XQ.size}})
    assert result.compute().values.tobytes() == got.tobytes()


def test_splines_travel_to_the_workers_and_back(client):
    rng = np.random.default_rng(6)
    y = np.cos(X)[:, None] + 0.2 * rng.standard_normal((X.size, 4))
    batch = splinelib.smoothing_spline(X, y)
    for s in (batch, batch[2], splinelib.interpolating_spline(X, y[:, 0], 5)):
        pid, there = client.submit(evaluate, s, XQ, pure=False).result()
        assert pid != os.getpid()
        assert there.tobytes() == s(XQ, 1).tobytes()
    back = client.submit(fit_there, X, y, pure=False).result()
    assert back(XQ, 2).tobytes() == batch(XQ, 2).tobytes()
    assert back.rho.tobytes() == batch.rho.tobytes()
