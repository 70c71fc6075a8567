#!/usr/bin/env bash
# Ends the Wine server and the Xvfb display of one state folder of
# cmake/wine_run.sh, once none of its programs runs.
# Usage: wine_stop.sh [STATE_DIR]   (default: QUORVEL_WINE_DIR, as wine_run.sh
# takes it, else build/windows/wine of this checkout)
set -u
wine_dir=${1:-${QUORVEL_WINE_DIR:-$(dirname "$0")/../build/windows/wine}}
[ -d "$wine_dir" ] || exit 0
wine_dir=$(cd "$wine_dir" && pwd)
# Every wine_run.sh call holds this lock shared while its program runs: the
# server and display end only once none does.
: >>"$wine_dir/running.lock"
{
  if ! flock -x -w "${QUORVEL_WINE_STOP_WAIT_S:-600}" 7; then
    echo "Programs of $wine_dir still run after ${QUORVEL_WINE_STOP_WAIT_S:-600} s: its Wine server and display are left running"
    exit 0
  fi
  if [ -d "$wine_dir/prefix" ]; then
    WINEPREFIX="$wine_dir/prefix" /usr/lib/wine/wineserver -k 7<&- 2>/dev/null || true
  fi
  # Only the Xvfb this state folder started, by the PID it recorded: another
  # checkout's display may have had this number before.
  pid=$(cat "$wine_dir/xvfb.pid" 2>/dev/null || true)
  display=$(cat "$wine_dir/display" 2>/dev/null || true)
  if [ -n "$pid" ] && [ -n "$display" ] &&
    [ "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -d' ' -f1-2)" = "Xvfb $display" ]; then
    kill "$pid" 2>/dev/null || true
  fi
} 7<"$wine_dir/running.lock"
