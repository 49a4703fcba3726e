#!/bin/sh
# Runs a windowed program on the current X display and photographs the
# screen while the program waits after its first picture:
#   window_run.sh PROGRAM WORK_DIR [ARGUMENT...]
# In WORK_DIR: "before" holds the replies up to the first picture, "after"
# the rest. Leaves "shot.xwd", "stdout", "stderr" and "status" there, and
# "exposed.xwd": the screen after another window has covered the program's
# window and gone, which the program must redraw while it waits.
set -u
program=$1
cd "$2" || exit 2
shift 2
rm -f replies shot.xwd exposed.xwd stdout stderr status
mkfifo replies || exit 2
unset WAYLAND_DISPLAY
# In sanitizer builds: the display libraries SDL loads (D-Bus among them)
# keep allocations to the end of the process and are unloaded before the
# leak check can name them, so leaks are not checked in this run; the
# headless runs check them.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
SDL_VIDEODRIVER=x11 timeout 40 "$program" "$@" <replies >stdout 2>stderr &
pid=$!
exec 3>replies
cat before >&3
# The default wait prompt follows the first picture.
i=0
until grep -q 'Zandel Pause' stdout 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 200 ]; then break; fi
  sleep 0.1
done
sleep 0.5
xwd -root -silent >shot.xwd
xlogo -geometry 4000x4000+0+0 &
cover=$!
sleep 0.5
kill $cover
wait $cover 2>/dev/null
sleep 0.5
xwd -root -silent >exposed.xwd
cat after >&3
exec 3>&-
wait $pid
echo $? >status
