// The CSI commands: cursor movement, erasing, shifting, lines, attributes,
// the scroll region, the modes and the cursor-position report. Bytes in,
// state, screen text and replies out.
#include <random>
#include <string>
#include <vector>

#include "escape_fixture.h"
#include "live_pty.h"
#include "serial/comm_port.h"

namespace vistrel {
namespace {

using testing_support::Printable;
using testing_support::ScreenRow;
using testing_support::Snapshot;
using testing_support::TerminalFixture;

// Every row holds the same 80 letters, so that a shifted or erased cell shows.
std::string Pattern() {
  // The letters run a to z three times and then a, b, since 80 = 3 × 26 + 2.
  std::string p;
  for (int c = 0; c < ScreenCols; ++c) p += static_cast<char>('a' + c % 26);
  return p;
}

class CsiTest : public TerminalFixture {
 protected:
  static void FillPattern() {
    for (int r = 1; r <= ScreenRows; ++r) Put(1, r, Pattern());
  }
  // Column 81 is reached only by writing in column 80: the row is written
  // again with its own text to get there.
  static void PlaceCursor(int Col, int Row) {
    // On a row that already holds the pattern, writing it again changes no cell and leaves the
    // cursor just past column 80; any other column is set directly.
    if (Col == 81)
      Put(1, Row, Pattern());
    else
      SetCursorPos(Col, Row);
  }
};

// Up stops at ScrollTop when it starts on or below that row, otherwise at row 1; down stops at
// ScrollBottom when it starts on or above it, otherwise at row 24. From row 22 with region 5..20,
// thirty up end on row 5 and nine down on row 24. A count of 0 or none moves one, and INT32_MAX
// counts clamp like small ones.
TEST_F(CsiTest, CursorMovesStopAtRegionAndScreen) {
  struct Case {
    int top, bottom, col, row;
    std::string_view seq;
    int want_col, want_row;
  };
  // Column moves from a pending wrap count from 81 and clamp to 1..80: two left give 81 − 2 = 79,
  // one right stays at 80. Positions treat 0 or an empty parameter as 1 and ignore the region.
  const Case cases[] = {
      {1, 24, 10, 10, "\x1b[A", 10, 9},
      {1, 24, 10, 10, "\x1b[0A", 10, 9},
      {1, 24, 10, 10, "\x1b[3B", 10, 13},
      {5, 20, 10, 10, "\x1b[99A", 10, 5},
      {5, 20, 10, 5, "\x1b[A", 10, 5},  // on the region's top row: stays
      {5, 20, 10, 20, "\x1b[B", 10, 20},
      {5, 20, 10, 3, "\x1b[4A", 10, 1},
      {5, 20, 10, 22, "\x1b[30A", 10, 5},
      {5, 20, 10, 10, "\x1b[99B", 10, 20},
      {5, 20, 10, 22, "\x1b[9B", 10, 24},
      {5, 20, 10, 3, "\x1b[9B", 10, 12},
      {5, 20, 10, 10, "\x1b[2147483647A", 10, 5},
      {5, 20, 10, 3, "\x1b[2147483647A", 10, 1},
      {5, 20, 10, 10, "\x1b[2147483647B", 10, 20},
      {5, 20, 10, 22, "\x1b[2147483647B", 10, 24},
      {1, 24, 10, 10, "\x1b[5C", 15, 10},
      {1, 24, 10, 10, "\x1b[C", 11, 10},
      {1, 24, 10, 10, "\x1b[10D", 1, 10},
      {1, 24, 10, 10, "\x1b[11D", 1, 10},
      {1, 24, 10, 10, "\x1b[12D", 1, 10},
      {1, 24, 10, 10, "\x1b[2147483647C", 80, 10},
      {1, 24, 10, 10, "\x1b[2147483647D", 1, 10},
      {1, 24, 10, 10, "\x1b[H", 1, 1},
      {1, 24, 10, 10, "\x1b[;H", 1, 1},
      {1, 24, 10, 10, "\x1b[0;0H", 1, 1},
      {1, 24, 10, 10, "\x1b[5H", 1, 5},
      {1, 24, 10, 10, "\x1b[;7H", 7, 1},
      {1, 24, 10, 10, "\x1b[5;10f", 10, 5},
      {1, 24, 10, 10, "\x1b[99;99H", 80, 24},
      {1, 24, 10, 10, "\x1b[2147483647;2147483647H", 80, 24},
      {5, 20, 10, 10, "\x1b[2;3H", 3, 2},  // rows count from the screen's top
      // A pending wrap: row moves keep it, column moves and positions end it.
      {1, 24, 81, 5, "\x1b[A", 81, 4},
      {1, 24, 81, 5, "\x1b[B", 81, 6},
      {1, 24, 81, 5, "\x1b[C", 80, 5},
      {1, 24, 81, 5, "\x1b[1D", 80, 5},
      {1, 24, 81, 5, "\x1b[2D", 79, 5},
      {1, 24, 81, 5, "\x1b[3;4H", 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq) + " from " + std::to_string(c.col) + "," + std::to_string(c.row) +
                 " region " + std::to_string(c.top) + ".." + std::to_string(c.bottom));
    ResetScreen();
    ScrollTop = c.top;
    ScrollBottom = c.bottom;
    PlaceCursor(c.col, c.row);
    // Taken after the cursor is placed, so the row rewritten to reach column 81 is part of the
    // expected screen; a move must leave every cell as it was and send no reply.
    const std::string screen = Snapshot().Text;
    EXPECT_EQ(Feed(c.seq), "");
    EXPECT_EQ(CursorCol, c.want_col);
    EXPECT_EQ(CursorRow, c.want_row);
    EXPECT_EQ(Snapshot().Text, screen);
  }
}

// Commands that leave the column alone keep a pending wrap; so the next
// character still wraps.
TEST_F(CsiTest, PendingWrapKeptByCommandsThatLeaveTheColumn) {
  struct Case {
    std::string_view seq;
    int want_col;
  };
  // Setting the scroll region homes the cursor, so both r sequences end at column 1 and the wrap
  // is gone; every other command here keeps column 81.
  const Case cases[] = {
      {"\x1b[L", 81},    {"\x1b[M", 81},      {"\x1b[2J", 81}, {"\x1b[1;33m", 81}, {"\x1b[4h", 81},
      {"\x1b[?25l", 81}, {"\x1b[?1000h", 81}, {"\x1b[6n", 81}, {"\x1b[r", 1},      {"\x1b[3;9r", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq));
    ResetScreen();
    PlaceCursor(81, 5);
    EXPECT_EQ(Feed(c.seq), "");
    EXPECT_EQ(CursorCol, c.want_col);
  }
}

