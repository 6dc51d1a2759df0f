#pragma once
// A headless terminal fed the way the render pump feeds it, through RenderByte:
// the escape interpreter, the graphics interpreter, then the screen (ENQ is
// answered, never shown).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "clock_fixture.h"
#include "common/types.h"
#include "headless_terminal.h"
#include "platform/clock.h"
#include "terminal/char_output.h"

namespace vistrel::testing_support {

// Everything the interpreter reads or changes, so that a test can say "nothing
// changed" in one comparison.
struct TerminalState {
  int32_t Col, Row, Top, Bottom;
  TTextAttributes Attr;
  bool Insert, Visible;
  int32_t Mouse;
  std::string Text;
  bool operator==(const TerminalState&) const = default;
};

inline std::string ScreenRow(int Row) {
  return std::string(reinterpret_cast<const char*>(ScreenText[Row - 1]), ScreenCols);
}

inline TerminalState Snapshot() {
  TerminalState s{CursorCol,     CursorRow, ScrollTop, ScrollBottom, CurAttr, InsertMode,
                  CursorVisible, MouseMode, {}};
  for (int r = 1; r <= ScreenRows; ++r) s.Text += ScreenRow(r);
  return s;
}

inline std::ostream& operator<<(std::ostream& os, const TerminalState& s) {
  return os << "cursor " << s.Col << "," << s.Row << " region " << s.Top << ".." << s.Bottom
            << " attr " << s.Attr.Fg << "/" << s.Attr.Bg << "/" << int(s.Attr.Style) << "/"
            << s.Attr.Dim << "/" << s.Attr.Reverse << " insert " << s.Insert << " visible "
            << s.Visible << " mouse " << s.Mouse;
}

// Makes control bytes readable in failure messages.
inline std::string Printable(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1B) {
      out += "\\e";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

class TerminalFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_.emplace();
    DiagMode = DiagOff;
    PasteBuffer.Pos = 0;
    DefaultFg = 7;
    ResetScreen();
    clock_.emplace(5000);
  }

  void TearDown() override {
    ResetScreen();
    clock_.reset();
    screen_.reset();
  }

  static void ResetScreen() { StartTerminalState(); }

  // Feeds Bytes as the render pump does and returns all the interpreters let
  // out; counts the ENQs among it.
  std::string Feed(std::string_view Bytes) {
    std::string out;
    RenderBytes(Bytes, &out);
    enq_count_ += static_cast<int>(std::count(out.begin(), out.end(), '\x05'));
    return out;
  }

  // Writes Text straight to the screen at (Col, Row), bypassing the filter.
  static void Put(int Col, int Row, std::string_view Text) {
    SetCursorPos(Col, Row);
    for (char c : Text) WriteTextChar(static_cast<uint8_t>(c));
  }

  // Fills every row with its own letter ("a" on row 1, "b" on row 2...) and
  // returns the letters of column 1, the picture scrolls are checked against.
  static std::string LetterRows() {
    for (int r = 1; r <= ScreenRows; ++r) Put(1, r, std::string(ScreenCols, char('a' + r - 1)));
    return FirstColumn();
  }
  static std::string FirstColumn() {
    std::string s;
    for (int r = 1; r <= ScreenRows; ++r) s += static_cast<char>(ScreenText[r - 1][0]);
    return s;
  }

  int enq_count_ = 0;

 private:
  std::optional<HeadlessScreen> screen_;
  std::optional<FakeClock> clock_;
};

}  // namespace vistrel::testing_support
