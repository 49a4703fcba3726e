"""Calls from many Python threads at once: every result, every library
error and warning, and SMOO's messages are those of the same calls made one
after another, whatever runs beside them."""

import threading
import warnings

import numpy as np

import splinelib


def series(n, seed):
    rng = np.random.default_rng(seed)
    x = rng.permutation(np.linspace(0.0, 10.0, n) + rng.uniform(0.0, 0.5 * 10.0 / n, n))
    return x, np.sin(x) + 0.1 * rng.standard_normal(n)


def outcome(call):
    """What a call gave: its values, or the error it raised with its text."""
    try:
        value = call()
    except (splinelib.LibraryError, ValueError, RuntimeWarning) as e:
        return (type(e).__name__, str(e), getattr(e, "type", None), getattr(e, "code", None))
    if isinstance(value, splinelib.Spline):
        value = value(np.linspace(-0.5, 10.5, 301), 1)
    return ("values", np.asarray(value).tobytes())


def all_calls():
    x, y = series(400, 1)
    xq = np.linspace(-0.5, 10.5, 97)
    repeated = np.concatenate([x[:50], x[:1]])
    close = np.array([0.0, 1e-320, 1.0, 2.0, 3.0, 4.0])
    calls = [lambda itype=itype, ider=ider: splinelib.dsplez(x, y, itype, ider, xq)
             for itype in range(1, 16) for ider in (0, 2)]
    big_x, big_y = series(30000, 2)
    calls += [
        # The search with helper threads, and its errors.
        lambda: splinelib.smoothing_spline(big_x, big_y),
        lambda: splinelib.smoothing_spline(x, y),
        lambda: splinelib.smoothing_spline(repeated, np.ones(repeated.size)),
        # Library errors and a library warning.
        lambda: splinelib.dsplez(x, y, 16, -1, xq),
        lambda: splinelib.dsplez(repeated, np.ones(repeated.size), 6, 0, xq),
        lambda: splinelib.dsplez(close, np.array([0.0, 1, 0, 1, 0, 1]), 5, 0, [0.5, 1.5]),
        # SMOO, accepted and rejected with its message.
        lambda: splinelib.smooth_with_sigma(np.sort(x), y, 0.1),
        lambda: splinelib.smooth_with_sigma(np.sort(x), y, 0.05, exact_bound=True),
        lambda: splinelib.smooth_with_sigma(repeated, np.ones(repeated.size), 0.1),
        lambda: splinelib.interpolating_spline(np.sort(x), y, 4),
        # Batches on threads of their own, one with a failed series.
        lambda: splinelib.smoothing_spline(x, np.stack([y, -y, 2 * y], axis=1), workers=3),
        lambda: splinelib.interpolating_spline(np.stack([x, x[::-1]]), np.stack([y, y]), axis=1, workers=2),
        lambda: splinelib.smoothing_spline(np.stack([x[:51], repeated]), np.ones((2, 51)), axis=1),
    ]
    for n in (97, 128, 1000, 4099):
        calls.append(lambda n=n: splinelib.spectral_smooth(np.sin(0.1 * np.arange(n)), n // 5, "parabolic"))
        calls.append(lambda n=n: splinelib.spectral_smooth(np.cos(0.07 * np.arange(n)), n // 3, "square", False))
    return calls


def test_mixed_calls_from_many_threads_give_the_sequential_results():
    calls = all_calls()
    with warnings.catch_warnings():
        # A warning is raised in the thread whose call gave it.
        warnings.simplefilter("error", RuntimeWarning)
        alone = [outcome(call) for call in calls]
        kinds = {o[0] for o in alone}
        assert {"values", "LibraryError", "ValueError", "RuntimeWarning"} <= kinds
        assert any(o[0] == "ValueError" and "IN SMOO" in o[1] for o in alone)

        wrong = []
        start = threading.Barrier(8)

        def work(k):
            order = np.random.default_rng(k).permutation(len(calls))
            start.wait()
            for _ in range(2):
                for i in order:
                    if outcome(calls[i]) != alone[i]:
                        wrong.append((k, i))
                order = order[::-1]

        threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert wrong == []


def test_calls_on_other_threads_go_on_while_one_is_in_the_library():
    # A long fit on one thread; small fits on another finish meanwhile
    # rather than wait for it.
    big_x, big_y = series(1_500_000, 3)
    x, y = series(200, 4)
    started, finished = threading.Event(), threading.Event()

    def long_fit():
        started.set()
        splinelib.smoothing_spline(big_x, big_y)
        finished.set()

    t = threading.Thread(target=long_fit)
    t.start()
    started.wait()
    # Time for the long fit to take its inputs and enter the library (a
    # second's work on it is left then).
    inside = not finished.wait(0.2)
    small = 0
    while not finished.is_set():
        splinelib.dsplez(x, y, 6, 0, x)
        small += 1
    t.join()
    if inside:
        assert small >= 3
