#!/usr/bin/env bash
# Ending the program while the bell thread still has tones queued: sixteen
# bells (Ctrl+G echoed offline), then the window closed or SIGTERM as soon as
# the first tone reaches the sound device. The program ends with status 0
# every time, with bells still queued.
#
# ALSA's default device here writes the samples into a FIFO (each tone opens
# it anew) whose reader takes the first byte and then nothing until the
# program has ended: the bell thread is held in the first tone, whatever the
# machine's pace, as by a sound device that does not take the samples. (A
# plain file would tell nothing: ALSA's null device takes samples as fast as
# they come, and each tone truncates the file.)
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/device_lib.sh"
prog=${1:?usage: bell_exit_test.sh PATH_TO_VISTREL}

fifo="$E2E_TMP/tone.fifo"
raw="$E2E_TMP/tone.raw"
cat >"$E2E_TMP/asound.conf" <<EOF
pcm.!default { type file slave.pcm { type null } file "$fifo" format "raw" }
EOF
export ALSA_CONFIG_PATH="$E2E_TMP/asound.conf"
tone_bytes=4896 # one bell tone: 102 ms at 48 kHz, one byte a sample

# The sound device: copies what it takes from the FIFO to $raw. The pipe is
# cut to one page (4 or 64 KiB), less than sixteen tones, so the writer
# waits with bells queued. SIGUSR1 lets it take the rest and end.
start_sound_device() {
  rm -f "$fifo" "$raw" "$E2E_TMP/sound.ready"
  mkfifo "$fifo"
  "$E2E_PYTHON" - "$fifo" "$raw" "$E2E_TMP/sound.ready" <<'EOF' &
import fcntl, os, signal, sys
fifo, raw, ready = sys.argv[1:]
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
# Opened for writing too, it never reads as ended between the tones.
fd = os.open(fifo, os.O_RDWR)
fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, 4096)
open(ready, "w").close()
with open(raw, "ab", buffering=0) as out:
    out.write(os.read(fd, 1))
    signal.sigwait({signal.SIGUSR1})
    os.set_blocking(fd, False)
    try:
        while data := os.read(fd, 65536):
            out.write(data)
    except BlockingIOError:
        pass
EOF
  SOUND_PID=$!
  E2E_PIDS+=("$SOUND_PID")
  wait_until 10 test -e "$E2E_TMP/sound.ready" || fail "the sound device did not start"
}

e2e_start_x
e2e_start_wm

# round HOW: one run of the program ended by HOW (close or sigterm).
round() {
  start_sound_device
  e2e_start_program "$prog"
  e2e_find_window
  activate_main
  local i
  for i in $(seq 16); do xdotool key ctrl+g; done
  wait_until 10 test -s "$raw" || fail "$1: no bell reached the sound device"
  case $1 in
    close) e2e_close_window ;;
    sigterm) kill -TERM "$E2E_PROG_PID" ;;
  esac
  e2e_wait_exit 15
  [ "$E2E_STATUS" = 0 ] || fail "$1: exit status $E2E_STATUS with bells queued"
  kill -USR1 "$SOUND_PID"
  wait "$SOUND_PID" || fail "$1: the sound device failed"
  local played
  played=$(stat -c %s "$raw")
  [ "$played" -lt $((16 * tone_bytes)) ] || fail "$1: all bells had played ($played bytes) before the end"
  ok "$1: ended with status 0 while bells were queued ($played bytes played)"
}

round close
round sigterm
round close
round sigterm
round close
