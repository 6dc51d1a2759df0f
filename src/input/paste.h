#pragma once
// The paste engine: a block of text sent to the device as if typed, paced so
// that a device which echoes every line keeps up. The paste itself is the
// shared PasteBuffer (common/types.h); a paste runs exactly while its Pos is
// not 0, which everyone else asks through PasteRunning (common/types.h).
// Window thread only: nothing here is locked.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/types.h"

namespace vistrel {

// Clock state beside PasteBuffer and PasteCRsPending (common/types.h).
extern uint8_t PasteSkipTicks;  // ticks still to skip after a CR sent alone
extern uint8_t PasteLastChar;   // the last character the clock took

// Intervals of the paste clock (Timer3) in milliseconds.
constexpr int32_t PasteIdleInterval = 300;
constexpr int32_t PasteRunInterval = 15;

// A file larger than this is not pasted: at the line's top speed it would
// take hours to send, and reading it would stall the window.
constexpr int64_t PasteFileLimit = 16 * 1024 * 1024;

// Turns raw text (clipboard bytes or a file's text) into what a paste sends:
// bit 7 cleared, CR followed by any LFs becomes one CR, other LFs become CR,
// only TAB, CR, SUB and 0x20..0x7F kept, spaces before each CR and at the end
// dropped. Pure; any input, any thread.
std::string NormalisePasteText(std::string_view Raw);

// The text of a file read as lines: every CR LF pair, lone CR and lone LF
// ends a line, and every line, the last one included, is followed by LF. An
// empty input gives an empty text. Pure.
std::string FileLinesText(std::string_view Bytes);

// Reads the regular file Path for pasting and gives its lines as
// FileLinesText does. False, with Text empty, when the file cannot be opened
// or read, is not a regular file (a FIFO or device would block the window) or
// is larger than PasteFileLimit. Anything but a regular file is refused before
// it is opened: opening a serial device node alone raises DTR and resets many
// boards. Changes nothing else and shows no message.
bool LoadPasteFile(const std::string& Path, std::string& Text);

// Starts a paste of Raw after normalising it: PasteBuffer.Text, Len and Pos
// (1) are set when a paste is not already running and the text neither
// normalises to nothing nor outgrows what Len can count; otherwise nothing
// changes. The clock takes the paste
// up at its next tick. True when a paste was started.
bool StartPaste(std::string_view Raw);

// Stops a paste at once: Pos and Len 0, Text emptied. The duration, the
// pending CR count, the ticks to skip and the clock interval are left alone.
void CancelPaste();

// One tick of the paste clock (Timer3's OnTimer). Interval is the timer's
// interval in milliseconds; the tick may change it (PasteRunInterval while a
// paste runs, PasteIdleInterval once idle). Sends through WriteCommPortNow,
// so it never waits inside a write: a tick that finds the device's output
// queue full (CommOutputFull) sends nothing, and a chunk the queue takes only
// in part moves Pos past what it took. One character per tick for the first
// 1000 ms of a paste and for 1000 ms after every escape sequence the device
// completes (LastEscTime), otherwise chunks that end at the first TAB, CR or
// SUB and hold at most 160 characters (40 above 120000 baud); a chunk whose CR
// went out waits for the echoed LF (PasteCRsPending) or 180 ms without
// received data. A paste found offline is discarded. Ending or discarding a
// paste records LastPasteDuration.
void PasteClockTick(int32_t& Interval);

}  // namespace vistrel
