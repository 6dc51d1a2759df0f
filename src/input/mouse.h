#pragma once
// The mouse as input for the device: the text cell under the pointer,
// left-button reports in the encoding the device chose (MouseMode), and the
// wheel as cursor-key sequences. Window thread only: nothing here is locked.
#include <cstdint>

#include "common/short_string.h"
#include "common/types.h"

namespace vistrel {

// The handlers below are the only writers of MouseCol and MouseRow
// (common/types.h), the text cell under the pointer as last computed.

// The modifier value b of a report: 4 for Shift, 8 for Alt, 16 for Ctrl.
int32_t MouseModifierValue(bool Shift, bool Alt, bool Ctrl);

// The report for a left-button press (Press) or release in cell (Col, Row)
// with modifier value B, encoded as Mode asks. Empty for the modes that do not
// report (0, an encoding without a protocol, any unknown value) and for the
// release under the X10 protocol, which reports presses only. Pure.
ShortString MouseReport(int32_t Mode, bool Press, int32_t Col, int32_t Row, int32_t B);

// The cursor-key sequence of one wheel event: up/down, or left/right with
// Shift; empty when WheelDelta is 0. Pure.
ShortString WheelSequence(int32_t WheelDelta, bool Shift);

// Pointer moved to panel pixel (X, Y) with cells of CellW x CellH pixels:
// MouseCol and MouseRow become the cell, by X / CellW + 1 truncated toward
// zero, so a pointer just left of the panel gives column 0. Changes nothing
// for a cell size below 1.
void MouseMoveEvent(int32_t X, int32_t Y, int32_t CellW, int32_t CellH);

// A button pressed (Press) or released at panel pixel (X, Y). Acts only for
// the left button while the port is online, Mode is above 0 and no paste
// runs: then MouseCol and MouseRow become the cell by trunc(X / CellW) + 1
// (a release up to one cell left of the panel counts as column 1), and when
// that cell lies on the screen the report for Mode goes out in one
// WriteCommPort call, whose failure is the port's to report. Modifiers is the
// value of MouseModifierValue.
void MouseButtonEvent(int32_t Mode, bool Press, bool LeftButton, int32_t Modifiers, int32_t X,
                      int32_t Y, int32_t CellW, int32_t CellH);

// One wheel event. While the copy view is shown nothing happens and Handled is
// left alone; otherwise the sequence goes out while the port is online and no
// paste runs, and Handled becomes true whether or not anything was sent.
void MouseWheelEvent(int32_t WheelDelta, bool Shift, bool CopyViewShown, bool& Handled);

}  // namespace vistrel
