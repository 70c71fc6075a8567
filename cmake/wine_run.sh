#!/usr/bin/env bash
# Runs one Windows program under Wine with the project's own prefix and display.
# The prefix and an Xvfb display are made on first use; later calls only run.
# Usage: wine_run.sh PROGRAM.exe [ARGS...]   (QUORVEL_WINE_DIR picks the state folder)
set -u
state_dir=${QUORVEL_WINE_DIR:-}
if [ -z "$state_dir" ]; then
  # Default: beside the program's build folder (build/windows/wine).
  prog_dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd)
  state_dir=${prog_dir%/bin}/wine
fi
mkdir -p "$state_dir"
export WINEPREFIX="$state_dir/prefix" WINEARCH=win64 WINEDEBUG=${QUORVEL_WINEDEBUG:--all}
# Without winedbg disabled a crashing program starts Wine's debugger and hangs.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=;mshtml="
export PATH="/usr/lib/wine:$PATH"

{
  flock 9
  if [ ! -f "$WINEPREFIX/.quorvel-ready" ]; then
    wineboot -i >/dev/null 2>&1 9>&-
    wine winecfg -v win10 >/dev/null 2>&1 9>&-
    # Without a window manager, destroying a window otherwise takes 2 s.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 9>&-
    wineserver -w 9>&-
    touch "$WINEPREFIX/.quorvel-ready"
  fi
  if [ -z "${DISPLAY:-}" ]; then
    display=$(cat "$state_dir/display" 2>/dev/null || true)
    # A socket left by a display that died with its session is not a display.
    if [ -z "$display" ] || [ ! -S "/tmp/.X11-unix/X${display#:}" ] || ! pgrep -f "Xvfb $display " >/dev/null; then
      n=90
      while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
      setsid nohup Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 9>&- &
      for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
      display=":$n"
      echo "$display" > "$state_dir/display"
      # A server still running from the old display would keep its state.
      wineserver -k >/dev/null 2>&1 9>&- || true
    fi
    export DISPLAY="$display"
  fi
  # One persistent server keeps later starts fast; it answers 0 only when it
  # was not running yet, and then Wine's background services are started here,
  # away from the caller's pipes (they would hold CTest's output open).
  if wineserver -p >/dev/null 2>&1 9>&-; then
    wine cmd /c exit >/dev/null 2>&1 9>&- </dev/null || true
  fi
} 9>"$state_dir/lock"
export DISPLAY=${DISPLAY:-$(cat "$state_dir/display")}

# The output and exit code come back when the program ends, even where Wine's
# desktop, started again by it, holds its output pipes open (until_exit.py).
exec python3 "$(dirname "$0")/until_exit.py" \
  timeout --kill-after=10 "${QUORVEL_WINE_TIMEOUT:-300}" wine "$@"
