#!/usr/bin/env bash
# Idle CPU side by side with gtkterm: both programs connected to a pty device
# of their own at 460800 baud and left alone, each focused and unfocused, all
# measured over the same windows of time so that the machine's load falls on
# them alike.
#
# Usage: bench/idle_bench.sh path/to/vistrel [RUNS]
#
# Two X servers (Xvfb, openbox) alike: on the first Vistrel has the focus and
# gtkterm stands beside it without; on the second the other way round. Each
# program's own CPU time (the time its threads ran, from /proc, in
# nanoseconds) is taken over the first 20 s after connecting and over 20 s after a minute.
# Without gtkterm installed only Vistrel is measured.
#
# gtkterm does not keep a pty open by itself: it looks the port up in udev,
# which does not know ptys, and gives up when the modem-line ioctls fail.
# pty_modem_shim.c, loaded into it with LD_PRELOAD, answers both.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prog=${1:?usage: idle_bench.sh PATH_TO_VISTREL [RUNS]}
runs=${2:-1}
if [ "$runs" -gt 1 ]; then
  for r in $(seq "$runs"); do
    echo "== run $r of $runs"
    bash "$0" "$prog" 1
  done
  exit 0
fi

E2E_SCREEN=2048x1024x24
source "$here/../tests/e2e/lib.sh"
source "$here/../tests/e2e/device_lib.sh"

