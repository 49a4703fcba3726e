#!/usr/bin/env bash
# The line reader on one line of 25, 50, 100 and 200 MB, from a data file
# and from the console (standard input, a file redirected to it, and a
# pipe): the time should grow in proportion to the length.
# Usage: bench/long_lines.sh [BUILD_DIR]
set -eu
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/$build/bench/line_reading_timing"
[ -x "$exe" ] || { echo "long_lines.sh: $exe not built" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for mb in 25 50 100 200; do
  # One line of digits, ending in a carriage return.
  head -c $((mb * 1024 * 1024)) /dev/zero | tr '\0' '7' >"$work/line.txt"
  printf '\r\n' >>"$work/line.txt"
  printf '  %4d MB  file:    %s\n' "$mb" "$("$exe" "$work/line.txt")"
  printf '  %4d MB  console: %s\n' "$mb" "$("$exe" - <"$work/line.txt")"
  printf '  %4d MB  pipe:    %s\n' "$mb" "$(cat "$work/line.txt" | "$exe" -)"
done
