#!/usr/bin/python3
# Offline generator of the expected result files of the velmor transcripts:
# the smoothing computed independently with numpy's FFT, edited as one blank
# and a 17-column field with one digit before the point and nine after it.
# Usage: make_reference.py SERIES ROTATE FILTER_TYPE CUT...  (no CUT: declined)
# Prints the file to standard output; warns when a value lies so close to a
# rounding boundary of the edited form that a different FFT could flip the
# last digit. Not run by the tests: its output is committed.
import math
import sys

import numpy as np


def first_numbers(path):
    values = []
    with open(path) as f:
        for line in f:
            items = line.replace(",", " ").replace("\t", " ").split()
            if items:
                values.append(float(items[0].replace("d", "e").replace("D", "e")))
    return np.array(values)


def smooth(y, rotate, filter_type, cut):
    n = len(y)
    t = np.arange(1, n + 1, dtype=float)
    slope = (y[-1] - y[0]) / (t[-1] - t[0])
    rotated = y - y[0] - (t - t[0]) * slope if rotate else y.copy()
    spectrum = np.fft.fft(rotated) / n
    if cut is None:
        kept = spectrum
    else:
        kept = np.zeros(n, dtype=complex)
        for k in range(cut):  # frequency k is point k + 1
            w = 1.0 - (k / cut) ** 2 if filter_type == 1 else 1.0
            kept[k] = w * spectrum[k]
            kept[(n - k) % n] = w * spectrum[(n - k) % n]
    restored = np.fft.ifft(kept) * n
    value = restored.real + (y[0] + (t - t[0]) * slope if rotate else 0.0)
    return value


def edit(v):
    text = "%.9E" % v
    mantissa, exponent = text.split("E")
    e = int(exponent)
    if abs(e) > 99:
        text = mantissa + ("-" if e < 0 else "+") + "%03d" % abs(e)
    return " " + text.rjust(17)


def near_tie(v):
    if v == 0.0:
        return False
    e = math.floor(math.log10(abs(v)))
    scaled = abs(v) / 10.0 ** (e - 9)
    return abs(scaled - math.floor(scaled) - 0.5) < 1e-4


def main():
    path, rotate, filter_type = sys.argv[1], sys.argv[2] == "yes", int(sys.argv[3])
    cuts = [int(c) for c in sys.argv[4:]]
    y = first_numbers(path)
    values = smooth(y, rotate, filter_type, cuts[-1] if cuts else None)
    for i, v in enumerate(values, start=1):
        if near_tie(v):
            print("warning: point %d is close to a rounding boundary" % i, file=sys.stderr)
        print(edit(v))


main()
