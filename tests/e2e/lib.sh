# Shared helpers of the end-to-end tests, sourced by each *_test.sh.
#
# They give a test a private X server (Xvfb on a free display number), a
# window manager (openbox; activation, the minimised start and the close
# button need one), the program started with its own settings directory, its
# window, screenshots with pixel probes, and waiting by polling with a
# deadline. Everything started here is stopped, and the scratch directory
# removed, when the test script exits.
#
# Use:
#   source "$(dirname "$0")/lib.sh"
#   e2e_start_x; e2e_start_wm
#   e2e_start_program "$1"; e2e_find_window
#   ... e2e_screenshot; e2e_pixel 10 20 ...

set -euo pipefail

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-e2e.XXXXXX")
E2E_CONFIG="$E2E_TMP/config"  # XDG_CONFIG_HOME of the program
E2E_PIDS=()
E2E_DISPLAY=
E2E_PROG_PID=
E2E_WID=
E2E_SHOT="$E2E_TMP/shot.rgb"
E2E_SHOT_W=0
mkdir -p "$E2E_CONFIG" "$E2E_TMP/home"

# Don't let GTK look for an accessibility bus or a session.
export NO_AT_BRIDGE=1
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS || true

# Stops what the test started and is still running. A process that has
# ended has given its number back, and on a busy machine the numbers come
# round within a test: only a child of this script is stopped, so that the
# end of one test does not stop another's processes.
e2e_cleanup() {
  local i
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    if own_child "${E2E_PIDS[$i]}"; then kill "${E2E_PIDS[$i]}" 2>/dev/null || true; fi
  done
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    wait "${E2E_PIDS[$i]}" 2>/dev/null || true
  done
  rm -rf "$E2E_TMP"
}
# child_state PID: the state (R, S, Z...) of the process PID when it is a
# child of this script; fails otherwise.
child_state() {
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  # State and parent follow the command's name, which may hold blanks.
  read -r -a fields <<<"${stat##*) }"
  [ "${fields[1]}" = "$$" ] && echo "${fields[0]}"
}
own_child() { child_state "$1" >/dev/null; }
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "$E2E_PROG_PID" ] && [ -s "$E2E_TMP/program.err" ]; then
    echo "--- program stderr:" >&2
    tail -n 20 "$E2E_TMP/program.err" >&2
  fi
  local f
  for f in xvfb openbox; do
    if [ -s "$E2E_TMP/$f.log" ]; then
      echo "--- $f log:" >&2
      tail -n 10 "$E2E_TMP/$f.log" >&2
    fi
  done
  exit 1
}

ok() { echo "ok: $*"; }

# The Python that runs the helpers, asked for once: "python3" may be a
# version manager's launcher that starts several programs of its own each
# time, which on a loaded machine takes seconds.
E2E_PYTHON=$(python3 -c 'import sys; print(sys.executable)') && [ -n "$E2E_PYTHON" ] ||
  fail "no python3 to run the test's helpers"

