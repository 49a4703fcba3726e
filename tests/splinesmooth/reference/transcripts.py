#!/usr/bin/python3
# Writes the dialogue transcripts of ostrand (tests/programs/ostrand/<case>/)
# from references that do not use the program: the prompts as the dialogue
# writes them, the smoothing spline by the dense solve of
# smoothing_reference.py, its values and derivatives on the grid by scipy's
# natural CubicSpline through the smoothed values, and Python's %13.5E
# editing, which equals 1PE13.5 for two-digit exponents.
#   /usr/bin/python3 transcripts.py [case ...]
import os
import shutil
import sys

import numpy as np
from scipy.interpolate import CubicSpline

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smoothing_reference import smoothing_spline  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.normpath(os.path.join(HERE, '..', '..', 'programs', 'ostrand'))

PAUSE = 'Zandel Pause - Enter command<CR> or <CR> to continue.'
SMOO_LINES = [' IN SMOO, EITHER N IS LESS THAN 3, S IS NEGATIVE,', ' OR THE X-AXIS VALUES ARE MISORDERED']
SPLINT_LINES = [' IN SPLINT,THE REQUESTED NUMBER OF INTERPOLATIONS', '  WAS NOT POSITIVE']


def edit(v):
    # Values within rounding of zero are exact zeros in the program (natural
    # end conditions, a grid starting at 0).
    return '%13.5E' % (0.0 if abs(v) < 1e-12 else v)


def table(*columns):
    return ''.join(' ' + ''.join(edit(c[i]) for c in columns) + '\n' for i in range(len(columns[0])))


def smooth(x, y, sigma):
    x, y = np.array(x, float), np.array(y, float)
    if sigma == 0:
        g = y.copy()
    else:
        # In every case the least-squares line misses the bound, so the bound
        # is active and the root finding has a root to find.
        g, _, _ = smoothing_spline(x, y, np.full(len(x), sigma), float(len(x)))
    return x, y, g, CubicSpline(x, g, bc_type='natural')


def grid(x, m):
    if m == 1:
        return np.array([x[0]])
    step = (x[-1] - x[0]) / (m - 1)
    return np.array([(i - 1) * step + x[0] for i in range(1, m)] + [x[-1]])


def write_case(name, files, stdin, stdout, expected=None, status=0, absent=(), stderr=None):
    d = os.path.join(CASES, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, 'files'))
    for fname, text in files.items():
        open(os.path.join(d, 'files', fname), 'w').write(text)
    open(os.path.join(d, 'stdin'), 'w').write(''.join(line + '\n' for line in stdin))
    open(os.path.join(d, 'expected_stdout'), 'w').write(''.join(line + '\n' for line in stdout))
    if expected:
        os.makedirs(os.path.join(d, 'expected'))
        for fname, text in expected.items():
            open(os.path.join(d, 'expected', fname), 'w').write(text)
    if status:
        open(os.path.join(d, 'status'), 'w').write('%d\n' % status)
    if absent:
        open(os.path.join(d, 'absent'), 'w').write(''.join(a + '\n' for a in absent))
    if stderr is not None:
        open(os.path.join(d, 'expected_stderr'), 'w').write(stderr + '\n')


def smoothing_pass(commands=()):
    # Console lines of one pass that SMOO accepts: the prompt, the two
    # pictures with their pauses (repeated once per command typed at the
    # first pause), and the repeat question.
    return ([' Enter standard deviation of Y'] + [PAUSE] * (1 + len(commands)) + [PAUSE] +
            [' do you wish to modify standard deviation?', ' enter yes or no'])


FIRST = [' Enter file name containing X, Y']
GRID = [' enter number of points for approximated function']
RESULT = [' Enter file name for approximated function']


def res1(x, y, g, spline):
    return table(x, y, g, spline(x, 1))


def approximated(spline, xx):
    return table(xx, spline(xx), spline(xx, 1), spline(xx, 2))


