#!/usr/bin/python3
"""Runs the programs with outputs that fail: a closed standard output, a full
one, and a file-size limit on the result files. Each must stop with one line
on standard error and status 1, and leave an existing result file as it was.

output_faults.py CASES_DIR PROGRAM... (tests/programs and the programs'
executables)."""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

cases_dir = os.path.abspath(sys.argv[1])
programs = {os.path.basename(p): os.path.abspath(p) for p in sys.argv[2:]}
failures = []


def program(name):
    return programs[name]


def run(name, case, stdout, limit_bytes=None, before=None):
    """Runs a program on the replies and files of a transcript case in a
    fresh directory; returns (status, stderr, directory)."""
    work = tempfile.mkdtemp(prefix=f"output_faults_{name}_")
    files = os.path.join(cases_dir, name, case, "files")
    if os.path.isdir(files):
        shutil.copytree(files, work, dirs_exist_ok=True)
    if before:
        before(work)

    def limits():
        if limit_bytes is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes))

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    with open(os.path.join(cases_dir, name, case, "stdin"), "rb") as stdin:
        done = subprocess.run([program(name)], cwd=work, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                              env=env, preexec_fn=limits)
    return done.returncode, done.stderr.decode(errors="replace"), work


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


def expect_stop(label, status, stderr, message, notes=""):
    check(label + " status", status == 1, f"status {status} ({-status if status < 0 else 0} is the signal)")
    check(label + " message", stderr == notes + message + "\n", repr(stderr))


# The note pellick writes on the decreasing file, whose grid runs past the data.
DECREASING_NOTE = ("pellick: the grid covers only [10, 20], from the file's first abscissa by the distance to "
                   "its last; the abscissae range over [0, 10]\n")


# A standard output whose reader has gone: the first flush meets a broken pipe.
read_end, write_end = os.pipe()
os.close(read_end)
status, stderr, work = run("pellick", "decreasing", write_end)
os.close(write_end)
expect_stop("closed pipe", status, stderr, "pellick: cannot write to standard output: Broken pipe")
check("closed pipe: no result file", not os.path.exists(os.path.join(work, "beyond.txt")))
shutil.rmtree(work)

# A full device as standard output.
with open("/dev/full", "wb") as full:
    status, stderr, work = run("danthe", "cubic", full)
expect_stop("full output", status, stderr, "danthe: cannot write to standard output: No space left on device")
shutil.rmtree(work)


# A file-size limit smaller than the result: the old file stays whole, and no
# temporary file is left beside it.
def old_result(name):
    def put(work):
        with open(os.path.join(work, name), "w") as f:
            f.write("old contents\n")
    return put


for name, case, result, notes in (("pellick", "decreasing", "beyond.txt", DECREASING_NOTE),
                                  ("ostrand", "repeat", "res1", "")):
    listing = sorted(os.listdir(os.path.join(cases_dir, name, case, "files"))) + [result]
    status, stderr, work = run(name, case, subprocess.DEVNULL, limit_bytes=100, before=old_result(result))
    expect_stop(f"{name} size limit", status, stderr, f'{name}: cannot write "{result}": File too large', notes)
    with open(os.path.join(work, result)) as f:
        check(f"{name} size limit: old {result} kept", f.read() == "old contents\n")
    left = sorted(f for f in os.listdir(work) if not f.endswith(".png"))
    check(f"{name} size limit: files left", left == sorted(listing), str(left))
    shutil.rmtree(work)

for f in failures:
    print("FAILED", f)
sys.exit(1 if failures else 0)
