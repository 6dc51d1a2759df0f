#include "terminal/csi.h"

#include <algorithm>
#include <charconv>

#include "common/short_string.h"
#include "serial/comm_port.h"
#include "terminal/escape.h"
#include "terminal/screen.h"

namespace vistrel {

int32_t MouseMode = 0;

namespace {

// Cursor arithmetic runs in 64 bits, so that a count up to 2147483647 carries
// the cursor to the edge instead of wrapping round to a small or negative value.
using Wide = int64_t;

int32_t ClampCoord(Wide v, int32_t Last) {
  return static_cast<int32_t>(std::clamp<Wide>(v, 1, Last));
}

// A count: one number, where 0 and an empty text mean 1.
bool ReadCount(std::string_view Params, Wide& N) {
  int32_t v = 0;
  if (!ParseSingleParam(Params, v)) return false;
  N = v == 0 ? 1 : v;
  return true;
}

// A field of a cursor position: 0 (and so an empty or missing field) means 1.
int32_t OneIfZero(int32_t v) {
  return v == 0 ? 1 : v;
}

bool CursorUp(std::string_view Params) {
  Wide n = 0;
  if (!ReadCount(Params, n)) return false;
  Wide row = Wide{CursorRow} - n;
  // Inside the region the top margin stops the cursor; above it only the screen.
  if (CursorRow >= ScrollTop) row = std::max<Wide>(row, ScrollTop);
  SetCursorPos(-1, ClampCoord(row, ScreenRows));
  return true;
}

bool CursorDown(std::string_view Params) {
  Wide n = 0;
  if (!ReadCount(Params, n)) return false;
  Wide row = Wide{CursorRow} + n;
  if (CursorRow <= ScrollBottom) row = std::min<Wide>(row, ScrollBottom);
  SetCursorPos(-1, ClampCoord(row, ScreenRows));
  return true;
}

// Forward (Dir 1) or back (Dir -1); a pending wrap counts as column 81.
bool CursorSideways(std::string_view Params, int Dir) {
  Wide n = 0;
  if (!ReadCount(Params, n)) return false;
  SetCursorPos(ClampCoord(Wide{CursorCol} + Dir * n, ScreenCols), -1);
  return true;
}

bool CursorPosition(std::string_view Params) {
  const int32_t fields = CountParams(Params);
  if (fields < 0 || fields > 2) return false;
  // Rows count from the top of the screen whatever the region.
  SetCursorPos(OneIfZero(GetParam(Params, 2)), OneIfZero(GetParam(Params, 1)));
  return true;
}

bool EraseInDisplay(std::string_view Params) {
  int32_t s = 0;
  if (!ParseSingleParam(Params, s)) return false;
  switch (s) {
    case 0:
      ClearTextArea(CursorCol, CursorRow, ScreenCols, CursorRow);
      if (CursorRow < ScreenRows) ClearTextArea(1, CursorRow + 1, ScreenCols, ScreenRows);
      return true;
    case 1:
      if (CursorRow > 1) ClearTextArea(1, 1, ScreenCols, CursorRow - 1);
      ClearTextArea(1, CursorRow, CursorCol, CursorRow);
      return true;
    case 2: ClearTextArea(1, 1, ScreenCols, ScreenRows); return true;
    default: return false;
  }
}

bool EraseInLine(std::string_view Params) {
  int32_t s = 0;
  if (!ParseSingleParam(Params, s)) return false;
  switch (s) {
    case 0: ClearTextArea(CursorCol, CursorRow, ScreenCols, CursorRow); return true;
    case 1: ClearTextArea(1, CursorRow, CursorCol, CursorRow); return true;
    case 2: ClearTextArea(1, CursorRow, ScreenCols, CursorRow); return true;
    default: return false;
  }
}

// Insert (Dir 1) or delete (Dir -1) characters. Shifts beyond the cells left
// on the line would only move blanks, so a huge count costs at most 80 shifts;
// with a wrap pending the one shift acts on column 80 alone.
bool ShiftCharacters(std::string_view Params, int Dir) {
  Wide n = 0;
  if (!ReadCount(Params, n)) return false;
  const Wide reps = std::min<Wide>(n, std::max(1, ScreenCols + 1 - CursorCol));
  for (Wide i = 0; i < reps; ++i) ShiftTextLine(CursorCol, ScreenCols, CursorRow, Dir);
  return true;
}

bool EraseCharacters(std::string_view Params) {
  Wide n = 0;
  if (!ReadCount(Params, n)) return false;
  ClearTextArea(CursorCol, CursorRow, ClampCoord(Wide{CursorCol} + n - 1, ScreenCols), CursorRow);
  return true;
}

// Delete (Dir 1, the rows below move up) or insert (Dir -1) lines at the
// cursor row; only inside the region, and at most as often as there are rows
// from the cursor to the region's bottom.
bool ScrollLines(std::string_view Params, int Dir) {
  Wide n = 0;
  if (!ReadCount(Params, n)) return false;
  if (CursorRow < ScrollTop || CursorRow > ScrollBottom) return true;
  const Wide reps = std::min<Wide>(n, ScrollBottom - CursorRow + 1);
  for (Wide i = 0; i < reps; ++i) ScrollTextArea(1, CursorRow, ScreenCols, ScrollBottom, Dir);
  return true;
}

void ApplySgr(int32_t Value) {
  switch (Value) {
    case 0: CurAttr = DefaultAttributes(); break;
    case 1: CurAttr.Style |= fsBold; break;
    case 2: CurAttr.Dim = true; break;
    case 4: CurAttr.Style |= fsUnderline; break;
    case 7: CurAttr.Reverse = true; break;
    case 39: CurAttr.Fg = DefaultFg; break;
    case 49: CurAttr.Bg = DefaultBg; break;
    default:
      if (Value >= 30 && Value <= 37) CurAttr.Fg = Value - 30;
      if (Value >= 40 && Value <= 47) CurAttr.Bg = Value - 40;
      break;
  }
}

bool SelectGraphicRendition(std::string_view Params) {
  if (Params.empty()) Params = "0";
  const int32_t fields = CountParams(Params);
  if (fields < 0) return false;
  for (int32_t i = 1; i <= fields; ++i) ApplySgr(GetParam(Params, i));
  return true;
}

void AppendDecimal(ShortString& S, int32_t V) {
  char digits[12];
  const auto r = std::to_chars(digits, digits + sizeof digits, V);
  S += std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
}

bool DeviceStatusReport(std::string_view Params) {
  int32_t s = 0;
  if (!ParseSingleParam(Params, s) || s != 6) return false;
  ShortString reply("\x1b[");
  AppendDecimal(reply, CursorRow);
  reply += ';';
  AppendDecimal(reply, CursorCol);
  reply += 'R';
  SendReply(reply);
  return true;
}

bool SetScrollRegion(std::string_view Params) {
  const int32_t fields = CountParams(Params);
  if (fields != 0 && fields != 2) return false;
  if (fields == 0) {
    ScrollTop = 1;
    ScrollBottom = ScreenRows;
  } else {
    const int32_t top = std::max(GetParam(Params, 1), 1);
    const int32_t bottom = std::min(GetParam(Params, 2), ScreenRows);
    // A region needs two rows at least; anything less keeps the old one.
    if (top < bottom) {
      ScrollTop = top;
      ScrollBottom = bottom;
    }
  }
  SetCursorPos(1, 1);
  return true;
}

// The six modes, matched on the whole parameter text. A flag mode sets or
// clears Flag; a mouse mode keeps the other byte's member when set (KeepMask)
// and clears only its own hexadecimal digit when reset (ResetMask).
struct TModeEntry {
  std::string_view Text;
  bool* Flag;
  int32_t KeepMask;
  int32_t Member;
  int32_t ResetMask;
};

const TModeEntry kModes[] = {
    {"4", &InsertMode, 0, 0, 0},
    {"?25", &CursorVisible, 0, 0, 0},
    {"?9", nullptr, 0xFF00, MouseX10, 0xFFF0},
    {"?1000", nullptr, 0xFF00, MouseNormal, 0xFF0F},
    {"?1006", nullptr, 0x00FF, MouseSgr, 0xF0FF},
    {"?1015", nullptr, 0x00FF, MouseUrxvt, 0x0FFF},
};

bool SetMode(std::string_view Params, bool Set) {
  for (const TModeEntry& m : kModes) {
    if (m.Text != Params) continue;
    if (m.Flag != nullptr)
      *m.Flag = Set;
    else
      MouseMode = Set ? (MouseMode & m.KeepMask) | m.Member : MouseMode & m.ResetMask;
    return true;
  }
  return false;
}

}  // namespace

bool ExecuteCsi(uint8_t Final, std::string_view Params) {
  switch (Final) {
    case 'A': return CursorUp(Params);
    case 'B': return CursorDown(Params);
    case 'C': return CursorSideways(Params, 1);
    case 'D': return CursorSideways(Params, -1);
    case 'H':
    case 'f': return CursorPosition(Params);
    case 'J': return EraseInDisplay(Params);
    case 'K': return EraseInLine(Params);
    case 'P': return ShiftCharacters(Params, -1);
    case '@': return ShiftCharacters(Params, 1);
    case 'X': return EraseCharacters(Params);
    case 'M': return ScrollLines(Params, 1);
    case 'L': return ScrollLines(Params, -1);
    case 'm': return SelectGraphicRendition(Params);
    case 'n': return DeviceStatusReport(Params);
    case 'r': return SetScrollRegion(Params);
    case 'h': return SetMode(Params, true);
    case 'l': return SetMode(Params, false);
    default: return false;
  }
}

}  // namespace vistrel