def case_repeat():
    # A normal run with one repeat; long file names, mixed separators, a pair
    # split over two lines, a third value ignored, a blank line.
    pts = [(0.5, 1.12), (0.9, 1.61), (1.4, 1.43), (2.0, 2.35), (2.3, 1.98), (3.1, 2.87),
           (3.6, 2.41), (4.2, 3.44), (4.8, 3.05), (5.1, 3.92), (5.7, 3.51), (6.0, 4.38)]
    text = ('0.5 1.12\n0.9,1.61\n1.4\t1.43\n2.0 2.35 99\n\n2.3\n1.98\n3.1 , 2.87\n'
            '3.6 2.41\n4.2 3.44\n4.8 3.05\n5.1 3.92\n5.7 3.51\n6.0 4.38\n')
    x, y, g, sp = smooth([p[0] for p in pts], [p[1] for p in pts], 0.25)
    xx = grid(x, 7)
    write_case('repeat', {'measurements-of-the-series.txt': text},
               ['measurements-of-the-series.txt', '0.1', '', '', 'yes', '', '0.25', '', '', 'no', '7',
                'approximated-function-values.txt'],
               FIRST + smoothing_pass() + smoothing_pass() + GRID + RESULT,
               {'res1': res1(x, y, g, sp), 'approximated-function-values.txt': approximated(sp, xx)})


def case_sigma_zero():
    pts = [(1, 2.5), (2, 3.75), (3.5, 3.1), (4, 4.6), (5.5, 4.2), (7, 6.3)]
    text = ''.join('%g %g\n' % p for p in pts)
    x, y, g, sp = smooth([p[0] for p in pts], [p[1] for p in pts], 0)
    xx = grid(x, 4)
    write_case('sigma-zero', {'data.txt': text},
               ['data.txt', '0', '', '', 'Yes', '   4', 'interpolated.txt'],
               FIRST + smoothing_pass() + GRID + RESULT,
               {'res1': res1(x, y, g, sp), 'interpolated.txt': approximated(sp, xx)})


def case_two_pairs():
    write_case('two-pairs', {'two.txt': '1 2\n3 4\n'}, ['two.txt', '1'],
               FIRST + [' Enter standard deviation of Y'] + SMOO_LINES + [' abnormal code'],
               status=1, absent=['res1'])


def case_missing_file():
    write_case('missing-file', {}, ['no such data.txt', '1'],
               FIRST + [' Enter standard deviation of Y'] + SMOO_LINES + [' abnormal code'],
               expected={'no such data.txt': ''}, status=1, absent=['res1'])


FIVE = [(0.0, 1.5), (1.0, 2.25), (2.0, 1.75), (3.0, 3.5), (4.0, 3.0)]
FIVE_TEXT = ''.join('%g %g\n' % p for p in FIVE)


def case_m_blank():
    x, y, g, sp = smooth([p[0] for p in FIVE], [p[1] for p in FIVE], 0.3)
    write_case('m-blank', {'data.txt': FIVE_TEXT}, ['data.txt', '0.3', '', '', 'no', ''],
               FIRST + smoothing_pass() + GRID + SPLINT_LINES + [' abnormal code'],
               {'res1': res1(x, y, g, sp)}, status=1)


def case_m_five_digits():
    pts = [(0.2, 0.95), (0.7, 1.4), (1.5, 1.1), (2.1, 2.05), (2.8, 1.7), (3.3, 2.6), (4.1, 2.2), (4.6, 3.15)]
    text = ''.join('%g %g\n' % p for p in pts)
    x, y, g, sp = smooth([p[0] for p in pts], [p[1] for p in pts], 0.25)
    xx = grid(x, 1234)
    write_case('m-five-digits', {'data.txt': text},
               ['data.txt', '0.15', '', '', 'YES', '0.25', '', '', 'nope', '12345', 'dense.txt'],
               FIRST + smoothing_pass() + smoothing_pass() + GRID + RESULT,
               {'res1': res1(x, y, g, sp), 'dense.txt': approximated(sp, xx)})


def case_lone_x():
    # The lone x at the end is dropped; a grid of one point is X(1).
    pts = [(1.5, 0.8), (2.5, 1.9), (3.0, 1.2), (4.5, 2.7), (5.0, 2.1), (6.5, 3.3)]
    text = ''.join('%g %g\n' % p for p in pts) + '7.5\n'
    x, y, g, sp = smooth([p[0] for p in pts], [p[1] for p in pts], 0.1)
    xx = grid(x, 1)
    write_case('lone-x', {'data.txt': text},
               ['data.txt', '0.1', '', '', 'yes please', '1', 'single.txt'],
               FIRST + smoothing_pass() + GRID + RESULT,
               {'res1': res1(x, y, g, sp), 'single.txt': approximated(sp, xx)})


