#!/usr/bin/python3
"""Interrupts pellick while it writes a long result table: SIGINT, SIGTERM
and SIGHUP, each sent once the temporary file beside the result is there.
The program must end by that signal, leave no temporary file, and leave the
old result file as it was.

interrupted_write.py CASES_DIR PELLICK (tests/programs and the program)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

cases_dir = os.path.abspath(sys.argv[1])
pellick = os.path.abspath(sys.argv[2])
data = os.path.join(cases_dir, "pellick", "decreasing", "files", "reversed.dat")
failures = []


def interrupt(sig, points, ignored=False):
    """One run on a grid of the given size, signalled as soon as the
    temporary file appears; the signal has its default action in the
    program, or is ignored there (as nohup leaves SIGHUP). Returns None when
    the run ended before that (the caller tries a longer grid), else
    (status, files left, old kept, lines of out.txt)."""
    work = tempfile.mkdtemp(prefix="interrupted_write_")
    try:
        shutil.copy(data, work)
        with open(os.path.join(work, "out.txt"), "w") as f:
            f.write("old contents\n")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}

        # The interrupts as this driver was started with them are not the
        # program's business: a shell may have left them ignored.
        def dispositions():
            for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                signal.signal(s, signal.SIG_IGN if ignored and s == sig else signal.SIG_DFL)

        run = subprocess.Popen([pellick], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env, preexec_fn=dispositions)
        run.stdin.write(f"reversed.dat\n{points}\nout.txt\n".encode())
        run.stdin.close()
        seen = False
        while run.poll() is None:
            if any(name.endswith(".part") for name in os.listdir(work)):
                seen = True
                run.send_signal(sig)
                break
            time.sleep(0.0005)
        status = run.wait()
        run.stderr.close()
        with open(os.path.join(work, "out.txt")) as f:
            text = f.read()
        old_kept = text == "old contents\n"
        # Seen but renamed before the signal came: the write was not
        # interrupted, so this run shows nothing.
        if not seen or (status == -sig and not old_kept):
            return None
        return status, sorted(os.listdir(work)), old_kept, text.count("\n")
    finally:
        shutil.rmtree(work)


def caught(sig, ignored=False):
    """The outcome of a run whose write the signal met, trying longer grids
    while the write ends before the temporary file is seen."""
    points = 1_000_000
    for attempt in range(6):
        outcome = interrupt(sig, points, ignored)
        if outcome is not None:
            return points, outcome
        points = min(2 * points, 8_000_000)
    failures.append(f"{signal.Signals(sig).name}: the write was never caught in progress")
    return points, None


for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    name = signal.Signals(sig).name
    points, outcome = caught(sig)
    if outcome is None:
        continue
    status, left, old_kept, lines = outcome
    if status != -sig:
        failures.append(f"{name}: exit status {status}, not ended by the signal")
    if left != ["out.txt", "reversed.dat"]:
        failures.append(f"{name}: files left {left}")
    if not old_kept:
        failures.append(f"{name}: the old out.txt was changed")

# An interrupt the program was started ignoring stays ignored: the table is
# written whole.
points, outcome = caught(signal.SIGHUP, ignored=True)
if outcome is not None:
    status, left, old_kept, lines = outcome
    if status != 0 or left != ["out.txt", "reversed.dat"] or lines != points:
        failures.append(f"ignored SIGHUP: status {status}, files {left}, {lines} lines of {points}")

for f in failures:
    print("FAILED", f)
sys.exit(1 if failures else 0)
