#!/usr/bin/env bash
# The main window under a real X server: creation caption and size, the
# minimised start, the first activation (centred, size locked, overlay gone),
# the frame and the black text area on screen, the no-keyboard icon while
# inactive, and the settings written at shutdown; then a second run with a
# stored 9 x 17 cell and the black-and-white swap.
source "$(dirname "$0")/lib.sh"
prog=${1:?usage: window_test.sh PATH_TO_VISTREL}

# Without a display the program says so and ends, writing no settings.
status=0
env -u DISPLAY XDG_CONFIG_HOME="$E2E_CONFIG" HOME="$E2E_TMP/home" "$prog" \
  >"$E2E_TMP/nodisplay.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "without a display the exit status is $status"
grep -q 'cannot open the display' "$E2E_TMP/nodisplay.out" || fail "no word about the display"
[ ! -e "$E2E_CONFIG/Vistrel.cfg" ] || fail "settings written without a window"
ok "no display: exit status 1"

e2e_start_x
e2e_start_wm

# ---- first run: no settings file
e2e_start_program "$prog"
e2e_find_window
name=$(xdotool getwindowname "$E2E_WID")
[[ $name == Vistrel || $name == "Corvane (LINUX)   "?* ]] || fail "caption is '$name'"
ok "caption '$name'"

wait_until 10 window_state_is Iconic || fail "window does not start minimised ($(e2e_window_state))"
ok "starts minimised"

# restore_with_size W H: restores the window and checks its client size.
restore_with_size() {
  xdotool windowactivate --sync "$E2E_WID" >/dev/null 2>&1 || true
  wait_until 10 window_state_is Normal || fail "window was not restored"
  e2e_geometry
  [ "$E2E_W" = "$1" ] && [ "$E2E_H" = "$2" ] || fail "size ${E2E_W}x$E2E_H, expected $1x$2"
  ok "size $1x$2"
}
restore_with_size 804 476