TEST_F(CsiTest, PendingWrapSurvivesRowMovesUntilTheNextCharacter) {
  // This leaves the cursor on row 5 with a wrap pending; the down move takes it to row 6 still
  // pending, and Z then wraps to row 7.
  Put(1, 5, Pattern());
  Feed("\x1b[BZ");
  // The character after the move wraps to column 1 of the row below it.
  EXPECT_EQ(ScreenRow(7)[0], 'Z');
  EXPECT_EQ(CursorCol, 2);
  EXPECT_EQ(CursorRow, 7);
}

// Erasing: which cells become blank. Spans are inclusive: rows, then columns.
TEST_F(CsiTest, EraseCommandsBlankTheirCells) {
  struct Span {
    int row1, row2, col1, col2;
  };
  struct Case {
    int top, bottom, col, row;
    std::string_view seq;
    std::vector<Span> blank;
  };
  // J erases from the cursor to the screen's end and 1J from the top through the cursor cell,
  // neither limited by the region. X blanks its count of cells from the cursor on, 0 or none
  // meaning one, and large counts stop at column 80.
  const Case cases[] = {
      {1, 24, 10, 5, "\x1b[K", {{5, 5, 10, 80}}},
      {1, 24, 10, 5, "\x1b[0K", {{5, 5, 10, 80}}},
      {1, 24, 10, 5, "\x1b[1K", {{5, 5, 1, 10}}},
      {1, 24, 10, 5, "\x1b[2K", {{5, 5, 1, 80}}},
      {1, 24, 10, 5, "\x1b[J", {{5, 5, 10, 80}, {6, 24, 1, 80}}},
      {1, 24, 10, 24, "\x1b[J", {{24, 24, 10, 80}}},
      {1, 24, 10, 5, "\x1b[1J", {{1, 4, 1, 80}, {5, 5, 1, 10}}},
      {1, 24, 10, 1, "\x1b[1J", {{1, 1, 1, 10}}},
      {1, 24, 10, 5, "\x1b[2J", {{1, 24, 1, 80}}},
      {5, 10, 10, 7, "\x1b[2J", {{1, 24, 1, 80}}},  // the region does not limit it
      {5, 10, 10, 7, "\x1b[J", {{7, 7, 10, 80}, {8, 24, 1, 80}}},
      {1, 24, 10, 5, "\x1b[X", {{5, 5, 10, 10}}},
      {1, 24, 10, 5, "\x1b[0X", {{5, 5, 10, 10}}},
      {1, 24, 10, 5, "\x1b[5X", {{5, 5, 10, 14}}},
      {1, 24, 10, 5, "\x1b[2147483647X", {{5, 5, 10, 80}}},
      // With a wrap pending the cursor cell is column 80.
      {1, 24, 81, 5, "\x1b[K", {{5, 5, 80, 80}}},
      {1, 24, 81, 5, "\x1b[1K", {{5, 5, 1, 80}}},
      {1, 24, 81, 5, "\x1b[X", {{5, 5, 80, 80}}},
      {1, 24, 81, 5, "\x1b[9X", {{5, 5, 80, 80}}},
      {1, 24, 81, 5, "\x1b[J", {{5, 5, 80, 80}, {6, 24, 1, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq) + " from " + std::to_string(c.col) + "," + std::to_string(c.row));
    ResetScreen();
    FillPattern();
    ScrollTop = c.top;
    ScrollBottom = c.bottom;
    PlaceCursor(c.col, c.row);
    // Expected rows begin as the full pattern; the spans, given from 1, are blanked at 0-based
    // indices.
    std::vector<std::string> want(ScreenRows, Pattern());
    for (const Span& s : c.blank)
      for (int r = s.row1; r <= s.row2; ++r)
        for (int col = s.col1; col <= s.col2; ++col) want[r - 1][col - 1] = ' ';
    EXPECT_EQ(Feed(c.seq), "");
    for (int r = 1; r <= ScreenRows; ++r) EXPECT_EQ(ScreenRow(r), want[r - 1]) << "row " << r;
    // No erase moves the cursor, a pending wrap at 81 included.
    EXPECT_EQ(CursorCol, c.col);
    EXPECT_EQ(CursorRow, c.row);
  }
}

TEST_F(CsiTest, InsertAndDeleteCharactersShiftTheCursorRow) {
  const std::string p = Pattern();
  auto blanks = [](int n) { return std::string(n, ' '); };
  struct Case {
    int col;
    std::string_view seq;
    std::string row;
  };
  // P removes cells at the cursor and pulls the rest left, blanks filling the right edge; @ pushes
  // the rest right and drops what passes column 80. At column 10, 3@ keeps 9 cells, adds 3 blanks
  // and keeps 68 moved ones: 9 + 3 + 68 = 80. With a wrap pending both act on column 80.
  const Case cases[] = {
      {10, "\x1b[P", p.substr(0, 9) + p.substr(10) + blanks(1)},
      {10, "\x1b[0P", p.substr(0, 9) + p.substr(10) + blanks(1)},
      {1, "\x1b[4P", p.substr(4) + blanks(4)},
      {78, "\x1b[3P", p.substr(0, 77) + blanks(3)},
      {78, "\x1b[2147483647P", p.substr(0, 77) + blanks(3)},
      {81, "\x1b[P", p.substr(0, 79) + blanks(1)},
      {81, "\x1b[5P", p.substr(0, 79) + blanks(1)},
      {10, "\x1b[@", p.substr(0, 9) + blanks(1) + p.substr(9, 70)},
      {10, "\x1b[3@", p.substr(0, 9) + blanks(3) + p.substr(9, 68)},
      {10, "\x1b[2147483647@", p.substr(0, 9) + blanks(71)},
      {80, "\x1b[@", p.substr(0, 79) + blanks(1)},
      {81, "\x1b[@", p.substr(0, 79) + blanks(1)},
      {81, "\x1b[2147483647@", p.substr(0, 79) + blanks(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq) + " from column " + std::to_string(c.col));
    ResetScreen();
    FillPattern();
    PlaceCursor(c.col, 3);
    EXPECT_EQ(Feed(c.seq), "");
    EXPECT_EQ(ScreenRow(3), c.row);
    // The neighbouring rows show the shift stays on the cursor row.
    EXPECT_EQ(ScreenRow(2), p);
    EXPECT_EQ(ScreenRow(4), p);
    EXPECT_EQ(CursorCol, c.col);
    EXPECT_EQ(CursorRow, 3);
  }
}

// Insert and delete lines, shown by the first column of each row ("a" on row
// 1 and so on; a blank is a row scrolled in).
TEST_F(CsiTest, InsertAndDeleteLinesStayInsideTheRegion) {
  // Row r starts with the r-th letter, so the first column shows where each row went.
  const std::string all = "abcdefghijklmnopqrstuvwx";
  struct Case {
    int top, bottom, row;
    std::string_view seq;
    std::string_view column;
  };
  // Lines move only between the cursor row and ScrollBottom, blanks entering there, and counts
  // clamp to that span. With region 5..20 and the cursor on row 10, M drops j, moves k to t up one
  // and blanks row 20, while u to x stay on rows 21 to 24.
  const Case cases[] = {
      {1, 24, 23, "\x1b[2L", "abcdefghijklmnopqrstuv  "},
      {1, 24, 23, "\x1b[99L", "abcdefghijklmnopqrstuv  "},
      {1, 24, 23, "\x1b[2147483647L", "abcdefghijklmnopqrstuv  "},
      {1, 24, 1, "\x1b[M", "bcdefghijklmnopqrstuvwx "},
      {5, 20, 10, "\x1b[M", "abcdefghiklmnopqrst uvwx"},
      {5, 20, 10, "\x1b[0M", "abcdefghiklmnopqrst uvwx"},
      {5, 20, 10, "\x1b[L", "abcdefghi jklmnopqrsuvwx"},
      {5, 20, 10, "\x1b[3M", "abcdefghimnopqrst   uvwx"},
      {5, 20, 20, "\x1b[99M", "abcdefghijklmnopqrs uvwx"},
      {5, 20, 20, "\x1b[2147483647L", "abcdefghijklmnopqrs uvwx"},
      {5, 20, 3, "\x1b[M", all},   // outside the region: nothing
      {5, 20, 22, "\x1b[L", all},  // outside the region: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq) + " on row " + std::to_string(c.row) + " region " +
                 std::to_string(c.top) + ".." + std::to_string(c.bottom));
    ResetScreen();
    ASSERT_EQ(LetterRows(), all);
    ScrollTop = c.top;
    ScrollBottom = c.bottom;
    SetCursorPos(7, c.row);
    EXPECT_EQ(Feed(c.seq), "");
    EXPECT_EQ(FirstColumn(), c.column);
    EXPECT_EQ(CursorCol, 7);
    EXPECT_EQ(CursorRow, c.row);
  }
}

