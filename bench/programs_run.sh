#!/usr/bin/env bash
# Whole headless dialogues on a million points, pictures included:
#   velmor   read, rotate, parabolic cut, one repeat, the result file
#   ostrand  one smoothing pass (res1, two pictures), a grid of 9999 points
#   pellick  cross-validated spline, a grid of 1e6 points
#   danthe   cubic not-a-knot spline, a grid of 1e6 points
# Prints wall time, points per second and peak memory (/usr/bin/time).
# Usage: bench/programs_run.sh [BUILD_DIR]
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build/programs"
n=1000000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A noisy swing, one value per line, and noisy (x, y) pairs on a jittered grid.
awk -v n=$n 'BEGIN { srand(7); for (i = 1; i <= n; i++) printf "%.6f\n", sin(i / 30000.0) + 2e-6 * i + rand() - 0.5 }' >"$work/series.dat"
awk -v n=$n 'BEGIN { srand(8); for (i = 0; i < n; i++) { x = (i + 0.4 * rand()) * 6.283185307179586 / n
                     printf "%.10f %.6f\n", x, sin(x) + 0.2 * (rand() - 0.5) } }' >"$work/pairs.dat"
run() {  # name, executable, replies
  local name=$1 exe=$2 replies=$3
  [ -x "$exe" ] || { echo "programs_run.sh: $exe not built" >&2; return 1; }
  printf '%b' "$replies" >"$work/answers"
  rm -f "$work"/*.png
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/time -f '%e %M' -o time.txt "$exe" <answers >stdout.txt 2>stderr.txt) ||
    { echo "$name failed:"; cat "$work/stderr.txt"; return 1; }
  read -r seconds kb <"$work/time.txt"
  local pictures
  pictures=$(find "$work" -maxdepth 1 -name '*.png' | wc -l)
  awk -v name="$name" -v s="$seconds" -v kb="$kb" -v n=$n -v p="$pictures" 'BEGIN {
    rate = s > 0 ? sprintf("%.0f", n / s) : "-"
    printf "  %-8s %7d points  %6.2f s  %10s points/s  %2d pictures  peak %5.0f MB\n", name, n, s, rate, p, kb / 1024 }'
}
run velmor "$bin/spectral/velmor" 'series.dat\n\n\nyes\n\n\nyes\n1\n400\n\n\nyes\n200\n\n\nno\nsmoothed.dat\n'
grep -q '^ N= 1000000$' "$work/stdout.txt" || echo "  velmor: the count line is not ' N= 1000000'"
run ostrand "$bin/splinesmooth/ostrand" 'pairs.dat\n0.1\n\n\nno\n9999\ngrid.dat\n'
run pellick "$bin/fitting/pellick" "pairs.dat\n$n\nout.dat\n"
run danthe "$bin/fitting/danthe" "pairs.dat\n3\n$((n - 1))\nout.dat\n"