# Over the process's threads: the nanoseconds they have run (schedstat
# counts finer than the clock ticks of stat, which are 10 ms), then the times
# they were put on a CPU (each a wake-up).
sched_sums() { cat /proc/"$1"/task/*/schedstat | awk '{ t += $1; n += $3 } END { printf "%d %d", t, n }'; }
percent() { awk -v t="$1" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / 1e9 / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

gtkterm=$(command -v gtkterm || true)
shim="$E2E_TMP/pty_modem_shim.so"
if [ -n "$gtkterm" ]; then
  # shellcheck disable=SC2046
  cc -O2 -Wall -Wextra -shared -fPIC -o "$shim" "$here/pty_modem_shim.c" \
    $(pkg-config --cflags --libs gobject-2.0) -ldl || fail "the shim did not build"
fi

# Per X server n (1 and 2): DISP, VPID, VWID, VDEV (Vistrel's device path),
# GPID, GWID, GDEV.
declare -A DISP VPID VWID VDEV GPID GWID GDEV

start_vistrel() {
  local n=$1
  export DISPLAY=${DISP[$n]}
  E2E_CONFIG="$E2E_TMP/vistrel$n"
  mkdir -p "$E2E_CONFIG"
  e2e_start_program "$prog"
  e2e_find_window
  VPID[$n]=$E2E_PROG_PID
  VWID[$n]=$E2E_WID
  xdotool windowmove "$E2E_WID" 0 0
}

connect_vistrel() {
  local n=$1
  export DISPLAY=${DISP[$n]}
  E2E_PROG_PID=${VPID[$n]}
  E2E_WID=${VWID[$n]}
  activate_main
  wait_until 10 window_state_is Normal || fail "window was not restored"
  connect "${VDEV[$n]}:460800"
  wait_until 5 caption_starts "${VDEV[$n]}:460800   " || fail "Vistrel is not online"
}

gtkterm_window() {
  local id
  for id in $(xdotool search --pid "$1" --name '^GTKTerm' 2>/dev/null); do
    xprop -id "$id" WM_STATE 2>/dev/null | grep -q 'window state' || continue
    echo "$id"
    return 0
  done
  return 1
}
gtkterm_has_port() { ls -l "/proc/$1/fd" 2>/dev/null | grep -q -- "-> $2\$"; }

start_gtkterm() {
  local n=$1 home="$E2E_TMP/gtkterm$n"
  export DISPLAY=${DISP[$n]}
  # With a configuration of its own it starts without asking anything.
  mkdir -p "$home/.config"
  printf '[default]\nport\t= %s\nspeed\t= 460800\nbits\t= 8\nstopbits\t= 1\nparity\t= none\nflow\t= none\n' \
    "${GDEV[$n]}" >"$home/.config/.gtktermrc"
  HOME="$home" LD_PRELOAD="$shim" "$gtkterm" -p "${GDEV[$n]}" -s 460800 \
    >"$E2E_TMP/gtkterm$n.out" 2>&1 &
  GPID[$n]=$!
  E2E_PIDS+=("$!")
  wait_until 20 gtkterm_window "${GPID[$n]}" || fail "gtkterm's window did not appear"
  GWID[$n]=$(gtkterm_window "${GPID[$n]}")
  wait_until 10 gtkterm_has_port "${GPID[$n]}" "${GDEV[$n]}" || fail "gtkterm did not open its pty"
  xdotool windowmove "${GWID[$n]}" 1024 0
}

focus() {
  export DISPLAY=${DISP[$1]}
  xdotool windowactivate --sync "$2" >/dev/null 2>&1 || true
  wait_until 10 has_focus "$2" || fail "window $2 did not get the focus"
}
has_focus() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
check_focus() {
  DISPLAY=${DISP[$1]} has_focus "$2" || echo "warning: window $2 lost the focus during the window" >&2
}

for n in 1 2; do
  e2e_start_x
  e2e_start_wm
  DISP[$n]=$DISPLAY
  dev_start "vdev$n"
  VDEV[$n]=$DEV_PATH
  dev_start "gdev$n"
  GDEV[$n]=$DEV_PATH
  start_vistrel "$n"
done
for n in 1 2; do connect_vistrel "$n"; done
if [ -n "$gtkterm" ]; then
  for n in 1 2; do start_gtkterm "$n"; done
  focus 2 "${GWID[2]}"
fi
focus 1 "${VWID[1]}"

# pid:label of everything measured; on server 1 Vistrel is focused.
measured=("${VPID[1]}:vistrel_focused" "${VPID[2]}:vistrel_unfocused")
if [ -n "$gtkterm" ]; then measured+=("${GPID[2]}:gtkterm_focused" "${GPID[1]}:gtkterm_unfocused"); fi
echo "measuring (pid:what): ${measured[*]}" >&2

declare -A CPU WAKES
measure() {
  local phase=$1 secs=20 m
  local t n
  declare -A t0 n0
  for m in "${measured[@]}"; do
    read -r t0[$m] n0[$m] <<<"$(sched_sums "${m%%:*}")"
  done
  sleep "$secs"
  for m in "${measured[@]}"; do
    read -r t n <<<"$(sched_sums "${m%%:*}")"
    CPU[$phase:${m#*:}]=$(percent $((t - t0[$m])) "$secs")
    WAKES[$phase:${m#*:}]=$(((n - n0[$m]) / secs))
  done
  check_focus 1 "${VWID[1]}"
  if [ -n "$gtkterm" ]; then check_focus 2 "${GWID[2]}"; fi
}

measure first
sleep 42
measure minute

echo "idle and connected, CPU in % of one core over 20 s (ratio: Vistrel / gtkterm),"
echo "and the times a second the program's threads woke"
printf '%-16s %-10s %8s %8s %6s %8s %8s\n' window focus Vistrel gtkterm ratio "V wakes" "g wakes"
for phase in first minute; do
  for f in focused unfocused; do
    v=${CPU[$phase:vistrel_$f]}
    g=${CPU[$phase:gtkterm_$f]:--}
    label=$([ "$phase" = first ] && echo "first 20 s" || echo "after a minute")
    printf '%-16s %-10s %8s %8s %6s %8s %8s\n' "$label" "$f" "$v" "$g" "$(ratio "$v" "${g/-/0}")" \
      "${WAKES[$phase:vistrel_$f]}" "${WAKES[$phase:gtkterm_$f]:--}"
  done
done