TEST_F(CsiTest, LinesOutsideTheRegionCompleteAndTheNextByteIsText) {
  ScrollTop = 5;
  ScrollBottom = 20;
  SetCursorPos(1, 2);
  // The command still ends at M outside the region, so q is printed at the cursor and comes back
  // from Feed as text.
  EXPECT_EQ(Feed("\x1b[Mq"), "q");
  EXPECT_EQ(ScreenRow(2)[0], 'q');
  EXPECT_FALSE(EscActive);
}

TEST_F(CsiTest, SelectGraphicRendition) {
  struct Case {
    int32_t default_fg;
    std::string_view seq;
    TTextAttributes want;
  };
  // Codes 30–37 and 40–47 set foreground and background 0–7; 39 brings back DefaultFg and 49
  // background 0. Codes 22, 24, 27 and 91 change nothing, and 38;5;1 is read code by code, so its
  // 1 sets bold. An empty parameter, as in 1;m, resets everything; after a parameter too big for
  // int32_t the bold set before is gone but 31 still applies.
  const Case cases[] = {
      {7, "\x1b[1;31;44m", {1, 4, fsBold, false, false}},
      {7, "\x1b[1;2;4;7;33;45m\x1b[m", {7, 0, 0, false, false}},
      {7, "\x1b[1;2;4;7;33;45m\x1b[0m", {7, 0, 0, false, false}},
      {7, "\x1b[1;2;4;7;33;45m\x1b[;m", {7, 0, 0, false, false}},
      {7, "\x1b[2;4;7m", {7, 0, fsUnderline, true, true}},
      {7, "\x1b[4;1m", {7, 0, fsUnderline | fsBold, false, false}},
      {7, "\x1b[1;32m\x1b[22m\x1b[24m\x1b[27m\x1b[91m", {2, 0, fsBold, false, false}},
      {7, "\x1b[38;5;1m", {7, 0, fsBold, false, false}},
      {7, "\x1b[1;m", {7, 0, 0, false, false}},
      {7, "\x1b[33;43m\x1b[39m", {7, 3, 0, false, false}},
      {7, "\x1b[33;43m\x1b[49m", {3, 0, 0, false, false}},
      {7, "\x1b[30;40m", {0, 0, 0, false, false}},
      {7, "\x1b[37;47m", {7, 7, 0, false, false}},
      {7, "\x1b[1m\x1b[2147483648;31m", {1, 0, 0, false, false}},
      {7, "\x1b[3;5;6;8;29;38;48;50;100m", {7, 0, 0, false, false}},
      {2, "\x1b[31;41m\x1b[0m", {2, 0, 0, false, false}},
      {2, "\x1b[31m\x1b[39m", {2, 0, 0, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq));
    // Set before the sequence runs, so a case can check that 0 and 39 return to a foreground other
    // than 7.
    DefaultFg = c.default_fg;
    ResetScreen();
    EXPECT_EQ(Feed(c.seq), "");
    EXPECT_EQ(CurAttr, c.want);
  }
}

