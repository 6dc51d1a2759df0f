#!/usr/bin/env bash
# Files that fight back, on the running program: the largest and smallest
# 32-bit font sizes in the settings file start the designed font and cell;
# LOG to file on a FIFO nobody reads says it cannot open the file instead of
# freezing the window; a log whose reader goes away ends logging, not the
# program (the toolkit's start-up already ignores SIGPIPE; the log must not
# count on it, which the unit tests show).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/device_lib.sh"
prog=${1:?usage: hostile_files_test.sh PATH_TO_VISTREL}

e2e_start_x
e2e_start_wm

# A sanitizer build reports to stderr and stops at the first fault.
no_faults() {
  ! grep -q -e 'runtime error' -e 'AddressSanitizer' -e 'Pango-CRITICAL' -e 'Pango-WARNING' "$E2E_TMP/program.err"
}

# ---- font sizes beyond every limit
cfg="$E2E_CONFIG/Vistrel.cfg"
for size in 2147483647 -2147483648; do
  printf 'v3\n\n0\nMonospace\n%s\n10\n19\n7\n0\n50\n' "$size" >"$cfg"
  start_restored "$prog"
  e2e_geometry
  [ "$E2E_W" = 804 ] || fail "font size $size: window $E2E_W wide, expected the designed 804"
  e2e_close_window
  e2e_wait_exit 15
  [ "$E2E_STATUS" = 0 ] || fail "font size $size: exit status $E2E_STATUS"
  no_faults || fail "font size $size: $(head -n 5 "$E2E_TMP/program.err")"
  mapfile -t lines <"$cfg"
  [ "${lines[4]}/${lines[5]}/${lines[6]}" = "12/10/19" ] ||
    fail "font size $size: saved font/cell ${lines[4]}/${lines[5]}/${lines[6]}, expected 12/10/19"
  ok "font size $size: designed font and cell, clean start and exit"
done

# ---- the log on FIFOs
start_restored "$prog"
wait_until 10 caption_starts 'Corvane (LINUX)' || fail "no offline caption"

# log_to PATH: popup, LOG to file, the save dialog's name replaced by PATH.
log_to() {
  popup_pick Down Down Return
  answer_box Save "$1"
}

fifo="$E2E_TMP/log.fifo"
mkfifo "$fifo"
log_to "$fifo"
wait_until 5 find_box offline || fail "LOG to a FIFO without a reader: no message (the window froze)"
dismiss offline
ok "LOG to a FIFO without a reader: the open fails at once with a message"

dev_start dev1
connect "$DEV_PATH"
wait_until 5 caption_starts "$DEV_PATH:" || fail "did not connect"
# The reader must hold the FIFO before the program opens it: that open does
# not wait, and without a reader it fails. Opened for reading and writing,
# the FIFO opens at once for the reader too, which the test waits for.
cat 0<>"$fifo" >"$E2E_TMP/log.out" &
reader=$!
E2E_PIDS+=("$reader")
reader_holds_fifo() { [ "/proc/$reader/fd/0" -ef "$fifo" ]; }
wait_until 5 reader_holds_fifo || fail "the log's reader did not open the FIFO"
log_to "$fifo"
dev_send 'first line\r\n'
wait_until 5 grep -q 'first line' "$E2E_TMP/log.out" || fail "the log did not reach its reader"
kill "$reader"
wait "$reader" 2>/dev/null || true
dev_send 'second line\r\n'
dev_send 'third line\r\n'
# The program goes on: it still answers the device's cursor-position request.
dev_send '\e[6n'
expect_sent '\e[' "cursor report after the reader went away"
kill -0 "$E2E_PROG_PID" 2>/dev/null && ! process_gone "$E2E_PROG_PID" ||
  fail "the program ended when the log's reader went away"
no_faults || fail "$(head -n 5 "$E2E_TMP/program.err")"
ok "a log whose reader goes away ends logging, not the program"
