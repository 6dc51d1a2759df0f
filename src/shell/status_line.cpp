#include "shell/status_line.h"

#include <algorithm>
#include <cstdio>

#include "terminal/screen.h"

namespace vistrel {

namespace {
constexpr TColor Lime = 0x0000FF00;
constexpr TColor Aqua = 0x00FFFF00;
constexpr TColor Yellow = 0x0000FFFF;
constexpr TColor Silver = 0x00C0C0C0;
}  // namespace

bool BlinkOn = false;
bool PrevBlinkOn = false;
int32_t PrevPortState = -1;

const char* const ProgramTitle = "Corvane (LINUX)";
const char* const BuildLabel = "Vistrel 1.0, built " __DATE__;
const char* const OfflineTitle = "offline";

TColor CursorBlockColor(bool ShiftDown, bool CapsLockOn) {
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
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2X  row=%.2d  col=%.2d  key=%.2X", LastRx, Row, Col, Key);
  std::string s = buf;
  // Alt+Enter sends CR LF; the status line names it by the escape users know.
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "FF") == 0) s.replace(s.size() - 2, 2, "\\n");
  return s;
}

std::string ElapsedText(int64_t Ms) {
  char s[48];
  if (Ms < 60'000) {
    std::snprintf(s, sizeof s, "%.5lld", static_cast<long long>(Ms));
    return {s[0], s[1], '.', s[2], 's'};
  }
  if (Ms < 3'600'000) {
    std::snprintf(s, sizeof s, "%.2lld%.5lld", static_cast<long long>(Ms / 60'000),
                  static_cast<long long>(Ms % 60'000));
    return {s[0], s[1], ':', s[2], s[3]};
  }
  return " >1h ";
}

int32_t RxUsePercent(uint32_t Used) {
  const auto p = static_cast<int32_t>(static_cast<uint64_t>(Used) * 100 / RxBufferSize);
  return std::min(p, 99);
}

std::string RxUseText(int32_t Percent) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2d%%", Percent);
  return buf;
}

TColor RxUseColor(int32_t Percent) {
  if (Percent < 10) return Silver;
  if (Percent < 40) return Aqua;
  if (Percent < 70) return Yellow;
  return clRed;
}

void UpdateSkipTextDraw(int32_t Percent) {
  if (Percent >= 99) SkipTextDraw = true;
  if (Percent < 95) SkipTextDraw = false;
}

std::string PasteLeftText(int32_t Len, int32_t Pos) {
  const int64_t n = std::clamp<int64_t>(int64_t{Len} - Pos + 1, 0, 999'999);
  char buf[16];
  std::snprintf(buf, sizeof buf, "[%.6d]", static_cast<int>(n));
  return buf;
}

TColor PasteLeftColor(int64_t SinceLastEsc) {
  return SinceLastEsc > 500 ? Lime : Aqua;
}

std::string MouseCellText(int32_t Col, int32_t Row) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%.2d,%.2d)", std::clamp(Col, 1, ScreenCols),
                std::clamp(Row, 1, ScreenRows));
  return buf;
}

int32_t CursorBlockLeft(int32_t Col, int32_t CellWidth) {
  return (std::clamp(Col, 1, ScreenCols) - 1) * CellWidth;
}

int32_t CursorBlockTop(int32_t Row, int32_t CellHeight) {
  return (std::clamp(Row, 1, ScreenRows) - 1) * CellHeight;
}

bool BellOverlayStep(int32_t& Tag, int32_t IntervalMs) {
  if (Tag == 0) return false;
  Tag -= std::min(Tag, IntervalMs);
  return Tag == 0;
}

}  // namespace vistrel