def case_grid_end():
    # (M - 1) * ((3.7 - 0.1) / (M - 1)) + 0.1 exceeds 3.7 for M = 8: the last
    # grid point must still be X(N), inside the data.
    pts = [(0.1, 0.3), (0.6, 0.9), (1.2, 0.7), (1.9, 1.6), (2.5, 1.2), (3.1, 2.1), (3.7, 1.8)]
    assert 7 * ((3.7 - 0.1) / 7) + 0.1 > 3.7
    text = ''.join('%g %g\n' % p for p in pts)
    x, y, g, sp = smooth([p[0] for p in pts], [p[1] for p in pts], 0.05)
    xx = grid(x, 8)
    write_case('grid-end', {'data.txt': text}, ['data.txt', '0.05', '', '', 'no', '8', 'grid.txt'],
               FIRST + smoothing_pass() + GRID + RESULT,
               {'res1': res1(x, y, g, sp), 'grid.txt': approximated(sp, xx)})


def case_unreadable_on_repeat():
    # A command at the first pause spoils the file; the second pass stops on
    # it and leaves the first pass's res1 as it was.
    x, y, g, sp = smooth([p[0] for p in FIVE], [p[1] for p in FIVE], 0.3)
    command = "echo '9.5 oops' >> data.txt"
    write_case('unreadable-on-repeat', {'data.txt': FIVE_TEXT},
               ['data.txt', '0.3', command, '', '', 'yes', '0.3'],
               FIRST + smoothing_pass([command]) + [' Enter standard deviation of Y'],
               {'res1': res1(x, y, g, sp)}, status=1,
               stderr='ostrand: data.txt, line 6: cannot read a number from "9.5 oops"')


def case_too_many_on_repeat():
    x, y, g, sp = smooth([p[0] for p in FIVE], [p[1] for p in FIVE], 0.3)
    command = "seq 20001 | sed 's/$/ 1/' > data.txt"
    write_case('too-many-on-repeat', {'data.txt': FIVE_TEXT},
               ['data.txt', '0.3', command, '', '', 'yes', '1'],
               FIRST + smoothing_pass([command]) + [' Enter standard deviation of Y'],
               {'res1': res1(x, y, g, sp)}, status=1,
               stderr='ostrand: data.txt: more than 20000 (x, y) pairs; the capacity is 20000')


def case_sigma_huge():
    # A deviation whose fourth power overflows: the bound is far beyond the
    # least-squares line's residual, so the spline is that line, smoothed
    # from a copy scaled by powers of two.
    x = np.array([p[0] for p in FIVE])
    y = np.array([p[1] for p in FIVE])
    slope, intercept = np.polyfit(x, y, 1)
    xx = grid(x, 2)
    write_case('sigma-huge', {'data.txt': FIVE_TEXT}, ['data.txt', '1e100', '', '', 'no', '2', 'line.txt'],
               FIRST + smoothing_pass() + GRID + RESULT,
               {'res1': table(x, y, intercept + slope * x, np.full(len(x), slope)),
                'line.txt': table(xx, intercept + slope * xx, np.full(len(xx), slope), np.zeros(len(xx)))})


def case_refined_step():
    # A step with a small deviation: Reinsch's iteration overshoots to 2.23 N,
    # plainly past the bound; the finish meets it and a note says so.
    pts = [(0.4772, -0.0116), (0.5258, 0.0143), (1.0822, 0.0077), (1.1340, 0.0107), (1.3082, -0.0147),
           (1.3524, 1.0089), (2.0219, 0.9940), (3.0042, 0.9921), (3.0061, 0.9980), (3.0075, 0.9932)]
    text = ''.join('%.4f %.4f\n' % p for p in pts)
    x, y, g, sp = smooth([p[0] for p in pts], [p[1] for p in pts], 0.063)
    xx = grid(x, 5)
    write_case('refined-step', {'step.txt': text},
               ['step.txt', '0.063', '', '', 'no', '5', 'step-smoothed.txt'],
               FIRST + smoothing_pass() + GRID + RESULT,
               {'res1': res1(x, y, g, sp), 'step-smoothed.txt': approximated(sp, xx)},
               stderr='ostrand: the smoothing was refined to meet the bound '
                      '(the iteration had stopped at residual 2.23 N)')


CASES_BY_NAME = {f.__name__[len('case_'):]: f for f in (
    case_repeat, case_sigma_zero, case_two_pairs, case_missing_file, case_m_blank, case_m_five_digits,
    case_lone_x, case_grid_end, case_unreadable_on_repeat, case_too_many_on_repeat, case_sigma_huge,
    case_refined_step)}

# With names (refined_step, ...) only those cases are written.
for name in sys.argv[1:] or CASES_BY_NAME:
    CASES_BY_NAME[name]()
