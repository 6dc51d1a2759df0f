#pragma once
// A headless text screen with the escape interpreter in front of it, fed the
// way the render pump feeds it: every byte through FilterEscapes, every byte
// that comes out to WriteTextChar, except ENQ, which the pump answers itself.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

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
    saved_diag_ = DiagMode;
    saved_default_fg_ = DefaultFg;
    saved_paste_pos_ = PasteBuffer.Pos;
    saved_esc_time_ = LastEscTime;
    screen_.emplace();
    DiagMode = DiagOff;
    PasteBuffer.Pos = 0;
    DefaultFg = 7;
    ResetScreen();
    SetFakeTickCount(5000);
  }

  void TearDown() override {
    ResetScreen();
    ClearFakeTickCount();
    screen_.reset();
    DiagMode = saved_diag_;
    DefaultFg = saved_default_fg_;
    PasteBuffer.Pos = saved_paste_pos_;
    LastEscTime = saved_esc_time_;
  }

  static void ResetScreen() { ResetTerminalState(); }

  // Feeds Bytes as the render pump does and returns all the filter let out.
  std::string Feed(std::string_view Bytes) {
    std::string out;
    for (char c : Bytes) {
      const ShortString o = FilterEscapes(static_cast<uint8_t>(c));
      out += o.view();
      for (char b : o) {
        if (b == 0x05)
          ++enq_count_;
        else
          WriteTextChar(static_cast<uint8_t>(b));
      }
    }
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
  int32_t saved_diag_ = DiagOff;
  int32_t saved_default_fg_ = 7;
  int32_t saved_paste_pos_ = 0;
  uint64_t saved_esc_time_ = 0;
};

}  // namespace vistrel::testing_support
