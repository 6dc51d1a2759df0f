#!/usr/bin/env bash
# The program ended from outside keeps the settings changed in the session:
# the X server dies, SIGTERM, SIGHUP (also while a modal box is open), the
# client killed by xdotool windowkill or xkill, the main window destroyed by
# another client. Each time the settings file holds the change, whole, and no
# temporary file is left beside it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/device_lib.sh"
prog=${1:?usage: outside_end_test.sh PATH_TO_VISTREL}
cfg="$E2E_CONFIG/Vistrel.cfg"

# Destroys a window as another client would, keeping its own connection.
destroy_window() {
  python3 - "$1" <<'EOF'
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

overlay_shown() {
  e2e_screenshot
  [ "$(e2e_pixel 300 210)" = C0C0C0 ]
}

# end_case HOW STATUS: a session of its own (X server, window manager, the
# program with a settings file of bell volume 20), the volume raised to 25
# with Alt+period, then the end HOW; the program must end with STATUS.
end_case() {
  local how=$1 status=$2 xpid wmpid
  printf 'v3\n\n0\nMonospace\n12\n10\n19\n7\n0\n20\n' >"$cfg"
  e2e_start_x
  xpid=${E2E_PIDS[-1]}
  e2e_start_wm
  wmpid=${E2E_PIDS[-1]}
  e2e_start_program "$prog"
  e2e_find_window
  activate_main
  xdotool keydown alt keydown period keyup period keyup alt
  wait_until 10 overlay_shown || fail "$how: the bell overlay did not show"
  case $how in
    x-server) kill "$xpid" ;;
    sigterm) kill -TERM "$E2E_PROG_PID" ;;
    sighup) kill -HUP "$E2E_PROG_PID" ;;
    sigterm-in-box)
      open_connect_box
      kill -TERM "$E2E_PROG_PID"
      ;;
    windowkill) xdotool windowkill "$E2E_WID" ;;
    xkill) xkill -id "$E2E_WID" >/dev/null ;;
    destroyed) destroy_window "$E2E_WID" ;;
  esac
  e2e_wait_exit 15
  [ "$E2E_STATUS" = "$status" ] || fail "$how: exit status $E2E_STATUS, expected $status"
  [ -f "$cfg" ] || fail "$how: the settings file is gone"
  mapfile -t lines <"$cfg"
  [ "${#lines[@]}" = 10 ] && [ "${lines[0]}" = v3 ] && [ -z "$(tail -c 1 "$cfg")" ] ||
    fail "$how: the settings file is not whole: $(od -c "$cfg" | head -5)"
  [ "${lines[9]}" = 25 ] || fail "$how: saved bell volume is '${lines[9]}', expected 25"
  [ "$(ls -A "$E2E_CONFIG")" = Vistrel.cfg ] || fail "$how: left beside it: $(ls -A "$E2E_CONFIG")"
  kill "$wmpid" "$xpid" 2>/dev/null || true
  wait "$wmpid" "$xpid" 2>/dev/null || true
  ok "$how: settings saved whole, exit status $status"
}

end_case x-server 1
end_case sigterm 0
end_case sighup 0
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
