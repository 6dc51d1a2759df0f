#!/usr/bin/env bash
# The terminal at work, with a pseudo-terminal as the serial device: connect
# through the CONNECT box, text from the device in the right cells, the
# automatic replies (cursor report, ENQ, graphics size), keys as the device
# receives them, the caption while online, and the three ways a device goes
# away: its node vanishes, the symbolic link it was opened by is removed, and
# a key is typed to a device that no longer answers.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/device_lib.sh"
prog=${1:?usage: terminal_test.sh PATH_TO_VISTREL}

# cell_at COL ROW: CELL_X, CELL_Y, the top left corner of that 10 x 19 cell
# in the window's client area (the text area starts at 2, 18).
cell_at() { CELL_X=$((2 + ($1 - 1) * 10)) CELL_Y=$((18 + ($2 - 1) * 19)); }
# Pixels that are not black in cell COL, ROW of the last screenshot (the
# window's client area as raw RGB).
cell_lit() {
  cell_at "$1" "$2"
  convert -size "${E2E_SHOT_W}x$E2E_H" -depth 8 "rgb:$E2E_SHOT" -crop "10x19+$CELL_X+$CELL_Y" +repage \
    -fill white +opaque black -format '%[fx:round(mean*w*h)]' info:
}
# Pixels other than silver (the window ground) in a rectangle of the client
# area of the last screenshot.
not_silver() {
  convert -size "${E2E_SHOT_W}x$E2E_H" -depth 8 "rgb:$E2E_SHOT" -crop "$3x$4+$1+$2" +repage \
    -fill white +opaque '#C0C0C0' -fill black -opaque '#C0C0C0' -format '%[fx:round(mean*w*h)]' info:
}
# The connection fields of the status row: the time since the last receive
# (Label2 at 198) and the "online" field (Label5 at 338, lime).
connection_fields_shown() {
  e2e_screenshot
  [ "$(e2e_pixel 345 5)" = 00FF00 ] && [ "$(not_silver 198 1 30 12)" -gt 0 ]
}
connection_fields_hidden() {
  e2e_screenshot
  [ "$(e2e_pixel 345 5)" = C0C0C0 ] && [ "$(not_silver 198 1 30 12)" = 0 ]
}
cells_shown() {
  local c
  e2e_screenshot
  for c in 10 11 12 13 14; do [ "$(cell_lit $c 5)" -gt 0 ] || return 1; done
}

offline_caption='Corvane (LINUX)   '

e2e_start_x
e2e_start_wm
dev_start dev1
start_restored "$prog"
wait_until 10 caption_starts "$offline_caption" || fail "no offline caption"
wait_until 5 connection_fields_hidden || fail "connection fields shown while offline"

# ---- connect; blanks in the text are removed
connect "$DEV_PATH : 115200"
wait_until 5 caption_starts "$DEV_PATH:115200   Corvane (LINUX)   " ||
  fail "caption while online is '$(xdotool getwindowname "$E2E_WID")'"
wait_until 5 connection_fields_shown || fail "connection fields not shown while online"
ok "online: caption names the port and speed, status row shows the connection"

# ---- text in its cells
dev_send '\e[5;10HHello'
wait_until 10 cells_shown || fail "Hello not shown in row 5 from column 10"
# (The cursor block may stand in column 15.)
for c in 8 9 16 17; do [ "$(cell_lit $c 5)" = 0 ] || fail "cell $c,5 should be empty"; done
for c in 10 11 12 13 14; do [ "$(cell_lit $c 4)" = 0 ] || fail "cell $c,4 should be empty"; done
ok "text from the device in row 5, columns 10 to 14"

# The cursor block stands after the text: red (lower case: no Shift, no Caps
# Lock), on for the first half of each second and off for the second. A
# screenshot may take longer than half a second on a loaded machine; a watch
# sees each phase.
cell_at 15 5
cursor_cell="$CELL_X,$CELL_Y,10,19"
e2e_watch 15000 "$cursor_cell=FF0000" || fail "no red cursor block at column 15, row 5: $E2E_WATCH_SAW"
e2e_watch 15000 "$cursor_cell=000000" || fail "the cursor block does not blink off: $E2E_WATCH_SAW"
e2e_watch 15000 "$cursor_cell=FF0000" || fail "the cursor block does not blink on again: $E2E_WATCH_SAW"
ok "red cursor block blinks at column 15, row 5"

