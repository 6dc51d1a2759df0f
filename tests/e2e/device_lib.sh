# Helpers for tests that drive the program with a pty device, sourced after
# lib.sh: the device (pty_device.py) with exact checks of what the program
# sends it, and the window's CONNECT box, popup menu and message boxes.

# ---- the device side

# dev_start NAME: a pty device whose files live in $E2E_TMP/NAME; sets DEV,
# DEV_PID, DEV_PATH and forgets what earlier devices received.
dev_start() {
  DEV="$E2E_TMP/$1"
  mkdir -p "$DEV"
  "$E2E_PYTHON" "$E2E_DIR/pty_device.py" "$DEV" &
  DEV_PID=$!
  E2E_PIDS+=("$DEV_PID")
  wait_until 10 test -s "$DEV/path" || fail "pty device did not start"
  DEV_PATH=$(cat "$DEV/path")
  DEV_SEEN=0
}

dev_send() { printf "$1" >"$DEV/in"; }

# Bytes as " 1b 5b 41": a fixed width per byte, so matches stay aligned.
hex_of() { printf "$1" | od -An -v -tx1 | tr -d '\n'; }
dev_hex() { od -An -v -tx1 "$DEV/received" 2>/dev/null | tr -d '\n'; }

# dev_next BYTES: true once the bytes after those already checked begin with
# BYTES (a printf format); then they count as checked.
dev_next() {
  local want all
  want=$(hex_of "$1")
  all=$(dev_hex)
  all=${all:$DEV_SEEN}
  [ ${#all} -ge ${#want} ] || return 1
  [ "${all:0:${#want}}" = "$want" ] || {
    DEV_MISMATCH="got${all:0:${#want}}"
    return 2
  }
  DEV_SEEN=$((DEV_SEEN + ${#want}))
}

# expect_sent BYTES WHAT: the program sends exactly BYTES next.
expect_sent() {
  local deadline=$(($(now_ms) + 5000)) rc
  while :; do
    rc=0
    dev_next "$1" || rc=$?
    [ $rc = 0 ] && return 0
    [ $rc = 2 ] && fail "$2: device received$DEV_MISMATCH, expected$(hex_of "$1")"
    [ "$(now_ms)" -lt "$deadline" ] || fail "$2: device received$(dev_hex | cut -c$((DEV_SEEN + 1))-), expected$(hex_of "$1")"
    sleep 0.02
  done
}

# ---- the window side

caption_is() { [ "$(xdotool getwindowname "$E2E_WID" 2>/dev/null)" = "$1" ]; }
caption_starts() { [[ "$(xdotool getwindowname "$E2E_WID" 2>/dev/null)" == "$1"* ]]; }

# The modal box titled $1 (the message box takes the application's title).
find_box() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  [ -n "$id" ] && [ "$id" != "$E2E_WID" ] && BOX=$id
}
no_box() { ! find_box "$1"; }

activate_main() {
  xdotool windowactivate --sync "$E2E_WID" >/dev/null 2>&1 || true
  wait_until 10 main_active || fail "main window did not get the focus (active: $(active_name))"
}
main_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$E2E_WID" ]; }
box_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$BOX" ]; }

# start_restored PROG: starts the program, finds its window and brings it
# from its minimised start to the front with the focus.
start_restored() {
  e2e_start_program "$1"
  e2e_find_window
  activate_main
  wait_until 10 window_state_is Normal || fail "window was not restored"
}

# open_popup: right-click over the text area at (300, 150); returns once the
# popup menu shows.
open_popup() {
  activate_main
  e2e_geometry
  xdotool mousemove $((E2E_X + 300)) $((E2E_Y + 150)) click 3
  wait_until 10 menu_open || fail "popup menu did not open"
}

# popup_pick KEY...: opens the popup menu, then walks it with the KEYs.
popup_pick() {
  open_popup
  xdotool key "$@"
}

# open_connect_box: right-click, CONNECT; the box (modal) stays open as $BOX.
open_connect_box() {
  popup_pick Down Return
  wait_until 10 find_box CONNECT || fail "CONNECT box did not open"
}

# answer_box TITLE TEXT: in the box titled TITLE, replace the text by TEXT
# and confirm with Return. The keys go to whichever window has the focus,
# so they wait until the box has it.
answer_box() {
  wait_until 10 find_box "$1" || fail "$1 box did not open"
  xdotool windowactivate --sync "$BOX" >/dev/null 2>&1 || true
  wait_until 10 box_active || fail "$1 box did not get the focus (active: $(active_name))"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$2"
  xdotool key Return
  wait_until 10 no_box "$1" || fail "$1 box did not close (active: $(active_name))"
}

# connect TEXT: right-click, CONNECT, replace the box's text, OK.
connect() {
  popup_pick Down Return
  answer_box CONNECT "$1"
  activate_main
}

# dev_vanish: the device goes, as an unplugged one does; returns once it
# has gone, with DEV_GONE_MS the time it went (as now_ms gives it).
dev_vanish() {
  kill -USR1 "$DEV_PID"
  wait_until 5 test -e "$DEV/gone" || fail "the pty device did not go"
  DEV_GONE_MS=$(date -r "$DEV/gone" +%s%3N)
}

# online_then_gone NAME LINK SPEED: starts device NAME, connects through
# LINK at SPEED, then takes the device away while LINK leads on to
# something that exists, so that the watchdog stays quiet and the next write
# is what fails; the window has the focus again.
online_then_gone() {
  dev_start "$1"
  ln -sfn "$DEV_PATH" "$2"
  connect "$2:$3"
  wait_until 5 caption_starts "$2:$3   " || fail "not online through $2"
  ln -sfn /dev/null "$2"
  dev_vanish
  activate_main
}

# dismiss TITLE: closes the message box titled TITLE with its OK button.
dismiss() {
  xdotool windowactivate --sync "$BOX" >/dev/null 2>&1 || true
  xdotool key --window "$BOX" Return
  wait_until 10 no_box "$1" || fail "message box '$1' did not close"
}

