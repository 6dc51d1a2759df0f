#!/usr/bin/env bash
# The popup menu on the running program, driven like a user with the pointer
# and the menu's own keys: "swap B/W" turns the frame white but leaves what is
# shown alone, "clear/reset" > "text layer" then clears in the new
# background, and "exit" ends the program with the choice saved. Before
# that, Alt+period raises the bell volume and shows it on the overlay.
source "$(dirname "$0")/lib.sh"
prog=${1:?usage: menu_test.sh PATH_TO_VISTREL}

e2e_start_x
e2e_start_wm
e2e_start_program "$prog"
e2e_find_window
xdotool windowactivate --sync "$E2E_WID" >/dev/null 2>&1 || true
wait_until 10 window_state_is Normal || fail "window was not restored"
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$E2E_WID" ]; }
wait_until 10 active || fail "window did not become active"

# A hot key as a user types it: Alt held round the key's press and release.
alt_key() { xdotool keydown alt keydown "$1" keyup "$1" keyup alt; }

# Alt+period: one step up from the designed 50, shown on the overlay centred
# over the text area, which the status tick hides again about 3 s later: a
# watch from before the key sees it.
overlay_at() {
  e2e_screenshot
  [ "$(e2e_pixel 300 210)" = "$1" ] && [ "$(e2e_pixel 495 285)" = "$1" ]
}
e2e_watch_start "$(scaled_ms 10)" 300,210=C0C0C0 495,285=C0C0C0
alt_key period
e2e_watch_end || fail "bell overlay not shown: $E2E_WATCH_SAW"
ok "Alt+period shows the bell overlay"
wait_until 10 overlay_at 000000 || fail "bell overlay did not go away"
ok "the overlay hides itself"

# menu KEY...: opens the popup with the right button over the text area and
# walks it with the keys. Offline the visible items are CONNECT, LOG to file,
# select/copy text, paste, screen font, font colour, dimmable text,
# clear/reset, diagnostics and exit.
menu() {
  e2e_geometry
  xdotool mousemove $((E2E_X + 400)) $((E2E_Y + 240)) click 3
  wait_until 10 menu_open || fail "the popup menu did not open"
  local k
  for k in "$@"; do xdotool key "$k"; done
}

frame_white() {
  e2e_screenshot
  [ "$(e2e_pixel 0 16)" = FFFFFF ]
}
# font colour > (Red ... Cyan, WHITE, swap B/W): Up from the first wraps to the last.
menu Down Down Down Down Down Down Right Up Return
wait_until 10 no_menu || fail "the menu did not close"
wait_until 10 frame_white || fail "swap B/W: frame is $(e2e_pixel 0 16)"
expect_pixel 400 200 000000 "shown text area keeps its colour"
ok "swap B/W: frame white, screen not redrawn"

text_white() {
  e2e_screenshot
  [ "$(e2e_pixel 400 200)" = FFFFFF ] && [ "$(e2e_pixel 790 460)" = FFFFFF ]
}
# clear/reset > (graphics layer, text layer, ...)
menu Down Down Down Down Down Down Down Down Right Down Return
wait_until 10 text_white || fail "text layer not cleared in the new background: $(e2e_pixel 400 200)"
ok "text layer cleared in the swapped background"

# exit: the last item, reached by wrapping upwards.
menu Up Return
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || fail "exit status $E2E_STATUS"
cfg="$E2E_CONFIG/Vistrel.cfg"
[ -f "$cfg" ] || fail "no settings file written"
mapfile -t lines <"$cfg"
[ "${lines[7]}" = 8 ] || fail "saved font colour is '${lines[7]}', expected 8 (swap B/W)"
[ "${lines[9]}" = 55 ] || fail "saved bell volume is '${lines[9]}', expected 55"
ok "exit ends the program and saves the colour and the volume"
