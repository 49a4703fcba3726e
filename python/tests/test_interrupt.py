"""Interrupting long calls: a signal sent during a call of several seconds
raises in the calling thread within a second, and the library is usable at
once afterwards, with nothing of the interrupted call left behind.

Each case runs in a child interpreter that prints time stamps of the
system's monotonic clock, which the parent compares with the moment it sent
the signal; the bounds leave room for a loaded machine."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = textwrap.dedent(
    r"""
    import os, signal, sys, time
    import numpy as np
    import splinelib

    which, n = sys.argv[1], int(sys.argv[2])

    def threads():
        return len(os.listdir("/proc/self/task"))

    def resident():
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) * 1024

    def small_fit():
        x = np.linspace(0.0, 3.0, 500)
        y = np.sin(2.0 * x) + 0.1 * np.cos(37.0 * x)
        return splinelib.smoothing_spline(x, y)(x, 1)

    def handler_calls_the_library(signum, frame):
        small_fit()

    if which == "handler":
        signal.signal(signal.SIGINT, handler_calls_the_library)

    expected = small_fit()
    rng = np.random.default_rng(7)
    x = rng.uniform(0.0, 100.0, n)
    y = np.sin(x) + 0.1 * rng.standard_normal(n)
    calls = {
        "smoothing_spline": lambda: splinelib.smoothing_spline(x, y),
        "handler": lambda: splinelib.smoothing_spline(x, y),
        "dsplez": lambda: splinelib.dsplez(x, y, 9, 0, x),
        "smooth_with_sigma": lambda: splinelib.smooth_with_sigma(x, y, 0.1),
        # A batch: the calling thread and one more fit 80 series of 1e5.
        "batch": lambda: splinelib.smoothing_spline(x.reshape(80, -1), y.reshape(80, -1), axis=1, workers=2),
    }
    before_threads, before_memory = threads(), resident()
    print("calling", time.monotonic(), flush=True)
    try:
        calls[which]()
        print("finished", time.monotonic(), flush=True)
    except BaseException as e:
        print("raised", time.monotonic(), type(e).__name__, flush=True)
    print("threads", threads() - before_threads, flush=True)
    print("memory", resident() - before_memory, flush=True)
    print("next_call", "same" if np.array_equal(small_fit(), expected) else "different", flush=True)
    """
)

# Points enough for every call here to take several seconds.
POINTS = 8_000_000
DELAY = 1.0
BOUND = 1.0


def interrupted_child(which):
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, which, str(POINTS)], stdout=subprocess.PIPE, text=True
    )
    try:
        calling = child.stdout.readline().split()
        assert calling[0] == "calling", calling
        time.sleep(DELAY)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        child.kill()
        child.wait()
    lines = dict(line.split(" ", 1) for line in out.splitlines())
    return float(calling[1]), sent, lines


@pytest.mark.parametrize("which", ["smoothing_spline", "dsplez", "smooth_with_sigma", "batch"])
def test_a_long_call_raises_keyboard_interrupt_at_once_and_leaves_the_library_usable(which):
    calling, sent, lines = interrupted_child(which)
    assert "raised" in lines, lines
    raised_at, name = lines["raised"].split()
    assert name == "KeyboardInterrupt"
    assert calling < sent < float(raised_at) < sent + BOUND, (calling, sent, raised_at)
    assert lines["threads"] == "0"
    # The work space of the call (gigabytes here) is given back.
    assert int(lines["memory"]) < 64 * 2**20, lines["memory"]
    assert lines["next_call"] == "same"


def test_a_signal_handler_that_calls_the_library_gets_an_error_instead_of_a_deadlock():
    calling, sent, lines = interrupted_child("handler")
    raised_at, name = lines["raised"].split()
    assert name == "RuntimeError"
    assert calling < sent < float(raised_at) < sent + BOUND
    assert lines["threads"] == "0"
    assert lines["next_call"] == "same"
