#pragma once
// What the 15 ms tick shows around the text: the cursor block's colour and
// blink, the window caption and application title, and the status fields
// Label1..Label8. Everything here computes texts and colours from the
// program's state; the tick applies them to the window and rewrites a field
// only when its text changed, since it runs about 67 times a second.
// Window thread only.
#include <cstdint>
#include <string>

#include "common/types.h"

namespace vistrel {

// Blink phase seen by the current tick, and the phase last acted on.
extern bool BlinkOn;
extern bool PrevBlinkOn;
// CommPort.State seen by the previous tick; -1 makes the first tick act.
extern int32_t PrevPortState;

extern const char* const ProgramTitle;  // "Corvane (LINUX)"
extern const char* const BuildLabel;
extern const char* const OfflineTitle;  // application title while offline

// Red for lower case, lime for upper case. Caps Lock counts as on while it is
// toggled on or held down.
TColor CursorBlockColor(bool ShiftDown, bool CapsLockOn);

// On during the first 500 ms of every second of the tick counter.
bool BlinkPhase(uint64_t Tick);

// The blink step: when the phase at Tick differs from PrevBlinkOn, sets
// Visible to what the cursor label must show, clears the cursor-moved flag
// CursorMoved, records the phase and returns true. Between phase changes it
// returns false and changes nothing.
bool BlinkStep(uint64_t Tick, int32_t& CursorMoved, bool CursorMayShow, bool& Visible);

std::string OfflineCaption();
std::string OnlineCaption(const std::string& PortName, int32_t Baud);
std::string OnlineTitle(const std::string& PortName, int32_t Baud);

// The caption step: only when CommPort.State differs from PrevPortState, sets
// Caption and Title for the new state and returns true; going offline also
// forgets CommPort.ConnectedPortName and ConnectedBaud. A state other than
// online or offline changes nothing but is remembered.
bool CaptionStep(std::string& Caption, std::string& Title);

// Label1: "1B  row=03  col=81  key=0D"; key 0xFF shows as a backslash and n.
std::string CursorStatusText(uint8_t LastRx, int32_t Row, int32_t Col, uint8_t Key);

// Label2 and Label3: "01.2s" below a minute, "02:05" below an hour, " >1h ".
std::string ElapsedText(int64_t Ms);

// What an idle tick may sleep through. Milliseconds until BlinkPhase changes
// after Tick; until ElapsedText changes after Ms, -1 when it never does.
int64_t MsUntilBlinkChange(uint64_t Tick);
int64_t MsUntilElapsedTextChange(int64_t Ms);

// Label4: ring use in percent, 0..99.
int32_t RxUsePercent(uint32_t Used);
std::string RxUseText(int32_t Percent);
TColor RxUseColor(int32_t Percent);
// Switches glyph drawing off from 99 % and on again below 95 %, so that a
// backlog drains quickly and the switch does not flutter around one level.
void UpdateSkipTextDraw(int32_t Percent);

// Label7: characters of the paste still to send, "[000990]", and its colour:
// lime once more than 500 ms have passed since the last escape sequence.
std::string PasteLeftText(int32_t Len, int32_t Pos);
TColor PasteLeftColor(int64_t SinceLastEsc);

// Label8: the text cell under the pointer, "(07,12)".
std::string MouseCellText(int32_t Col, int32_t Row);

// Where the cursor block stands, in the pixels of the panel holding the
// layers; a pending wrap (column 81) shows in column 80.
int32_t CursorBlockLeft(int32_t Col, int32_t CellWidth);
int32_t CursorBlockTop(int32_t Row, int32_t CellHeight);

// Counts the bell-volume overlay's time down by one tick interval; true when
// it has just run out and the overlay must hide.
bool BellOverlayStep(int32_t& Tag, int32_t IntervalMs);

}  // namespace vistrel
