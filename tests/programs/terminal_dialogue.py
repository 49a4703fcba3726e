#!/usr/bin/python3
"""Dialogues typed at a terminal: the programs run on a pseudo-terminal and
the keys are sent as a person would type them, each after the program has
asked for it. Replies that cannot be taken are asked again with one line on
standard error; Ctrl-D ends a pause, and at a prompt ends the run; replies
are edited with the arrow keys, recalled from the history and completed with
Tab. The result files must equal those of the same replies in an answers
file (the transcript cases).

terminal_dialogue.py CASES_DIR PROGRAM... (tests/programs and the programs'
executables)."""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

cases_dir = os.path.abspath(sys.argv[1])
programs = {os.path.basename(p): os.path.abspath(p) for p in sys.argv[2:]}
failures = []

ENTER, CTRL_A, CTRL_D, TAB, BACKSPACE = b"\r", b"\x01", b"\x04", b"\t", b"\x7f"
LEFT, UP = b"\x1b[D", b"\x1b[A"


class Terminal:
    """A program on a pseudo-terminal (standard input and output), its
    standard error on a pipe, in a fresh directory holding a case's files."""

    def __init__(self, name, case):
        self.name = name
        self.work = tempfile.mkdtemp(prefix=f"terminal_{name}_")
        shutil.copytree(os.path.join(cases_dir, name, case, "files"), self.work, dirs_exist_ok=True)
        self.master, slave = os.openpty()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(TERM="xterm", HOME=self.work)  # no editor settings of the person running the tests
        self.proc = subprocess.Popen([programs[name]], cwd=self.work, stdin=slave, stdout=slave,
                                     stderr=subprocess.PIPE, env=env, start_new_session=True)
        os.close(slave)
        self.seen = b""
        self.mark = 0

    def _read(self, seconds):
        ready, _, _ = select.select([self.master], [], [], seconds)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the program has ended and closed the terminal
            return False
        self.seen += data
        return bool(data)

    def expect(self, text, what):
        """Waits until text is shown after what was expected before."""
        wanted = text.encode()
        # Generous: a sanitizer build on a loaded machine draws a picture
        # far slower than a plain one.
        deadline = time.time() + 60
        while wanted not in self.seen[self.mark:]:
            if time.time() > deadline or (not self._read(0.2) and self.proc.poll() is not None):
                failures.append(f"{self.name}: {what}: {text!r} not shown; the terminal shows\n"
                                f"{self.seen[self.mark:].decode(errors='replace')}")
                raise RuntimeError(what)
        self.mark = self.seen.index(wanted, self.mark) + len(wanted)
        # Let the program reach its read: the line editor sets up the
        # terminal when it starts reading, which drops keys typed before.
        time.sleep(0.3)

    def type(self, *keys):
        for key in keys:
            os.write(self.master, key)
            time.sleep(0.02)

    def finish(self):
        """Waits for the end of the run; returns (status, standard error)."""
        deadline = time.time() + 60
        while self.proc.poll() is None and time.time() < deadline:
            self._read(0.1)
        if self.proc.poll() is None:
            self.proc.kill()
        err = self.proc.stderr.read().decode(errors="replace")
        status = self.proc.wait()
        os.close(self.master)
        return status, err

    def file(self, name):
        path = os.path.join(self.work, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


def expected_file(name, case, result):
    with open(os.path.join(cases_dir, name, case, "expected", result), "rb") as f:
        return f.read()


def check(label, ok, detail=""):
    if not ok:
        failures.append(f"{label}: {detail}")


def check_end(t, label, status, err, want_status, want_err):
    check(f"{label}: status", status == want_status, f"{status}, expected {want_status}")
    check(f"{label}: standard error", err == want_err, f"\n{err}--- expected ---\n{want_err}")


def pellick_replies_refused_and_edited():
    t = Terminal("pellick", "decreasing")
    try:
        ask_input = "enter file name containing data xi, yi"
        ask_grid = "ENTER NUMBER OF POINTS FOR SPLINE EVALUATION"
        ask_output = "interpolated values x, y, dy/dx "
        t.expect(ask_input, "input prompt")
        t.type(b"reversed.txt", ENTER)  # misspelt: asked again, not created
        t.expect(ask_input, "input prompt again")
        t.type(b"rev", TAB, ENTER)  # completed to reversed.dat
        t.expect("NDATA=", "count")
        t.expect(ask_grid, "grid prompt")
        t.type(b"1o", ENTER)
        t.expect(ask_grid, "grid prompt again")
        t.type(b"1x1", LEFT, BACKSPACE, ENTER)  # edited to 11
        t.expect(ask_output, "output prompt")
        for reply in (b"", b"nodir/beyond.txt", b"."):
            t.type(reply, ENTER)
            t.expect("enter data file name containing", "output prompt again")
            t.expect(ask_output, "output prompt again")
        # Two replies back in the history, nodir/ deleted from its start.
        t.type(UP, UP, CTRL_A, *[CTRL_D] * 6, ENTER)
    except RuntimeError:
        pass
    status, err = t.finish()
    check_end(t, "pellick", status, err, 0,
              'pellick: cannot read "reversed.txt": No such file or directory\n'
              'pellick: console, line 3: cannot read an integer from "1o"\n'
              "pellick: the grid covers only [10, 20], from the file's first abscissa by the distance to its "
              "last; the abscissae range over [0, 10]\n"
              'pellick: cannot write "": the file name is empty\n'
              'pellick: cannot write "nodir/beyond.txt": No such file or directory\n'
              'pellick: cannot write ".": it is a directory\n')
    check("pellick: result", t.file("beyond.txt") == expected_file("pellick", "decreasing", "beyond.txt"))
    check("pellick: misspelt input not created", t.file("reversed.txt") is None)
    left = sorted(os.listdir(t.work))
    check("pellick: files left", left == ["beyond.txt", "reversed.dat"], str(left))
    shutil.rmtree(t.work)


def ostrand_pauses_ended_by_ctrl_d():
    t = Terminal("ostrand", "repeat")
    pause = "Zandel Pause - Enter command<CR> or <CR> to continue."
    try:
        t.expect("Enter file name containing X, Y", "input prompt")
        t.type(b"measurements-of-the-series.txt", ENTER)
        t.expect("Enter standard deviation of Y", "sigma prompt")
        t.type(b"a", ENTER)
        t.expect("Enter standard deviation of Y", "sigma prompt again")
        t.type(b"0.1", ENTER)
        for _ in range(2):  # Ctrl-D ends each pause; the dialogue goes on
            t.expect(pause, "pause")
            t.type(CTRL_D)
        t.expect("enter yes or no", "repeat question")
        t.type(b"yes", ENTER)
        t.expect("Enter standard deviation of Y", "sigma prompt, second pass")
        t.type(b"0.25", ENTER)
        t.expect(pause, "pause")
        t.type(ENTER)
        t.expect(pause, "pause")
        t.type(CTRL_D)
        t.expect("enter yes or no", "repeat question")
        t.type(b"no", ENTER)
        t.expect("enter number of points for approximated function", "grid prompt")
        t.type(b"7x", ENTER)
        t.expect("enter number of points for approximated function", "grid prompt again")
        t.type(b"7", ENTER)
        t.expect("Enter file name for approximated function", "output prompt")
        t.type(b"approximated-function-values.txt", ENTER)
    except RuntimeError:
        pass
    status, err = t.finish()
    check_end(t, "ostrand", status, err, 0,
              'ostrand: console, line 2: cannot read a number from "a"\n'
              'ostrand: console, line 8: cannot read an integer from "7x"\n')
    for result in ("res1", "approximated-function-values.txt"):
        check(f"ostrand: {result}", t.file(result) == expected_file("ostrand", "repeat", result))
    shutil.rmtree(t.work)


def danthe_ctrl_d_at_a_prompt_ends_the_run():
    t = Terminal("danthe", "cubic")
    try:
        t.expect("enter file name containing data xi, yi", "input prompt")
        t.type(b".", ENTER)
        t.expect("enter file name containing data xi, yi", "input prompt again")
        t.type(b"wave.dat", ENTER)
        t.expect("Enter interpolating B-spline order, 2 or 5", "order prompt")
        t.type(CTRL_D)
    except RuntimeError:
        pass
    status, err = t.finish()
    check_end(t, "danthe", status, err, 1,
              'danthe: cannot read ".": it is a directory\n'
              "danthe: console: end of input where a reply was expected\n")
    check("danthe: no result file", sorted(os.listdir(t.work)) == ["wave.dat"], str(os.listdir(t.work)))
    shutil.rmtree(t.work)


pellick_replies_refused_and_edited()
ostrand_pauses_ended_by_ctrl_d()
danthe_ctrl_d_at_a_prompt_ends_the_run()
for f in failures:
    print("FAILED", f)
sys.exit(1 if failures else 0)
