#!/usr/bin/env bash
# The copy view chosen with the keyboard: the popup menu walked with the
# arrow keys and Return opens the view, and the release of that Return, which
# reaches the window after the menu took the press, leaves it open. So does
# the release of an Esc that closed the view's own context menu. A whole Esc
# press and release in the window closes the view.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/device_lib.sh"
prog=${1:?usage: copy_view_test.sh PATH_TO_VISTREL}

e2e_start_x
e2e_start_wm
start_restored "$prog"

# The view is silver where the screen has no text; the empty screen is black.
# (100, 100) lies in the text area, away from where the menus open.
view_shown() {
  e2e_screenshot
  [ "$(e2e_pixel 100 100)" = C0C0C0 ]
}
view_closed() {
  e2e_screenshot
  [ "$(e2e_pixel 100 100)" = 000000 ]
}
# The bell overlay, silver too, covers that point until the window has
# handled its first activation and painted what it hid, which may come after
# the window manager reports the window active.
wait_until 10 view_closed || fail "the text area is $(e2e_pixel 100 100) before the view opens"

# Offline the popup lists CONNECT, LOG to file, select/copy text, ...; the
# first Down selects CONNECT. xdotool sends each key's press and release.
open_popup
xdotool key Down Down Down Return
wait_until 10 view_shown || fail "the copy view did not open (text area $(e2e_pixel 100 100))"

# Events reach the program in order: once something sent after a release has
# shown its effect, the release has been handled. The right button over the
# view opens the text view's own context menu, not the popup (detached while
# the view shows).
context_menu() {
  xdotool mousemove $((E2E_X + 600)) $((E2E_Y + 350)) click 3
  wait_until 10 menu_open || fail "$1: no context menu over the view"
  view_shown || fail "$1: the view closed (text area $(e2e_pixel 100 100))"
}
context_menu "after the Return that chose the view"
ok "the release of the Return that chose the view leaves it open"

# Esc closes the context menu on its press; its release comes to the window.
xdotool key Escape
wait_until 10 no_menu || fail "the context menu did not close"
context_menu "after the Esc that closed the context menu"
ok "the release of an Esc pressed in a menu leaves the view open"
xdotool key Escape
wait_until 10 no_menu || fail "the context menu did not close"

activate_main
xdotool key Escape
wait_until 10 view_closed || fail "Esc did not close the view (text area $(e2e_pixel 100 100))"
ok "a whole Esc in the window closes the view"
