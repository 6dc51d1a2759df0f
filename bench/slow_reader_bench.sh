#!/usr/bin/env bash
# The window's answers while a device reads slowly: the real program under
# Xvfb, connected to pty devices (slow_reader.py) that read slowly.
#
# Usage: bench/slow_reader_bench.sh path/to/vistrel [SECONDS [PASTE_KB]]
#
# First a paste: Alt+P of PASTE_KB (default 40) KiB of clipboard text
# (clip_owner.py), in lines of 150 characters, to a device that reads 96 bytes
# every 0.1 s, as a 9600 baud line carries them, and never echoes. The paste
# offers up to ten times that, so the kernel's queue for the device (some
# 20 KiB on a pty) is full for most of it. The window is pinged (_NET_WM_PING,
# wm_ping.py) every 100 ms until the device should have it all, plus 5 s. The
# goal: no ping answered later than 500 ms; checked: the device gets the
# whole text and the port stays online.
#
# Then a device that sends ENQ as fast as the line takes it and reads the
# ACKs only 4 KiB every 1.5 s, so that every answer waits for the device just
# under the 2 s limit of one write. The window is pinged for SECONDS (default
# 40) from the moment the device starts. The goal: at least 90 % of the pings
# answered within 500 ms, or the port offline with the write message within a
# few seconds. The outcome (offline, and the box showing the write message:
# pixel for pixel the box a write to a vanished device gives) is checked;
# the figures are only reported.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/device_lib.sh"
prog=${1:?usage: slow_reader_bench.sh PATH_TO_VISTREL [SECONDS]}
secs=${2:-40}
paste_kb=${3:-40}
bench=$(cd "$(dirname "$0")" && pwd)
offline_caption='Corvane (LINUX)   '

e2e_start_x
e2e_start_wm
start_restored "$prog"

# box_shot FILE: the open message box's client area as an image.
box_shot() {
  local g x y w h
  g=$(xwininfo -id "$BOX")
  x=$(echo "$g" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\).*/\1/p')
  y=$(echo "$g" | sed -n 's/.*Absolute upper-left Y: *\([0-9-]*\).*/\1/p')
  w=$(echo "$g" | sed -n 's/.*Width: *\([0-9]*\).*/\1/p')
  h=$(echo "$g" | sed -n 's/.*Height: *\([0-9]*\).*/\1/p')
  import -display "$DISPLAY" -window root -crop "${w}x$h+$x+$y" +repage "$1"
}

# ping_while SECONDS OUT [LOOK]: pings the window for SECONDS, the figures to
# OUT, while watching the caption every 50 ms: OFFLINE_MS is when the port
# went offline, counted from the call (empty: it stayed online). LOOK, when
# given, is run on every look with the start (now_ms) as its argument.
ping_while() {
  local pinger start
  python3 "$bench/wm_ping.py" "$E2E_WID" "$1" >"$2" &
  pinger=$!
  start=$(now_ms)
  OFFLINE_MS=
  while kill -0 "$pinger" 2>/dev/null; do
    if [ -z "$OFFLINE_MS" ] && caption_starts "$offline_caption"; then
      OFFLINE_MS=$(($(now_ms) - start))
    fi
    [ -z "${3:-}" ] || "$3" "$start"
    sleep 0.05
  done
  wait "$pinger"
}

# ---- the reference: a key typed to a device that has gone (opened through a
# link that then leads to something that exists, so that the watchdog stays
# quiet and the write is what fails)
link="$E2E_TMP/ttyLINK"
online_then_gone gone "$link" 9600
xdotool type --delay 5 'z'
wait_until 5 caption_starts "$offline_caption" || fail "reference: still online"
wait_until 5 find_box "$link:9600" || fail "reference: no message box"
box_shot "$E2E_TMP/reference.png"
dismiss "$link:9600"

# ---- a paste to a slow device that never echoes
python3 - "$E2E_TMP/paste.txt" "$paste_kb" <<'EOF_TEXT'
import sys
lines, total, n = [], 0, 0
while total < int(sys.argv[2]) * 1024:
    lines.append("line %05d " % n + chr(97 + n % 26) * 139 + "\n")
    total += len(lines[-1])
    n += 1
