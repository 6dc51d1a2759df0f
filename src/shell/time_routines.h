#pragma once
// Elapsed time on the program's one time base (GetTickCount64, milliseconds of
// the monotonic clock) and its short English form for the information box.
// The stamps themselves (LastRxTime, LastTxTime, ...) live in common/types.h.
// TicksSince lives beside the clock, where the paste engine reaches it too.
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace vistrel {

// "0 ms", "1 second", "2m 05s", "1 day, 01h 01m 01s"...: the largest unit that
// is not zero decides the form; smaller units are truncated away. Callers pass
// durations that are not negative. Pure; allocates only the result.
std::string FormatDuration(int64_t Ms);

}  // namespace vistrel
