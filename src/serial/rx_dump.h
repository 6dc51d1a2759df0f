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

// Writes Text to standard output, without stdio buffering, as far as
// standard output has room for it now: when it is closed, full (a reader that
// stopped reading, a stopped terminal), broken or failing, the rest is
// dropped. Does not wait for room, raises no SIGPIPE, reports nothing. Meant
// for every diagnostic line of the program. Window thread only.
void WriteDiagnosticText(std::string_view Text);

// Writes the dump of one read (any length, any byte values) to standard
// output through WriteDiagnosticText, reading the time of day once.
void DumpRxData(std::string_view Bytes);

}  // namespace vistrel
