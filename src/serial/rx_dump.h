#pragma once
// The received-data dump: while DiagMode is DiagRxData every successful read
// of the serial port is written to standard output as a header line with the
// local time of day and the byte count, a line with the bytes in readable form
// and an empty line. Window thread only.
#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel {

struct TTimeOfDay {
  int32_t Hour = 0;  // 0..23
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t Millisecond = 0;
};

// The local wall-clock time of day.
TTimeOfDay LocalTimeOfDay();

// Where DumpRxData takes the time of day from; LocalTimeOfDay unless a test
// put its own clock here (and restores it after).
extern TTimeOfDay (*TimeOfDaySource)();

// Appends the three lines of one read, exactly as they are written, to Out.
void FormatRxDump(std::string_view Bytes, const TTimeOfDay& Time, std::string& Out);

// Writes the dump of one read (any length, any byte values) to standard
// output, reading the time of day once. Never blocks reception and never
// fails: when standard output is closed, broken, full or failing, the dump is
// dropped. A broken pipe raises no SIGPIPE.
void DumpRxData(std::string_view Bytes);

}  // namespace vistrel