# Centred on the 1280 x 1024 screen once active (the title bar may push the
# client area down a little).
centred() {
  e2e_geometry
  local dx=$((E2E_X - (1280 - E2E_W) / 2)) dy=$((E2E_Y - (1024 - E2E_H) / 2))
  [ ${dx#-} -le 8 ] && [ $dy -ge -4 ] && [ $dy -le 60 ]
}
wait_until 10 centred || fail "not centred: client at $E2E_X,$E2E_Y"
ok "centred at $E2E_X,$E2E_Y"

# The size is locked: a resize request changes nothing.
xdotool windowsize "$E2E_WID" 900 600 >/dev/null 2>&1 || true
xdotool windowactivate --sync "$E2E_WID" >/dev/null 2>&1 || true
e2e_geometry
[ "$E2E_W" = 804 ] && [ "$E2E_H" = 476 ] || fail "size not locked: ${E2E_W}x$E2E_H"
ok "size locked"
actions=$(xprop -id "$E2E_WID" _NET_WM_ALLOWED_ACTIONS)
[[ $actions == *_NET_WM_ACTION_MINIMIZE* && $actions == *_NET_WM_ACTION_CLOSE* ]] ||
  fail "window cannot be minimised or closed: $actions"
[[ $actions != *MAXIMIZE* ]] || fail "window can be maximised: $actions"
ok "no maximise"

# Pixels: frame in Palette[0] (black) 2 pixels round the text area, the
# text area cleared to black, the status row's grey field and the silver
# window ground. The bell overlay at the top left went at activation.
overlay_gone() {
  e2e_screenshot
  [ "$(e2e_pixel 30 40)" = 000000 ]
}
wait_until 10 overlay_gone || fail "text area not black where the overlay was: $(e2e_pixel 30 40)"
frame_ok=(0 16 1 17 803 475 802 474 0 475 803 16)
for ((i = 0; i < ${#frame_ok[@]}; i += 2)); do
  expect_pixel "${frame_ok[i]}" "${frame_ok[i + 1]}" 000000 "frame"
done
for p in "402 240" "790 460" "700 30" "30 460" "100 300"; do
  expect_pixel ${p% *} ${p#* } 000000 "text area"
done
expect_pixel 700 5 C0C0C0 "window ground right of the status row"
expect_pixel 297 13 808080 "Rx buffer field"
ok "frame, text area and status row on screen"

# Inactive: the no-keyboard icon covers the top right of the text area
# (its left edge at 800 - 150 = 650 in the text layer, which starts at 2,18).
icon_ring_x=$((2 + 650 + 74)) icon_ring_y=$((18 + 8))
expect_pixel $icon_ring_x $icon_ring_y 000000 "icon hidden while active"
display -display "$DISPLAY" -title other -size 60x60 xc:white &
E2E_PIDS+=("$!")
other_focused() {
  local id
  id=$(xdotool getactivewindow 2>/dev/null) || return 1
  [ "$id" != "$E2E_WID" ] && [ -n "$(xdotool search --name '^other$' 2>/dev/null)" ]
}
wait_until 10 other_focused || fail "another window did not take the focus"
icon_shown() {
  e2e_screenshot
  [ "$(e2e_pixel $icon_ring_x $icon_ring_y)" = FF0000 ]
}
wait_until 10 icon_shown || fail "no-keyboard icon not shown while inactive"
expect_pixel $((2 + 650 + 74)) $((18 + 74)) FF0000 "icon bar"
expect_pixel $((2 + 650 + 30)) $((18 + 100)) C0C0C0 "icon keyboard"
expect_pixel $((2 + 640)) $((18 + 74)) 000000 "left of the icon"
ok "no-keyboard icon while inactive"
xdotool windowactivate --sync "$E2E_WID" >/dev/null 2>&1 || true
icon_hidden() {
  e2e_screenshot
  [ "$(e2e_pixel $icon_ring_x $icon_ring_y)" = 000000 ]
}
wait_until 10 icon_hidden || fail "icon still shown after activation"
e2e_geometry
centred || fail "a later activation moved the window to $E2E_X,$E2E_Y"
ok "icon hidden again, window stays"

# Close as the window manager's close does; the settings are written.
e2e_close_window
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || fail "exit status $E2E_STATUS"
cfg="$E2E_CONFIG/Vistrel.cfg"
[ -f "$cfg" ] || fail "no settings file written"
mapfile -t lines <"$cfg"
expected=(v3 "" 0 Monospace 12 10 19 7 0 50)
[ "${#lines[@]}" = 10 ] || fail "settings file has ${#lines[@]} lines"
for i in "${!expected[@]}"; do
  [ "${lines[i]}" = "${expected[i]}" ] || fail "settings line $((i + 1)) is '${lines[i]}', expected '${expected[i]}'"
done
ok "settings written at shutdown"

# ---- second run: a stored 9 x 17 cell and the black-and-white swap
printf 'v3\n/dev/ttyUSB7\n115200\nMonospace\n11\n9\n17\n8\n2\n35\n' >"$cfg"
e2e_start_program "$prog"
e2e_find_window
restore_with_size 724 428
wait_until 10 centred || fail "second run not centred: client at $E2E_X,$E2E_Y"
# With the swap, Palette[0] is white: the frame and the cleared text area.
white_text() {
  e2e_screenshot
  [ "$(e2e_pixel 400 200)" = FFFFFF ]
}
wait_until 10 white_text || fail "swapped text area is $(e2e_pixel 400 200)"
expect_pixel 0 16 FFFFFF "swapped frame"
expect_pixel 723 427 FFFFFF "swapped frame, bottom right"
ok "black-and-white swap from the settings"
e2e_close_window
e2e_wait_exit 15
mapfile -t lines <"$cfg"
expected=(v3 /dev/ttyUSB7 115200 Monospace 11 9 17 8 2 35)
for i in "${!expected[@]}"; do
  [ "${lines[i]}" = "${expected[i]}" ] || fail "second run: line $((i + 1)) is '${lines[i]}', expected '${expected[i]}'"
done
ok "settings carried through a run unchanged"
