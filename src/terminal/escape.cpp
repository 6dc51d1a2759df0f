#include "terminal/escape.h"

#include <cstring>

#include "platform/clock.h"
#include "serial/rx_dump.h"
#include "terminal/csi.h"
#include "terminal/screen.h"

namespace vistrel {

bool EscActive = false;
ShortString EscBuf;
TSavedCursor SavedCursor;

namespace {

constexpr uint8_t kEsc = 0x1B;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Parameter bytes keep a CSI sequence in collection; every other byte ends it.
bool IsParamByte(uint8_t c) {
  return IsDigit(static_cast<char>(c)) || c == ';' || c == '?';
}

// Digits only, leading zeros allowed, at most 2147483647. Gives up as soon as
// the value passes that limit, so 247 digits cannot overflow it.
bool ParseDecimal(std::string_view Text, int32_t& N) {
  int64_t v = 0;
  for (char c : Text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return false;
  }
  N = static_cast<int32_t>(v);
  return true;
}

// The diagnostic line of an ended sequence. Standard output may be closed, full
// or a dead pipe: the line is then lost, and the caller ends the sequence all
// the same.
void WriteDiagLine(std::string_view Tag) {
  if (DiagMode != DiagCodes) return;
  static constexpr std::string_view kEscName = "<ESC>";
  char line[16 + ShortString::Capacity + 1];
  std::size_t n = 0;
  std::memcpy(line + n, Tag.data(), Tag.size());
  n += Tag.size();
  std::memcpy(line + n, kEscName.data(), kEscName.size());
  n += kEscName.size();
  if (!EscBuf.empty()) {
    std::memcpy(line + n, EscBuf.data() + 1, EscBuf.size() - 1);
    n += EscBuf.size() - 1;
  }
  line[n++] = '\n';
  WriteDiagnosticText(std::string_view(line, n));
}

void EndCollection() {
  EscBuf.clear();
  EscActive = false;
}

// The two-byte commands. Returns false for a second byte that is none of them.
bool EscCommand(uint8_t Second) {
  switch (Second) {
    case '7':  // save cursor
      SavedCursor.Col = CursorCol;
      SavedCursor.Row = CursorRow;
      SavedCursor.Attr = CurAttr;
      return true;
    case '8':  // restore cursor, once per save
      if (SavedCursor.Col > 0 && SavedCursor.Row > 0) {
        SetCursorPos(SavedCursor.Col, SavedCursor.Row);
        CurAttr = SavedCursor.Attr;
        SavedCursor.Col = -1;
        SavedCursor.Row = -1;
      }
      return true;
    case 'D':  // index
      if (CursorRow < ScrollBottom)
        SetCursorPos(-1, CursorRow + 1);
      else
        ScrollTextArea(1, ScrollTop, ScreenCols, ScrollBottom, 1);
      return true;
    case 'E':  // next line
      if (CursorRow < ScrollBottom) {
        SetCursorPos(1, CursorRow + 1);
      } else {
        ScrollTextArea(1, ScrollTop, ScreenCols, ScrollBottom, 1);
        SetCursorPos(1, -1);
      }
      return true;
    case 'M':  // reverse index
      if (CursorRow > ScrollTop)
        SetCursorPos(-1, CursorRow - 1);
      else
        ScrollTextArea(1, ScrollTop, ScreenCols, ScrollBottom, -1);
      return true;
    default: return false;
  }
}

}  // namespace

void EscPass() {
  WriteDiagLine("PASS: ");
  EndCollection();
  LastEscTime = GetTickCount64();
}

void EscFail(ShortString& Output) {
  WriteDiagLine("FAIL: ");
  Output = EscBuf;
  EndCollection();
}

void ResetEscapeInterpreter() {
  EscActive = false;
  EscBuf.clear();
  SavedCursor = TSavedCursor{};
}

ShortString FilterEscapes(uint8_t Ch) {
  ShortString Output;
  // An ESC inside a sequence does not restart it: it is collected, and as no
  // command accepts it, it abandons what came before together with itself.
  if (Ch == kEsc) EscActive = true;
  if (!EscActive) {
    Output.Append(static_cast<char>(Ch));
    return Output;
  }
  EscBuf.Append(static_cast<char>(Ch));
  const std::size_t len = EscBuf.size();
  if (len == 1) return Output;
  if (len > EscMaxLength) {
    EscFail(Output);
    return Output;
  }
  if (EscBuf[1] != '[') {
    if (EscCommand(Ch))
      EscPass();
    else
      EscFail(Output);
    return Output;
  }
  if (len == 2 || IsParamByte(Ch)) return Output;
  // The final byte: the parameter text lies between "[" and it.
  const std::string_view params = EscBuf.view().substr(2, len - 3);
  if (Ch >= '@' && Ch <= 'r' && ExecuteCsi(Ch, params))
    EscPass();
  else
    EscFail(Output);
  return Output;
}

bool ParseSingleParam(std::string_view Params, int32_t& N) {
  N = 0;
  int32_t v = 0;
  if (!ParseDecimal(Params, v)) return false;
  N = v;
  return true;
}

int32_t GetParam(std::string_view Params, int32_t Index) {
  // Skip the fields before the wanted one, each with the ";" that ends it.
  std::size_t pos = 0;
  while (Index > 1 && pos < Params.size()) {
    if (Params[pos] == ';') --Index;
    ++pos;
  }
  std::size_t end = pos;
  while (end < Params.size() && Params[end] != ';') ++end;
  int32_t v = 0;
  return ParseDecimal(Params.substr(pos, end - pos), v) ? v : 0;
}

int32_t CountParams(std::string_view Params) {
  int32_t semicolons = 0;
  for (char c : Params) {
    if (c == ';')
      ++semicolons;
    else if (!IsDigit(c))
      return -1;
  }
  return Params.empty() ? 0 : semicolons + 1;
}

}  // namespace vistrel
