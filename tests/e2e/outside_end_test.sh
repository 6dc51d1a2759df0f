#!/usr/bin/env bash
# The program ended from outside keeps the settings changed in the session:
# the X server dies, SIGTERM (also while a modal box is open), SIGHUP, SIGINT,
# the client killed by xdotool windowkill or xkill, the main window destroyed
# by another client. Each time the settings file holds the change, whole, and
# no temporary file is left beside it. A signal the program was started with
# ignored (nohup) does not end it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/device_lib.sh"
prog=${1:?usage: outside_end_test.sh PATH_TO_VISTREL}
cfg="$E2E_CONFIG/Vistrel.cfg"

# Destroys a window as another client would, keeping its own connection.
destroy_window() {
  "$E2E_PYTHON" - "$1" <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
x.XDestroyWindow(d, int(sys.argv[1]))
x.XSync(d, 0)
x.XCloseDisplay(d)
EOF
}

# start_session: a session of its own (X server, window manager, the program
# with a settings file of bell volume 20, started through E2E_LAUNCH when
# that is set), the main window active. Sets xpid and wmpid.
start_session() {
  printf 'v3\n\n0\nMonospace\n12\n10\n19\n7\n0\n20\n' >"$cfg"
  e2e_start_x
  xpid=${E2E_PIDS[-1]}
  e2e_start_wm
  wmpid=${E2E_PIDS[-1]}
  e2e_start_program "$prog"
  e2e_find_window
  activate_main
}

# raise_volume WHAT: Alt+period raises the volume by 5; the window answers
# with the bell overlay, which shows for 3 s (watched from before the key).
raise_volume() {
  e2e_watch_start "$(scaled_ms 10)" 300,210=C0C0C0
  xdotool keydown alt keydown period keyup period keyup alt
  e2e_watch_end ||
    fail "$1: the bell overlay did not show ($E2E_WATCH_SAW)$(process_gone "$E2E_PROG_PID" && echo '; the program ended')"
}

# end_session WHAT STATUS: the program ends with STATUS, and the settings
# file holds the volume of 25, whole, with nothing left beside it.
end_session() {
  local what=$1 status=$2
  e2e_wait_exit 15
  [ "$E2E_STATUS" = "$status" ] || fail "$what: exit status $E2E_STATUS, expected $status"
  [ -f "$cfg" ] || fail "$what: the settings file is gone"
  mapfile -t lines <"$cfg"
  [ "${#lines[@]}" = 10 ] && [ "${lines[0]}" = v3 ] && [ -z "$(tail -c 1 "$cfg")" ] ||
    fail "$what: the settings file is not whole: $(od -c "$cfg" | head -5)"
  [ "${lines[9]}" = 25 ] || fail "$what: saved bell volume is '${lines[9]}', expected 25"
  [ "$(ls -A "$E2E_CONFIG")" = Vistrel.cfg ] || fail "$what: left beside it: $(ls -A "$E2E_CONFIG")"
  kill "$wmpid" "$xpid" 2>/dev/null || true
  wait "$wmpid" "$xpid" 2>/dev/null || true
}

# end_case HOW STATUS: a session, the volume raised to 25, then the end HOW;
# the program must end with STATUS.
end_case() {
  local how=$1 status=$2 xpid wmpid
  start_session
  raise_volume "$how"
  case $how in
    x-server) kill "$xpid" ;;
    sigterm) kill -TERM "$E2E_PROG_PID" ;;
    sighup) kill -HUP "$E2E_PROG_PID" ;;
    sigint) kill -INT "$E2E_PROG_PID" ;;
    sigterm-in-box)
      open_connect_box
      kill -TERM "$E2E_PROG_PID"
      ;;
    windowkill) xdotool windowkill "$E2E_WID" ;;
    xkill) xkill -id "$E2E_WID" >/dev/null ;;
    destroyed) destroy_window "$E2E_WID" ;;
  esac
  end_session "$how" "$status"
  ok "$how: settings saved whole, exit status $status"
}

# ignored_case SIGNAL: a session started with SIGNAL ignored (through
# E2E_LAUNCH) gets SIGNAL and goes on: the window still answers a hot key
# after it, and a later SIGTERM ends the program with the change saved.
ignored_case() {
  local sig=$1 xpid wmpid
  start_session
  kill -"$sig" "$E2E_PROG_PID"
  raise_volume "SIG$sig ignored at start"
  ! process_gone "$E2E_PROG_PID" || fail "SIG$sig ignored at start ended the program"
  kill -TERM "$E2E_PROG_PID"
  end_session "SIG$sig ignored at start" 0
  ok "SIG$sig ignored at start stays ignored (started through $E2E_LAUNCH)"
}

end_case x-server 1
end_case sigterm 0
end_case sighup 0
# Ctrl+C in the terminal that started the program; a background job of this
# script would start with SIGINT ignored.
E2E_LAUNCH="env --default-signal=INT" end_case sigint 0
E2E_LAUNCH="nohup" ignored_case HUP
E2E_LAUNCH="env --ignore-signal=INT" ignored_case INT
end_case sigterm-in-box 0
end_case windowkill 1
end_case xkill 1
end_case destroyed 1

# The settings are saved once: SIGTERM while the shutdown's failed save shows
# its message box ends the program without trying (and failing) again, which
# would be told on stderr.
touch "$E2E_TMP/not-a-folder"
E2E_CONFIG="$E2E_TMP/not-a-folder/config"
e2e_start_x
e2e_start_wm
e2e_start_program "$prog"
e2e_find_window
activate_main
e2e_close_window
wait_until 10 find_box offline || fail "no message box for the failed save"
kill -TERM "$E2E_PROG_PID"
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || fail "exit status $E2E_STATUS after SIGTERM during the message box"
! grep -q 'Failed' "$E2E_TMP/program.err" || fail "saved again: $(cat "$E2E_TMP/program.err")"
ok "an end from outside during the shutdown does not save again"

# A save that fails on an end from outside is told on stderr, not in a box
# (the display may be gone).
e2e_start_program "$prog"
e2e_find_window
kill -TERM "$E2E_PROG_PID"
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || fail "exit status $E2E_STATUS after SIGTERM with a failing save"
grep -qx 'vistrel: Failed to create config directory' "$E2E_TMP/program.err" ||
  fail "the failed save was not told on stderr: $(cat "$E2E_TMP/program.err")"
ok "a failed save on SIGTERM is told on stderr"
