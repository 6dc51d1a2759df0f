#pragma once
// Elapsed time on the program's one time base (GetTickCount64, milliseconds of
// the monotonic clock) and its short English form for the information box.
// The stamps themselves (LastRxTime, LastTxTime, ...) live in common/types.h.
#include <cstdint>
#include <string>

namespace vistrel {

// Milliseconds from the stamp T to now: one clock reading, no clamping. A
// stamp later than now gives a negative value; the subtraction wraps modulo
// 2^64 and never traps. Any thread (the clock is), used on the window thread.
int64_t TicksSince(uint64_t T);

// "0 ms", "1 second", "2m 05s", "1 day, 01h 01m 01s"...: the largest unit that
// is not zero decides the form; smaller units are truncated away. Callers pass
// durations that are not negative. Pure; allocates only the result.
std::string FormatDuration(int64_t Ms);

}  // namespace vistrel
