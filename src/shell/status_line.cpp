/*
 * Computes the texts and colours the window tick shows, and decides through remembered previous
 * values when the tick must act. BlinkStep and CaptionStep compare the current blink phase or port
 * state with PrevBlinkOn and PrevPortState and report a change once per transition, so the cursor
 * label and caption are touched only then. The field formatters build fixed-width text with two
 * local helpers that append digits directly. MsUntilBlinkChange and MsUntilElapsedTextChange tell
 * an idle tick how long the shown texts stay the same.
 */
#include "shell/status_line.h"

#include <algorithm>
#include <charconv>

#include "terminal/screen.h"

namespace vistrel {

namespace {
constexpr TColor Lime = 0x0000FF00;
constexpr TColor Aqua = 0x00FFFF00;
constexpr TColor Yellow = 0x0000FFFF;
constexpr TColor Silver = 0x00C0C0C0;

// The tick formats these fields 67 times a second, where printf's parsing of
// its format was a visible part of what an idle terminal costs.

// What "%.<Digits>d" gives.
void AppendDecimal(std::string& S, int64_t V, int Digits) {
  char buf[24];
  // Negating in unsigned keeps the most negative value representable; the sign is written before
  // the zero padding, so V = -7 with two digits gives "-07".
  const uint64_t magnitude = V < 0 ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
  char* end = std::to_chars(buf, buf + sizeof buf, magnitude).ptr;
  if (V < 0) S += '-';
  // Pads only up to Digits digits and never cuts a longer number: 123 with two digits stays "123".
  for (auto n = end - buf; n < Digits; ++n) S += '0';
  S.append(buf, static_cast<size_t>(end - buf));
}

// What "%.2X" gives for a byte.
void AppendHexByte(std::string& S, uint8_t V) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  S += kDigits[V >> 4];
  S += kDigits[V & 0xF];
}
}  // namespace

bool BlinkOn = false;
bool PrevBlinkOn = false;
int32_t PrevPortState = -1;

const char* const ProgramTitle = "Corvane (LINUX)";
const char* const BuildLabel = "Vistrel 1.0, built " __DATE__;
const char* const OfflineTitle = "offline";

TColor CursorBlockColor(bool ShiftDown, bool CapsLockOn) {
  // Lower case when Shift and Caps Lock agree (both off, or Shift undoing Caps Lock), giving red;
  // exactly one of them gives lime.
  const bool lower = ShiftDown != !CapsLockOn;
  return lower ? clRed : Lime;
}

bool BlinkPhase(uint64_t Tick) {
  return Tick % 1000 < 500;
}

bool BlinkStep(uint64_t Tick, int32_t& CursorMoved, bool CursorMayShow, bool& Visible) {
  BlinkOn = BlinkPhase(Tick);
  if (BlinkOn == PrevBlinkOn) return false;
  // A cursor that moved since the last change stays on through the off half,
  // so a cursor following streaming text does not flicker.
  Visible = (BlinkOn || CursorMoved == 1) && CursorMayShow;
  // A move counts for one phase change only, so a cursor that then stays still goes dark at the
  // next off phase.
  CursorMoved = 0;
  PrevBlinkOn = BlinkOn;
  return true;
}

std::string OfflineCaption() {
  return std::string(ProgramTitle) + "   " + BuildLabel;
}

std::string OnlineTitle(const std::string& PortName, int32_t Baud) {
  return PortName + ":" + std::to_string(Baud);
}

std::string OnlineCaption(const std::string& PortName, int32_t Baud) {
  return OnlineTitle(PortName, Baud) + "   " + OfflineCaption();
}

bool CaptionStep(std::string& Caption, std::string& Title) {
  if (CommPort.State == PrevPortState) return false;
  // Recorded before the branches, so an unknown state is acted on once and not re-examined on
  // every tick.
  PrevPortState = CommPort.State;
  if (CommPort.State == PortOffline) {
    Caption = OfflineCaption();
    Title = OfflineTitle;
    CommPort.ConnectedPortName.clear();
    CommPort.ConnectedBaud = 0;
    return true;
  }
  if (CommPort.State == PortOnline) {
    Caption = OnlineCaption(CommPort.ConnectedPortName, CommPort.ConnectedBaud);
    Title = OnlineTitle(CommPort.ConnectedPortName, CommPort.ConnectedBaud);
    return true;
  }
  return false;
}

