#!/usr/bin/env bash
# Whole-program throughput: the real program under Xvfb, connected through
# the CONNECT box to a pty device (live_stream.py) that streams a program
# listing mixed with colours, cursor moves and erases.
#
# Usage: bench/live_bench.sh path/to/vistrel [MIB]
#
# Reports the program's CPU use idle and connected, then for a stream paced
# at the fastest line rate (460800 baud: 46,080 bytes a second) and for one
# written as fast as the program drains the port: bytes a second shown,
# bytes dropped by the receive ring, and CPU use.
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$(dirname "$0")/../tests/e2e/device_lib.sh"
prog=${1:?usage: live_bench.sh PATH_TO_VISTREL [MIB]}
mib=${2:-4}
bytes=$((mib * 1024 * 1024))
line_rate=46080
paced=$((line_rate * 30))  # half a minute at the line rate

# The process's CPU time in clock ticks, threads that have ended included.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$E2E_PROG_PID/stat"; }
hz=$(getconf CLK_TCK)
percent() { awk -v t="$1" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

e2e_start_x
e2e_start_wm
DEV="$E2E_TMP/stream"
mkdir -p "$DEV"
python3 "$(dirname "$0")/live_stream.py" "$DEV" "$paced@$line_rate" "$bytes@0" &
E2E_PIDS+=("$!")
wait_until 10 test -s "$DEV/path" || fail "stream device did not start"
path=$(cat "$DEV/path")

start_restored "$prog"
connect "$path:460800"
wait_until 5 caption_starts "$path:460800   " || fail "not online"

# Idle twice: right after connecting, while the time since the last receive
# and send counts tenths of a second (two fields change ten times a second
# each), and once both count whole seconds.
idle_s=20
t0=$(cpu_ticks)
sleep "$idle_s"
echo "idle, connected, first 20 s: CPU $(percent $(($(cpu_ticks) - t0)) $idle_s)% of one core"
sleep 42
t0=$(cpu_ticks)
sleep "$idle_s"
echo "idle, connected, after a minute: CPU $(percent $(($(cpu_ticks) - t0)) $idle_s)% of one core"

# The CPU share is taken over the time the stream took until its last answer
# (the program is idle while the device waits for answers that never come).
for n in 0 1; do
  t0=$(cpu_ticks)
  touch "$DEV/go.$n"
  wait_until 900 test -e "$DEV/done.$n" || fail "stream $n did not finish"
  secs=$(cat "$DEV/done.$n")
  echo "  CPU $(percent $(($(cpu_ticks) - t0)) "$secs")% of one core over $secs s"
done
touch "$DEV/end"