TEST_F(CsiTest, ScrollRegionAlwaysHomesTheCursor) {
  struct Case {
    int top, bottom;
    std::string_view seq;
    int want_top, want_bottom;
  };
  // The region changes only when top comes out above bottom: an empty top counts as 1 and a bottom
  // past 24 becomes 24, so 3;99 gives 3..24, while 10;5, 7;7, 5; and 0;0 keep the old region. No
  // parameters, or the INT32_MAX pair, give the full screen. The cursor goes home in every case,
  // changed or not.
  const Case cases[] = {
      {1, 24, "\x1b[5;10r", 5, 10},   {5, 10, "\x1b[10;5r", 5, 10},
      {5, 10, "\x1b[5;r", 5, 10},     {5, 10, "\x1b[7;7r", 5, 10},
      {5, 10, "\x1b[r", 1, 24},       {5, 10, "\x1b[0;0r", 5, 10},
      {1, 24, "\x1b[3;99r", 3, 24},   {1, 24, "\x1b[;10r", 1, 10},
      {1, 24, "\x1b[23;24r", 23, 24}, {1, 24, "\x1b[2147483647;2147483647r", 1, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq));
    ResetScreen();
    ScrollTop = c.top;
    ScrollBottom = c.bottom;
    SetCursorPos(30, 12);
    EXPECT_EQ(Feed(c.seq), "");
    EXPECT_EQ(ScrollTop, c.want_top);
    EXPECT_EQ(ScrollBottom, c.want_bottom);
    EXPECT_EQ(CursorCol, 1);
    EXPECT_EQ(CursorRow, 1);
  }
}

