#!/usr/bin/env bash
# Runs one Windows program under Wine with the project's own prefix and display.
# The prefix and an Xvfb display are made on first use; later calls only run.
# Usage: wine_run.sh PROGRAM.exe [ARGS...]   (QUORVEL_WINE_DIR picks the state folder)
# With QUORVEL_WINE_TEST_PROGRAM=1 (CTest sets it for the test programs) a run
# counts as passed only if the program recorded its own end: Wine reports exit
# 0 for a program ended from outside (its server ended, a signal).
set -u
state_dir=${QUORVEL_WINE_DIR:-}
if [ -z "$state_dir" ]; then
  # Default: beside the program's build folder (build/windows/wine).
  prog_dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd)
  state_dir=${prog_dir%/bin}/wine
fi
mkdir -p "$state_dir"
# The loader's errors stay on: a program whose DLLs fail to start (Windows'
# status 0xC0000142, exit code 66 here) ends before it writes a line, and
# only they say which DLL failed and why.
export WINEPREFIX="$state_dir/prefix" WINEARCH=win64 WINEDEBUG=${QUORVEL_WINEDEBUG:--all,err+module}
# Without winedbg disabled a crashing program starts Wine's debugger and hangs.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=;mshtml="
export PATH="/usr/lib/wine:$PATH"
# Every run holds this shared while its program runs (until_exit.py); whoever
# ends the prefix's server takes it exclusively first.
running_lock="$state_dir/running.lock"
# Display numbers are chosen under one lock for every state folder on the
# machine, so two checkouts never start their displays on one number.
displays_lock=${QUORVEL_DISPLAYS_LOCK:-/tmp/quorvel-xvfb-displays.lock}

# True while PID is the Xvfb serving DISPLAY.
serves_display() {  # pid display
  local pid=$1 n=${2#:}
  [ -n "$pid" ] && [ -n "$n" ] && [ -S "/tmp/.X11-unix/X$n" ] &&
    [ "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -d' ' -f1-2)" = "Xvfb :$n" ]
}

# Starts an Xvfb on the first free number from 90; records its number and PID.
start_display() {
  [ -e "$displays_lock" ] || (umask 0 && : >>"$displays_lock")
  {
    flock 8
    local n=90 pid
    for _ in $(seq 1 20); do
      while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
      # Not a process-group leader here, so setsid starts Xvfb itself: $! is its PID.
      setsid Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp </dev/null >/dev/null 2>&1 8<&- 9>&- &
      pid=$!
      for _ in $(seq 1 200); do
        serves_display "$pid" ":$n" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      if serves_display "$pid" ":$n"; then
        echo "$pid" >"$state_dir/xvfb.pid"
        echo ":$n" >"$state_dir/display"
        return 0
      fi
      kill "$pid" 2>/dev/null
      n=$((n + 1))
    done
    echo "wine_run.sh: no Xvfb display could be started" >&2
    return 1
  } 8<"$displays_lock"
}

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
    # A display is ours only with the PID we recorded; a socket left by a
    # display that died with its session is not a display.
    if ! serves_display "$(cat "$state_dir/xvfb.pid" 2>/dev/null)" "$display"; then
      start_display || exit 1
      display=$(cat "$state_dir/display")
      # A server still running from the old display would keep its state, but
      # it is ended only while no program of the prefix runs.
      if [ -e "$running_lock" ]; then
        flock -n -x "$running_lock" wineserver -k >/dev/null 2>&1 9>&- || true
      fi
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

runner=(python3 "$(dirname "$0")/until_exit.py" --hold-shared "$running_lock")
if [ "${QUORVEL_WINE_TEST_PROGRAM:-0}" = 1 ]; then
  # The program writes this file at its own end (tests/support/run_end_record_win32.cpp).
  end_record=$(mktemp "$state_dir/run-end.XXXXXX") && rm -f "$end_record" || exit 1
  export QUORVEL_RUN_END_RECORD="Z:${end_record//\//\\}"
  runner+=(--end-record "$end_record")
fi
# The output and exit code come back when the program ends, even where Wine's
# desktop, started again by it, holds its output pipes open (until_exit.py).
exec "${runner[@]}" -- timeout --kill-after=10 "${QUORVEL_WINE_TIMEOUT:-300}" wine "$@"