# now_ms: the time in milliseconds, read without starting a program, which
# on a loaded machine may take longer than what a test times. (The decimal
# point in EPOCHREALTIME follows the locale.)
now_ms() {
  local us=${EPOCHREALTIME//[!0-9]/}
  echo $((us / 1000))
}

# wait_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds;
# fails (returns 1) once SECONDS have passed without success. The deadlines
# are what a quiet machine needs; a loaded or slow one (a small CI machine, a
# board) may take longer to start a server or a window manager, so each is
# stretched by E2E_WAIT_SCALE (3 unless set). Success is seen as soon as it
# comes, so the stretch costs only a failing test's time.
wait_until() {
  local deadline=$(($(now_ms) + $(scaled_ms "$1")))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# scaled_ms SECONDS: a deadline of SECONDS on a quiet machine, stretched as
# wait_until stretches it, in milliseconds.
scaled_ms() { echo $(($1 * 1000 * ${E2E_WAIT_SCALE:-3})); }

# Starts Xvfb on a free display number, with a screen of E2E_SCREEN
# (1280x1024x24 unless set), and exports DISPLAY. The server picks the number
# itself (-displayfd) and writes it once it takes connections: a number chosen
# here could be taken by another test run's server meanwhile, and a readiness
# probe would then find that server instead of ours.
e2e_start_x() {
  local pid n shown="$E2E_TMP/xdisplay"
  : >"$shown"
  # -noreset: the server would otherwise reset each time its last client
  # leaves, and a client connecting meanwhile, such as the window manager on a
  # loaded machine, is turned away. -r: no auto-repeat; xdotool lets go of a
  # key only after a pause, and should it run late by the repeat delay (660
  # ms) on a loaded machine, the server would type the key again and again.
  Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1280x1024x24}" -nolisten tcp -noreset -r \
    3>"$shown" >"$E2E_TMP/xvfb.log" 2>&1 &
  pid=$!
  E2E_PIDS+=("$pid")
  wait_until 10 grep -q '^[0-9][0-9]*$' "$shown" || fail "the X server did not start"
  n=$(head -n 1 "$shown")
  E2E_DISPLAY=":$n"
  export DISPLAY="$E2E_DISPLAY"
  wait_until 10 xdpyinfo || fail "the X server on $DISPLAY does not answer"
}

wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

# Starts openbox and waits until it manages the screen.
e2e_start_wm() {
  openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
  E2E_PIDS+=("$!")
  wait_until 10 wm_ready || fail "window manager did not start"
}

# e2e_start_program PROGRAM: starts the program with XDG_CONFIG_HOME set to
# $E2E_CONFIG and HOME to a scratch directory; its output goes to
# $E2E_TMP/program.out and program.err. With E2E_LAUNCH set (words, such as
# "nohup" or "env --default-signal=INT"), the program is started through that
# command, which must exec it. (A job the script runs in the background starts
# with SIGINT ignored.)
e2e_start_program() {
  local launch
  read -r -a launch <<<"${E2E_LAUNCH:-}"
  XDG_CONFIG_HOME="$E2E_CONFIG" HOME="$E2E_TMP/home" "${launch[@]}" "$1" \
    >"$E2E_TMP/program.out" 2>"$E2E_TMP/program.err" &
  E2E_PROG_PID=$!
  E2E_PIDS+=("$E2E_PROG_PID")
}

# The program's main window: the window of the program's process whose name
# is its caption ("Vistrel" at creation, the offline caption after) and that
# the window manager manages (GTK's hidden group leader has the same name).
find_main_window() {
  local id
  for id in $(xdotool search --pid "$E2E_PROG_PID" --name '^(Vistrel|Corvane \(LINUX\).*)$' 2>/dev/null); do
    xprop -id "$id" WM_STATE 2>/dev/null | grep -q 'window state' || continue
    E2E_WID=$id
    return 0
  done
  return 1
}

e2e_find_window() {
  wait_until 20 find_main_window || fail "the program's window did not appear"
  find_main_window
}

# WM_STATE of the window: Normal, Iconic or Withdrawn.
e2e_window_state() {
  xprop -id "$E2E_WID" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p'
}

window_state_is() { [ "$(e2e_window_state)" = "$1" ]; }

# The caption of the window that has the focus, for failure messages.
active_name() { xdotool getactivewindow getwindowname 2>/dev/null || echo none; }

# Sets E2E_X, E2E_Y (client area on the screen) and E2E_W, E2E_H.
# (xwininfo: xdotool's position counts the frame twice under some managers.)
e2e_geometry() {
  local g
  g=$(xwininfo -id "$E2E_WID")
  E2E_X=$(echo "$g" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\).*/\1/p')
  E2E_Y=$(echo "$g" | sed -n 's/.*Absolute upper-left Y: *\([0-9-]*\).*/\1/p')
  E2E_W=$(echo "$g" | sed -n 's/.*Width: *\([0-9]*\).*/\1/p')
  E2E_H=$(echo "$g" | sed -n 's/.*Height: *\([0-9]*\).*/\1/p')
}

# Takes a screenshot of the main window's client area as raw RGB bytes, for
# e2e_pixel to read. The shot is cut from the whole screen where the window
# was a moment before: had the window moved meanwhile (the window manager
# placing it, the first activation centring it), the cut would show what lies
# beside it, and a window partly off the screen gives a short cut. So the
# shot is taken again until the window stood still round it, whole on screen.
e2e_screenshot() {
  local deadline=$(($(now_ms) + 10000)) before
  while :; do
    e2e_geometry
    before="$E2E_X,$E2E_Y ${E2E_W}x$E2E_H"
    E2E_SHOT_W=$E2E_W
    import -display "$DISPLAY" -window root -crop "${E2E_W}x${E2E_H}+${E2E_X}+${E2E_Y}" +repage \
      -depth 8 "rgb:$E2E_SHOT" || fail "screenshot failed"
    e2e_geometry
    [ "$before" = "$E2E_X,$E2E_Y ${E2E_W}x$E2E_H" ] &&
      [ "$(stat -c %s "$E2E_SHOT")" = $((E2E_W * E2E_H * 3)) ] && return 0
    [ "$(now_ms)" -lt "$deadline" ] || fail "no still, whole window to take a screenshot of (at $before)"
    sleep 0.05
  done
}

# e2e_pixel X Y: the colour (RRGGBB) at the point (X, Y) of the main window's
# client area in the last screenshot.
e2e_pixel() {
  od -An -tx1 -j $((($2 * E2E_SHOT_W + $1) * 3)) -N3 "$E2E_SHOT" | tr -d ' \n' | tr 'a-f' 'A-F'
}

# Window watches (window_watch.py): the main window looked at by one process
# every few milliseconds, for states that last a moment and for the time a
# change came. The arguments are MS WHAT...: at most MS milliseconds until
# every WHAT holds at once, where WHAT is RECT=RRGGBB (every pixel of RECT,
# X,Y or X,Y,W,H of the client area, in that colour) or caption:TEXT (the
# caption begins with TEXT). E2E_WATCH_SAW is then the time it was seen (as
# now_ms gives it), or what the last look saw when the watch failed.
#
# e2e_watch MS WHAT...: watches until then.
e2e_watch() {
  E2E_WATCH_SAW=$("$E2E_PYTHON" "$E2E_DIR/window_watch.py" "$E2E_WID" "$@")
}

# e2e_watch_start [--press KEY] MS WHAT...: starts a watch in the background
# and returns once it has taken its first look; the action whose effect it
# waits for comes after, so the effect cannot come before the watch, and
# e2e_watch_end (true once seen) gives the outcome. With --press the watch
# types KEY itself after that look, and E2E_WATCH_PRESSED is when.
e2e_watch_start() {
  local ready="$E2E_TMP/watch.ready" press=()
  if [ "$1" = --press ]; then
    press=(--press "$2")
    shift 2
  fi
  rm -f "$ready"
  "$E2E_PYTHON" "$E2E_DIR/window_watch.py" --ready "$ready" "${press[@]}" "$E2E_WID" "$@" \
    >"$E2E_TMP/watch.out" &
  E2E_WATCH_PID=$!
  E2E_PIDS+=("$E2E_WATCH_PID")
  wait_until 10 watch_looked "$ready" || fail "the window watch did not start"
}
watch_looked() { [ -e "$1" ] || process_gone "$E2E_WATCH_PID"; }
e2e_watch_end() {
  local status=0
  wait "$E2E_WATCH_PID" || status=$?
  E2E_WATCH_SAW= E2E_WATCH_PRESSED=
  { read -r E2E_WATCH_SAW; read -r E2E_WATCH_PRESSED; } <"$E2E_TMP/watch.out" || true
  return $status
}

# expect_pixel X Y RRGGBB WHAT: checks one pixel of the last screenshot.
expect_pixel() {
  local got
  got=$(e2e_pixel "$1" "$2")
  [ "$got" = "$3" ] || fail "$4: pixel ($1,$2) is $got, expected $3"
}

# The program's popup menus on the screen, a submenu counting as one more.
# Counted by their window type: the tooltip that comes once the pointer
# rests over a control with a hint is another window of the program, which
# comes and goes with the pointer's rests, and would be taken for a menu.
menus_shown() {
  local id n=0
  for id in $(xdotool search --onlyvisible --pid "$E2E_PROG_PID" 2>/dev/null); do
    [[ $(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null) == *_NET_WM_WINDOW_TYPE_POPUP_MENU ]] && n=$((n + 1))
  done
  echo "$n"
}
menu_open() { [ "$(menus_shown)" -gt 0 ]; }
no_menu() { [ "$(menus_shown)" = 0 ]; }

# Asks the window manager to close the main window, as its close button does.
# The request names the window (_NET_CLOSE_WINDOW): a close key would go to
# whichever window has the focus when it arrives, which the test does not
# hold still, and another window would be closed instead.
e2e_close_window() {
  wmctrl -i -c "$E2E_WID" || fail "the window manager was not asked to close the window"
}

# A child that has ended stays a zombie until it is waited for; once the
# shell has reaped it on its own, its number may be another process's.
process_gone() {
  local s
  s=$(child_state "$1") || return 0
  [ "$s" = Z ]
}

# e2e_wait_exit SECONDS: waits for the program to end; sets E2E_STATUS.
e2e_wait_exit() {
  wait_until "$1" process_gone "$E2E_PROG_PID" || fail "the program did not end" \
    "(window state '$(e2e_window_state)', active window '$(active_name)'," \
    "threads waiting in:$(for t in /proc/"$E2E_PROG_PID"/task/*; do echo -n " $(cat "$t/wchan")"; done 2>/dev/null))"
  E2E_STATUS=0
  wait "$E2E_PROG_PID" || E2E_STATUS=$?
}
