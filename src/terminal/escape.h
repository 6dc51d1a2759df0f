#pragma once
// The escape-sequence interpreter: the first stage of the render pump. It
// takes the received bytes one at a time, collects ESC sequences (7-bit only:
// ESC is the one byte that opens a sequence), carries out those it knows and
// hands the text of those it abandons on to the later stages, to be shown.
// Window thread only; nothing here takes a lock.
#include <cstdint>
#include <string_view>

#include "common/short_string.h"
#include "common/types.h"

namespace vistrel {

// Longest sequence that may still complete: ESC, "[", 247 parameter bytes and
// the final byte. A sequence that grows past it is abandoned.
constexpr std::size_t EscMaxLength = 250;

// What ESC 7 saved for ESC 8. Col and Row are -1 while nothing is saved, so
// each save allows exactly one restore.
struct TSavedCursor {
  int32_t Col = -1;  // 1..81 while saved (81 = wrap pending)
  int32_t Row = -1;  // 1..24 while saved
  TTextAttributes Attr{-1, -1, 0, false, false};
};

// Interpreter state. Only this interpreter changes it (tests may assign it);
// the terminal reset leaves it alone, so a sequence half collected before a
// reset completes after it.
extern bool EscActive;            // a sequence is being collected
extern ShortString EscBuf;        // its bytes so far, ESC first; empty when idle
extern TSavedCursor SavedCursor;  // ESC 7 / ESC 8

// The interpreter as start-up leaves it: nothing collected, nothing saved by
// ESC 7. The terminal reset does not call it.
void ResetEscapeInterpreter();

// Passes one received byte. Returns the byte itself when no sequence is being
// collected, nothing while one is collected or when it completes, and the whole
// collected text (ESC first) when it is abandoned; the caller hands the
// returned bytes, in order, to the next stage. Completed sequences change the
// screen state and stamp LastEscTime. Never fails.
ShortString FilterEscapes(uint8_t Ch);

// Ends the sequence in collection as completed: writes the PASS line while
// DiagMode is DiagCodes, empties EscBuf, clears EscActive and stamps
// LastEscTime. A failing standard output is ignored.
void EscPass();

// Ends the sequence in collection as abandoned: writes the FAIL line while
// DiagMode is DiagCodes, sets Output to the collected text, empties EscBuf and
// clears EscActive. LastEscTime is left alone.
void EscFail(ShortString& Output);

// Parameter parsers over the text between "[" and the final byte (digits,
// ";" and "?"). Fields are the pieces between semicolons, counted from 1.
//
// The whole text as one decimal number (leading zeros allowed) of at most
// 2147483647: sets N and returns true; an empty text gives N = 0 and true;
// anything else gives N = 0 and false.
bool ParseSingleParam(std::string_view Params, int32_t& N);
// The value of field Index (below 2 means the first); 0 for a field that is
// missing, empty, holds a "?" or exceeds 2147483647.
int32_t GetParam(std::string_view Params, int32_t Index);
// The number of fields; 0 for an empty text, -1 when a byte other than a digit
// or ";" occurs.
int32_t CountParams(std::string_view Params);

}  // namespace vistrel