open(sys.argv[1], "w").write("".join(lines))
EOF_TEXT
tr '\n' '\r' <"$E2E_TMP/paste.txt" >"$E2E_TMP/paste.expected"  # as a paste sends it
want=$(stat -c %s "$E2E_TMP/paste.expected")
python3 "$bench/clip_owner.py" "$E2E_TMP/paste.txt" "$E2E_TMP/clip.ready" &
E2E_PIDS+=("$!")
wait_until 10 test -e "$E2E_TMP/clip.ready" || fail "no clipboard owner"
PDEV="$E2E_TMP/paste"
mkdir -p "$PDEV"
python3 "$bench/slow_reader.py" "$PDEV" 96 0.1 quiet &
E2E_PIDS+=("$!")
wait_until 10 test -s "$PDEV/path" || fail "paste device did not start"
ppath=$(cat "$PDEV/path")
connect "$ppath:9600"
wait_until 5 caption_starts "$ppath:9600   " || fail "not online to the paste device"

touch "$PDEV/go"
paste_secs=$((want / 960 + 5))
all_ms=
all_taken() {
  if [ -z "$all_ms" ] && [ "$(cat "$PDEV/taken" 2>/dev/null || echo 0)" -ge "$want" ]; then
    all_ms=$(($(now_ms) - $1))
  fi
}
xdotool keydown alt keydown p keyup p keyup alt  # Alt+P as a user types it
ping_while "$paste_secs" "$E2E_TMP/ping.paste" all_taken
echo "paste of $want bytes to a 960 B/s device, $paste_secs s: $(cat "$E2E_TMP/ping.paste")"
echo "device read $(cat "$PDEV/taken" 2>/dev/null || echo 0) bytes${all_ms:+, all of them after $all_ms ms}${OFFLINE_MS:+; offline after $OFFLINE_MS ms}"
[ -z "$OFFLINE_MS" ] || fail "the paste closed the port"
cmp -s "$E2E_TMP/paste.expected" "$PDEV/received" || fail "the device did not get the pasted text"
ok "the slow device got the whole paste, port online"
xdotool keydown ctrl keydown space keyup space keyup ctrl  # Ctrl+Space: disconnect
wait_until 5 caption_starts "$offline_caption" || fail "still online to the paste device"

# ---- the slow reader
DEV="$E2E_TMP/slow"
mkdir -p "$DEV"
python3 "$bench/slow_reader.py" "$DEV" &
E2E_PIDS+=("$!")
wait_until 10 test -s "$DEV/path" || fail "slow device did not start"
path=$(cat "$DEV/path")
connect "$path:115200"
wait_until 5 caption_starts "$path:115200   " || fail "not online"

python3 "$bench/wm_ping.py" "$E2E_WID" 5 >"$E2E_TMP/ping.idle"
echo "connected, idle: $(cat "$E2E_TMP/ping.idle")"

touch "$DEV/go"
ping_while "$secs" "$E2E_TMP/ping.slow"
echo "slow reader, $secs s: $(cat "$E2E_TMP/ping.slow")"
echo "device read $(cat "$DEV/taken" 2>/dev/null || echo 0) bytes of answers"
[ -n "$OFFLINE_MS" ] || fail "still online after $secs s"
echo "offline after $OFFLINE_MS ms; device saw the hang-up after $(cat "$DEV/hangup" 2>/dev/null || echo '?') s"

wait_until 5 find_box "$path:115200" || fail "offline without a message box"
box_shot "$E2E_TMP/slow.png"
diff_pixels=$(compare -metric AE "$E2E_TMP/reference.png" "$E2E_TMP/slow.png" null: 2>&1) || true
[ "$diff_pixels" = 0 ] || fail "the box is not the write message's ($diff_pixels pixels differ)"
ok "offline with the write message"
dismiss "$path:115200"

e2e_close_window
e2e_wait_exit 15