TEST_F(CsiTest, MouseModeCombinesProtocolAndEncoding) {
  struct Case {
    std::string_view seq;
    int32_t want;
  };
  // X10 (9) and normal (1000) tracking exclude each other, as do the SGR (1006) and urxvt (1015)
  // encodings, but one of each can be on at once: 1000 then 1006 give 0x0110. Resetting a member
  // that is off leaves the other of its pair in place.
  const Case cases[] = {
      {"\x1b[?1000h\x1b[?9h", 0x0001},
      {"\x1b[?1006h\x1b[?1015h", 0x1000},
      {"\x1b[?1000h\x1b[?1006h", 0x0110},
      {"\x1b[?1000h\x1b[?1006h\x1b[?1000l", 0x0100},
      {"\x1b[?9h\x1b[?1015h", 0x1001},
      {"\x1b[?9h\x1b[?1015h\x1b[?1015l", 0x0001},
      {"\x1b[?9h\x1b[?9l", 0x0000},
      {"\x1b[?9h\x1b[?1000l", 0x0001},  // resetting the other member keeps this one
      {"\x1b[?1006h\x1b[?1000h\x1b[?1006l", 0x0010},
      {"\x1b[?1015l", 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq));
    ResetScreen();
    EXPECT_EQ(Feed(c.seq), "");
    EXPECT_EQ(MouseMode, c.want);
  }
}

