#!/usr/bin/env bash
# Runs one dialogue transcript: run_case.sh PROGRAM CASE_DIR (see CMakeLists.txt).
set -u
program=$1
case_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -d "$case_dir/files" ]; then cp -R "$case_dir/files/." "$work/"; fi
stdin=/dev/null
[ -f "$case_dir/stdin" ] && stdin="$case_dir/stdin"
args=()
[ -f "$case_dir/args" ] && mapfile -t args <"$case_dir/args"
environment=()
[ -f "$case_dir/environment" ] && mapfile -t environment <"$case_dir/environment"
# Headless: no display, so pictures go to PNG files in the working directory.
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "${environment[@]}" "$program" "${args[@]}" <"$stdin" >"$work/.stdout" 2>"$work/.stderr")
status=$?
failed=0
expected_status=0
[ -f "$case_dir/status" ] && expected_status=$(tr -d '[:space:]' <"$case_dir/status")
if [ "$status" != "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
if ! diff -u "$case_dir/expected_stdout" "$work/.stdout"; then
  echo "standard output differs (--- expected, +++ actual)"
  failed=1
fi
if [ -f "$case_dir/expected_stderr" ]; then
  if ! diff -u "$case_dir/expected_stderr" "$work/.stderr"; then
    echo "standard error differs (--- expected, +++ actual)"
    failed=1
  fi
elif [ "$expected_status" = 0 ] && [ -s "$work/.stderr" ]; then
  echo "unexpected standard error:"; cat "$work/.stderr"
  failed=1
fi
if [ -d "$case_dir/expected" ]; then
  for f in "$case_dir/expected"/*; do
    name=$(basename "$f")
    if [ ! -f "$work/$name" ]; then
      echo "file $name was not written"
      failed=1
    elif ! diff -u "$f" "$work/$name"; then
      echo "file $name differs (--- expected, +++ actual)"
      failed=1
    fi
  done
fi
if [ -f "$case_dir/absent" ]; then
  while IFS= read -r name; do
    [ -z "$name" ] && continue
    if [ -e "$work/$name" ]; then echo "file $name must not exist"; failed=1; fi
  done <"$case_dir/absent"
fi
exit $failed