std::string CursorStatusText(uint8_t LastRx, int32_t Row, int32_t Col, uint8_t Key) {
  std::string s;
  s.reserve(32);
  AppendHexByte(s, LastRx);
  s += "  row=";
  AppendDecimal(s, Row, 2);
  s += "  col=";
  AppendDecimal(s, Col, 2);
  s += "  key=";
  // Alt+Enter sends CR LF; the status line names it by the escape users know.
  if (Key == 0xFF)
    s += "\\n";
  else
    AppendHexByte(s, Key);
  return s;
}

std::string ElapsedText(int64_t Ms) {
  std::string s;
  if (Ms < 60'000) {
    AppendDecimal(s, Ms, 5);
    // Five digits of milliseconds, e.g. 1234 gives "01234", whose first three are seconds and
    // tenths: "01.2s"; hundredths and below are dropped.
    return {s[0], s[1], '.', s[2], 's'};
  }
  if (Ms < 3'600'000) {
    AppendDecimal(s, Ms / 60'000, 2);
    AppendDecimal(s, Ms % 60'000, 5);
    // Ms = 125000 appends "02" and then "05000", so s is "0205000" and the first two digits of the
    // remainder are the seconds: "02:05".
    return {s[0], s[1], ':', s[2], s[3]};
  }
  return " >1h ";
}

int64_t MsUntilBlinkChange(uint64_t Tick) {
  // The phase flips at every multiple of 500: Tick 1234 gives 266, and Tick 1500 gives a full 500.
  return static_cast<int64_t>(500 - Tick % 500);
}

int64_t MsUntilElapsedTextChange(int64_t Ms) {
  if (Ms < 0) return 1;  // a stamp in the future: no regular steps to count on
  // Below a minute the tenths change every 100 ms (Ms 1234 gives 66). Below an hour the seconds
  // change every 1000 ms. Beyond that, " >1h " never changes.
  if (Ms < 60'000) return 100 - Ms % 100;
  if (Ms < 3'600'000) return 1000 - Ms % 1000;
  return -1;
}

int32_t RxUsePercent(uint32_t Used) {
  // The product is taken in 64 bits so that Used * 100 cannot overflow. A full buffer's 100 is
  // capped to 99 so the text stays two digits.
  const auto p = static_cast<int32_t>(static_cast<uint64_t>(Used) * 100 / RxBufferSize);
  return std::min(p, 99);
}

std::string RxUseText(int32_t Percent) {
  std::string s;
  AppendDecimal(s, Percent, 2);
  return s + '%';
}

TColor RxUseColor(int32_t Percent) {
  if (Percent < 10) return Silver;
  if (Percent < 40) return Aqua;
  if (Percent < 70) return Yellow;
  return clRed;
}

void UpdateSkipTextDraw(int32_t Percent) {
  // From 95 to 98 neither test fires, so SkipTextDraw keeps whatever it was.
  if (Percent >= 99) SkipTextDraw = true;
  if (Percent < 95) SkipTextDraw = false;
}

std::string PasteLeftText(int32_t Len, int32_t Pos) {
  // Len 1000 with Pos 11 gives 990, "[000990]". The clamp turns a position past the end into 0 and
  // keeps the count to six digits.
  const int64_t n = std::clamp<int64_t>(int64_t{Len} - Pos + 1, 0, 999'999);
  std::string s = "[";
  AppendDecimal(s, n, 6);
  return s + ']';
}

TColor PasteLeftColor(int64_t SinceLastEsc) {
  return SinceLastEsc > 500 ? Lime : Aqua;
}

std::string MouseCellText(int32_t Col, int32_t Row) {
  std::string s = "(";
  AppendDecimal(s, std::clamp(Col, 1, ScreenCols), 2);
  s += ',';
  AppendDecimal(s, std::clamp(Row, 1, ScreenRows), 2);
  return s + ')';
}

int32_t CursorBlockLeft(int32_t Col, int32_t CellWidth) {
  // Col 5 with CellWidth 9 gives 36; column 1 always gives 0.
  return (std::clamp(Col, 1, ScreenCols) - 1) * CellWidth;
}

int32_t CursorBlockTop(int32_t Row, int32_t CellHeight) {
  return (std::clamp(Row, 1, ScreenRows) - 1) * CellHeight;
}

bool BellOverlayStep(int32_t& Tag, int32_t IntervalMs) {
  if (Tag == 0) return false;
  // Subtracts at most Tag, so Tag stops at zero. Tag 20 with interval 15 goes to 5 (false), then
  // to 0 (true). Later calls return false at once.
  Tag -= std::min(Tag, IntervalMs);
  return Tag == 0;
}

}  // namespace vistrel
