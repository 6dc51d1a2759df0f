#pragma once
// The graphics command interpreter: the stage of the render pump after the
// escape-sequence interpreter. A command runs from DLE (0x10) up to and
// including the next CR: a command word and up to six numeric arguments, for
// example DLE "LINE 10,20,300,200" CR. Commands draw through the primitives of
// graphics/primitives.h and are taken out of the text stream; a command that
// cannot be carried out is handed on whole, to be shown as text.
//
// Window thread only; nothing here takes a lock.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/short_string.h"
#include "platform/controls.h"

namespace vistrel {

// Longest collected command, DLE and CR included. The byte after it abandons
// the command, so GraphicsBuf never holds more than GraphicsMaxLength + 1.
constexpr std::size_t GraphicsMaxLength = 250;

// Interpreter state. Only FilterGraphicsCommands changes it (tests may assign
// it); clearing the layer, the terminal reset and a font change leave it
// alone, so a half-collected command completes after them.
extern bool GraphicsActive;      // a command is being collected
extern ShortString GraphicsBuf;  // its bytes so far, DLE first; empty when idle
extern bool GraphicsSkipLF;      // a command just succeeded: LFs are swallowed

// The graphics layer's image (Image2), set by window creation. Every
// successful command shows it if hidden and asks it to repaint. While it is
// null the commands still draw on the bitmap.
extern TControl* GraphicsImage;

// The interpreter as start-up leaves it: nothing collected, no LF to swallow.
// The terminal reset does not call it.
void ResetGraphicsInterpreter();

// Passes one byte. Output becomes the byte itself when no command is being
// collected; empty while one is collected, when one succeeds and for each LF
// directly after a success; the whole collected text, DLE first, when one is
// abandoned (a CR arrived and the command is malformed, or the text grew past
// GraphicsMaxLength). While DiagMode is DiagCodes each ended command writes a
// "PASS: <DLE>" or "FAIL: <DLE>" line to standard output; a failing standard
// output is ignored. The size query "?" answers through SendReply
// (serial/comm_port.h). Never fails.
void FilterGraphicsCommands(ShortString& Output, uint8_t Ch);

// Converts one argument field: a decimal number ("." as the decimal point,
// optional sign, optional exponent) truncated toward zero, of which the low 32
// bits are the result (so 4294967297 gives 1 and 2147483648 gives
// -2147483648). Returns false, and leaves Value alone, for an empty field or
// any other text. Numbers beyond the range of double give 0, the low bits of
// any decimal number that large.
bool ConvertGraphicsArgument(std::string_view Field, int32_t& Value);

}  // namespace vistrel
