/*
 * Turns mouse events on the text panel into input for the device. MouseMoveEvent and
 * MouseButtonEvent keep MouseCol and MouseRow on the cell under the pointer. MouseButtonEvent
 * passes that cell to MouseReport, encoded for the mode the device chose. MouseWheelEvent sends
 * wheel turns as cursor-key sequences from WheelSequence; both send through SendReply.
 */
#include "input/mouse.h"

#include <cmath>
#include <string>

#include "common/types.h"
#include "serial/comm_port.h"

namespace vistrel {

namespace {

constexpr int32_t ReleaseOffset = 3;  // button code 3: "released"
constexpr int32_t ByteOffset = 32;    // one-byte fields start at the space

// The report's parts in the order every encoding writes them.
ShortString Decimals(std::string_view Lead, int32_t A, int32_t B, int32_t C, char Final) {
  ShortString s(Lead);
  s += std::to_string(A);
  s += ';';
  s += std::to_string(B);
  s += ';';
  s += std::to_string(C);
  s += Final;
  return s;
}

ShortString Bytes(int32_t Button, int32_t Col, int32_t Row) {
  ShortString s("\x1b[M");
  // Each value becomes one byte; for example, Bytes(32, 1, 1) gives ESC [ M, a space, then '!' and
  // '!'.
  for (int32_t v : {Button, Col + ByteOffset, Row + ByteOffset}) s += static_cast<char>(v);
  return s;
}

int32_t Truncated(double v) {
  // std::trunc rounds toward zero, so -0.5 gives 0, not -1.
  return static_cast<int32_t>(std::trunc(v));
}

}  // namespace

int32_t MouseModifierValue(bool Shift, bool Alt, bool Ctrl) {
  return (Shift ? 4 : 0) + (Alt ? 8 : 0) + (Ctrl ? 16 : 0);
}

ShortString MouseReport(int32_t Mode, bool Press, int32_t Col, int32_t Row, int32_t B) {
  // X10 reports presses only and always as a plain left press.
  const int32_t button = Press ? B : B + ReleaseOffset;
  switch (Mode) {
    case MouseX10: return Press ? Bytes(ByteOffset, Col, Row) : ShortString();
    case MouseNormal: return Bytes(button + ByteOffset, Col, Row);
    case MouseX10 | MouseSgr: return Press ? Decimals("\x1b[<", 0, Col, Row, 'M') : ShortString();
    case MouseNormal | MouseSgr: return Decimals("\x1b[<", B, Col, Row, Press ? 'M' : 'm');
    case MouseX10 | MouseUrxvt:
      return Press ? Decimals("\x1b[", ByteOffset, Col, Row, 'M') : ShortString();
    case MouseNormal | MouseUrxvt: return Decimals("\x1b[", button + ByteOffset, Col, Row, 'M');
    default: return {};
  }
}

ShortString WheelSequence(int32_t WheelDelta, bool Shift) {
  if (WheelDelta == 0) return {};
  // A positive delta, the wheel turned away from the user, sends up, or left with Shift.
  if (Shift) return WheelDelta > 0 ? "\x1b[D" : "\x1b[C";
  return WheelDelta > 0 ? "\x1b[A" : "\x1b[B";
}

void MouseMoveEvent(int32_t X, int32_t Y, int32_t CellW, int32_t CellH) {
  if (CellW < 1 || CellH < 1) return;
  MouseCol = Truncated(static_cast<double>(X) / CellW + 1);
  MouseRow = Truncated(static_cast<double>(Y) / CellH + 1);
}

void MouseButtonEvent(int32_t Mode, bool Press, bool LeftButton, int32_t Modifiers, int32_t X,
                      int32_t Y, int32_t CellW, int32_t CellH) {
  if (!RepliesAllowed() || Mode <= 0 || !LeftButton || CellW < 1 || CellH < 1) return;
  // Truncating before adding 1 puts a release just left of the panel (the
  // button was held while the pointer left it) into column 1.
  MouseCol = Truncated(static_cast<double>(X) / CellW) + 1;
  MouseRow = Truncated(static_cast<double>(Y) / CellH) + 1;
  // A cell off the screen still updates MouseCol and MouseRow but sends no report.
  if (MouseCol < 1 || MouseCol > ScreenCols || MouseRow < 1 || MouseRow > ScreenRows) return;
  const ShortString report = MouseReport(Mode, Press, MouseCol, MouseRow, Modifiers);
  SendReply(report);
}

void MouseWheelEvent(int32_t WheelDelta, bool Shift, bool CopyViewShown, bool& Handled) {
  if (CopyViewShown) return;
  const ShortString seq = WheelSequence(WheelDelta, Shift);
  SendReply(seq);
  // Handled is set even when WheelDelta is 0 and the sequence is empty.
  Handled = true;
}

}  // namespace vistrel
