#!/usr/bin/env bash
# A whole headless velmor run at its capacity, 32800 values: reading, the
# four pictures, rotation, parabolic cut, one repeat and the result file.
# Prints the wall time and peak memory measured by /usr/bin/time -v.
# Usage: bench/velmor_run.sh [BUILD_DIR]
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/$build/programs/spectral/velmor"
[ -x "$exe" ] || { echo "velmor_run.sh: $exe not built" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A noisy swing of 32800 samples, one value per line.
awk 'BEGIN { srand(7); for (i = 1; i <= 32800; i++) printf "%.6f\n", sin(i / 900.0) + 0.002 * i + rand() - 0.5 }' >"$work/series.dat"
printf 'series.dat\n\n\nyes\n\n\nyes\n1\n400\n\n\nyes\n200\n\n\nno\nsmoothed.dat\n' >"$work/answers"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/time -v "$exe" <answers >/dev/null 2>time.txt)
lines=$(wc -l <"$work/smoothed.dat")
pictures=$(find "$work" -maxdepth 1 -name 'velmor-*.png' | wc -l)
echo "velmor, 32800 values, headless: $lines result lines, $pictures pictures"
grep -E 'Elapsed \(wall clock\)|Maximum resident set size|User time|System time' "$work/time.txt" | sed 's/^[[:space:]]*/  /'