// Whatever the order of the mouse modes, MouseMode holds one of nine values,
// a set member is present afterwards and a reset one absent.
TEST_F(CsiTest, MouseModeStaysOneOfNineValues) {
  struct Step {
    std::string_view seq;
    int32_t member;
    bool set;
  };
  const Step steps[] = {
      {"\x1b[?9h", MouseX10, true},       {"\x1b[?9l", MouseX10, false},
      {"\x1b[?1000h", MouseNormal, true}, {"\x1b[?1000l", MouseNormal, false},
      {"\x1b[?1006h", MouseSgr, true},    {"\x1b[?1006l", MouseSgr, false},
      {"\x1b[?1015h", MouseUrxvt, true},  {"\x1b[?1015l", MouseUrxvt, false},
  };
  // Three protocol states (none, X10, normal) times three encoding states (none, SGR, urxvt) give
  // these nine values.
  const int32_t valid[] = {0x0000, 0x0001, 0x0010, 0x0100, 0x1000, 0x0101, 0x0110, 0x1001, 0x1010};
  // A fixed seed feeds the same 2000 steps on every run, and MouseMode is never reset between
  // them, so each step starts from whatever the earlier ones left.
  std::mt19937 rng(1234);
  for (int i = 0; i < 2000; ++i) {
    const Step& s = steps[rng() % std::size(steps)];
    Feed(s.seq);
    ASSERT_NE(std::find(std::begin(valid), std::end(valid), MouseMode), std::end(valid))
        << "after " << Printable(s.seq) << ": " << std::hex << MouseMode;
    ASSERT_EQ((MouseMode & s.member) != 0, s.set) << Printable(s.seq);
  }
}

TEST_F(CsiTest, InsertModeAndCursorVisibility) {
  Put(1, 4, "abc");
  // With insert mode on, X at column 1 pushes abc one cell right; after 4l, Y overwrites that X
  // instead.
  Feed("\x1b[4h\x1b[4;1HX");
  EXPECT_TRUE(InsertMode);
  EXPECT_EQ(ScreenRow(4).substr(0, 5), "Xabc ");
  Feed("\x1b[4l\x1b[4;1HY");
  EXPECT_FALSE(InsertMode);
  EXPECT_EQ(ScreenRow(4).substr(0, 5), "Yabc ");
  Feed("\x1b[?25l");
  EXPECT_FALSE(CursorVisible);
  Feed("\x1b[?25h");
  EXPECT_TRUE(CursorVisible);
}

