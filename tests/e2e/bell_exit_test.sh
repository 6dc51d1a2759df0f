#!/usr/bin/env bash
# Ending the program while the bell thread still has tones queued: sixteen
# bells (Ctrl+G echoed offline), then the window closed or SIGTERM as soon as
# the first tone reaches the sound device. The program ends with status 0
# every time, with bells still queued. ALSA's default device here writes the
# samples to a file at the pace of a real one.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/device_lib.sh"
prog=${1:?usage: bell_exit_test.sh PATH_TO_VISTREL}

raw="$E2E_TMP/tone.raw"
cat >"$E2E_TMP/asound.conf" <<EOF
pcm.!default { type file slave.pcm { type null } file "$raw" format "raw" }
EOF
export ALSA_CONFIG_PATH="$E2E_TMP/asound.conf"
tone_bytes=4896 # one bell tone: 102 ms at 48 kHz, one byte a sample

e2e_start_x
e2e_start_wm

# round HOW: one run of the program ended by HOW (close or sigterm).
round() {
  rm -f "$raw"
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
