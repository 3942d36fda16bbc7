#!/bin/sh
# Runs the window test in a real X server of the given size with a window manager, as on a
# station's desktop. Skips (77) only when there is no X server to run.
# Usage: xserver.sh WIDTHxHEIGHT test-program [arguments]
size=$1
shift
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
exec xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  # The manager owns the screen before the station maps its window (bounded wait).
  i=0
  while [ $i -lt 50 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    sleep 0.1; i=$((i + 1))
  done
  QT_QPA_PLATFORM=xcb "$@"
  rc=$?
  kill $wm 2>/dev/null
  wait $wm 2>/dev/null
  exit $rc
' sh "$@"