# ---- replies: cursor report, ACK, graphics size
dev_send '\e[6n'
expect_sent '\e[5;15R' "cursor report"
dev_send 'x\005y'
expect_sent '\006' "ENQ answered"
dev_send '\020?\r'
expect_sent '800, 456\r' "graphics size"
ok "cursor report, ACK and graphics size answered"

# ---- keys, each pressed and released as a person does: modifier first
# down and last up (xdotool's own key command lets go of the modifier first)
press() {
  local mods=() k=$1 m
  while [[ $k == *+* ]]; do
    mods+=("${k%%+*}")
    k=${k#*+}
  done
  for m in "${mods[@]}"; do xdotool keydown "$m"; done
  xdotool keydown "$k" keyup "$k"
  for ((m = ${#mods[@]} - 1; m >= 0; m--)); do xdotool keyup "${mods[m]}"; done
}
keys=(Up Home Delete F5 shift+F3 alt+Return ctrl+c)
sent=('\e[A' '\e[1~' '\177' '\e[15~' '\e[25~' '\r\n' '\003')
for i in "${!keys[@]}"; do
  press "${keys[i]}"
  expect_sent "${sent[i]}" "key ${keys[i]}"
done
# F5 acts on release: nothing is sent while it is held down.
xdotool keydown F5
xdotool key --clearmodifiers Up
expect_sent '\e[A' "Up while F5 is held"
xdotool keyup F5
expect_sent '\e[15~' "F5 released"
xdotool type --delay 5 'ok'
expect_sent 'ok' "typed text"
ok "keys reach the device as mapped"

# offline_watch [--press KEY]: watches the caption for the offline one, from
# before the device is taken away: polling it with a program per look would
# see the change late by as long as starting that program takes.
offline_watch() { e2e_watch_start "$@" "$(scaled_ms 5)" "caption:$offline_caption"; }

# expect_offline_with_box TITLE WHAT [START_MS]: the caption, watched by
# offline_watch, turns offline within about a second of START_MS (else of
# the key the watch pressed) and a message box titled TITLE (the
# application's title while online) opens; it is then closed.
expect_offline_with_box() {
  local took
  e2e_watch_end || fail "$2: still online ($E2E_WATCH_SAW)"
  took=$((E2E_WATCH_SAW - ${3:-$E2E_WATCH_PRESSED}))
  [ "$took" -le 1500 ] || fail "$2: went offline only after $took ms"
  wait_until 5 find_box "$1" || fail "$2: no message box"
  BOX_H=$(xwininfo -id "$BOX" | sed -n 's/.*Height: *\([0-9]*\).*/\1/p')
  dismiss "$1"
  ok "$2: offline after $took ms, message shown"
}

# ---- the device vanishes: its node goes, the watchdog takes the port down
offline_watch
dev_vanish
expect_offline_with_box "$DEV_PATH:115200" "vanished device" "$DEV_GONE_MS"
watchdog_box_h=$BOX_H
wait_until 5 connection_fields_hidden || fail "connection fields still shown while offline"

# ---- a symbolic link through which the device was opened is removed
dev_start dev2
links="$E2E_TMP/links"  # its change time tells when the link went
mkdir "$links"
link="$links/ttyLINK"
ln -s "$DEV_PATH" "$link"
connect "$link:9600"
wait_until 5 caption_starts "$link:9600   " || fail "not online through the link"
dev_send 'via link'
activate_main
press Up
expect_sent '\e[A' "key through the link"
offline_watch
rm "$link"
expect_offline_with_box "$link:9600" "removed link" "$(date -r "$links" +%s%3N)"

# ---- a key typed to a device that has gone while its path still exists
online_then_gone dev3 "$link" 19200
offline_watch --press z
expect_offline_with_box "$link:19200" "key to a vanished device"
# One line of text ("Error writing data to comm port") against the
# watchdog's six: the box is the write error's, not the watchdog's.
[ "$BOX_H" -lt "$watchdog_box_h" ] ||
  fail "write error box is $BOX_H high, the watchdog's $watchdog_box_h"

e2e_close_window
e2e_wait_exit 15
[ "$E2E_STATUS" = 0 ] || fail "exit status $E2E_STATUS"
ok "closed"