// A command that fails changes nothing: the sequence goes on as text, whole.
TEST_F(CsiTest, AbandonedCommandsChangeNothing) {
  // Extra or missing parameters, private markers, numbers past int32_t, finals with no command
  // here, intermediates and a DEL inside the sequence each abandon it.
  const std::string_view cases[] = {
      "\x1b[1;2A",        "\x1b[?5A",  "\x1b[2147483648C", "\x1b[99999999999B",
      "\x1b[1;2;3H",      "\x1b[?1H",  "\x1b[1;2;3f",      "\x1b[3J",
      "\x1b[?2J",         "\x1b[1;2J", "\x1b[4K",          "\x1b[2147483648K",
      "\x1b[?1m",         "\x1b[1;?m", "\x1b[n",           "\x1b[5n",
      "\x1b[?6n",         "\x1b[6;6n", "\x1b[5r",          "\x1b[1;2;3r",
      "\x1b[?5;10r",      "\x1b[?1h",  "\x1b[?7h",         "\x1b[?2004h",
      "\x1b[?1000;1006h", "\x1b[04h",  "\x1b[h",           "\x1b[?25;4l",
      "\x1b[l",           "\x1b[?9;l", "\x1b[c",           "\x1b[d",
      "\x1b[E",           "\x1b[S",    "\x1b[s",           "\x1b[u",
      "\x1b[1t",          "\x1b[1 q",  "\x1b[>c",          "\x1b[=c",
      "\x1b[1:2m",        "\x1b[1;2P", "\x1b[?3@",         "\x1b[1;1X",
      "\x1b[2;2M",        "\x1b[?1L",  "\x1b[2147483648L", "\x1b[5\x7f",
  };
  for (std::string_view seq : cases) {
    SCOPED_TRACE(Printable(seq));
    ResetScreen();
    LetterRows();
    ScrollTop = 5;
    ScrollBottom = 20;
    SetCursorPos(30, 10);
    // Every piece of state is moved off its default first, so a command that changed any of it
    // before giving up would differ from the snapshot.
    CurAttr = TTextAttributes{3, 4, fsBold, true, false};
    MouseMode = 0x0110;
    InsertMode = true;
    CursorVisible = false;
    const auto before = Snapshot();
    std::string out;
    // Bytes go in one at a time and every output is kept, so the check sees each byte come back in
    // order, the escape included; the cast keeps bytes above 0x7f from turning negative where char
    // is signed.
    for (char c : seq) out += FilterEscapes(static_cast<uint8_t>(c)).view();
    EXPECT_EQ(Printable(out), Printable(seq));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(EscActive);
  }
}

// The cursor-position report, read by the device on the other side of a real
// pseudo-terminal.
class ReportTest : public CsiTest {
 protected:
  // An ASSERT inside SetUp ends the test before its body when the device or the port cannot be
  // opened.
  void SetUp() override {
    CsiTest::SetUp();
    ASSERT_TRUE(device_.ok());
    OpenCommPort(device_.path(), 38400, 8, 0, 1);
    ASSERT_EQ(CommPort.State, PortOnline);
  }
  void TearDown() override {
    CloseCommPort();
    CsiTest::TearDown();
  }

  // Everything the device receives until Want has arrived or two seconds
  // have passed.
  std::string ReadDevice(std::size_t Want) { return device_.Receive(Want, 2000); }

  testing_support::PtyDevice device_;
};

// The reply goes to the port, not the screen, so Feed returns nothing; the row comes before the
// column, and a pending wrap reports column 81.
TEST_F(ReportTest, ReportsRowAndColumn) {
  struct Case {
    int col, row;
    std::string_view reply;
  };
  for (Case c :
       {Case{40, 12, "\x1b[12;40R"}, Case{1, 1, "\x1b[1;1R"}, Case{81, 24, "\x1b[24;81R"}}) {
    SCOPED_TRACE(c.reply.substr(1));
    ResetScreen();
    PlaceCursor(c.col, c.row);
    EXPECT_EQ(Feed("\x1b[6n"), "");
    EXPECT_EQ(Printable(ReadDevice(c.reply.size())), Printable(c.reply));
  }
}

// No reply during a paste or while offline, then or later: the next report is
// the first thing the device gets.
TEST_F(ReportTest, NoReplyWhilePastingOrOffline) {
  SetCursorPos(5, 6);
  CloseCommPort();
  ASSERT_EQ(CommPort.State, PortOffline);
  // LastEscTime is cleared, so its becoming nonzero shows the request was still read while
  // offline.
  LastEscTime = 0;
  EXPECT_EQ(Feed("\x1b[6n"), "");
  EXPECT_NE(LastEscTime, 0u);
  OpenCommPort(device_.path(), 38400, 8, 0, 1);
  ASSERT_EQ(CommPort.State, PortOnline);

  // A nonzero PasteBuffer.Pos marks a paste in progress; it goes back to 0 before the last
  // request.
  PasteBuffer.Pos = 1;
  LastEscTime = 0;
  EXPECT_EQ(Feed("\x1b[6n"), "");
  EXPECT_NE(LastEscTime, 0u);
  PasteBuffer.Pos = 0;

  SetCursorPos(7, 8);
  Feed("\x1b[6n");
  // Had either earlier request queued a reply, it would arrive before this one and the comparison
  // would fail.
  const std::string_view reply = "\x1b[8;7R";
  EXPECT_EQ(Printable(ReadDevice(reply.size())), Printable(reply));
}

}  // namespace
}  // namespace vistrel
