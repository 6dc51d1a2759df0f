// The escape interpreter: collection, endings, the parameter parsers and the
// two-byte commands. Bytes in, state and the filter's output out.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "escape_fixture.h"

namespace vistrel {
namespace {

using testing_support::Printable;
using testing_support::ScreenRow;
using testing_support::Snapshot;
using testing_support::TerminalFixture;

TEST(ParamParsers, FieldsCountsAndSingleValues) {
  struct Case {
    std::string_view text;
    int32_t count, f1, f2, f3;
    bool single_ok;
    int32_t single;
  };
  const Case cases[] = {
      {"", 0, 0, 0, 0, true, 0},
      {"012", 1, 12, 0, 0, true, 12},
      {"1;2;3", 3, 1, 2, 3, false, 0},
      {"5;;7", 3, 5, 0, 7, false, 0},
      {";", 2, 0, 0, 0, false, 0},
      {"?25", -1, 0, 0, 0, false, 0},
      {"2147483647", 1, 2147483647, 0, 0, true, 2147483647},
      {"2147483648", 1, 0, 0, 0, false, 0},
      // Beyond the examples: leading zeros never overflow, a field after an
      // oversized one still reads, a "?" spoils only its own field.
      {"000000000000000000000000000042", 1, 42, 0, 0, true, 42},
      {"99999999999;7", 2, 0, 7, 0, false, 0},
      {"1;?2;3", -1, 1, 0, 3, false, 0},
      {";5", 2, 0, 5, 0, false, 0},
      {"1;", 2, 1, 0, 0, false, 0},
      {"0", 1, 0, 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("params \"") + std::string(c.text) + "\"");
    EXPECT_EQ(CountParams(c.text), c.count);
    EXPECT_EQ(GetParam(c.text, 1), c.f1);
    EXPECT_EQ(GetParam(c.text, 2), c.f2);
    EXPECT_EQ(GetParam(c.text, 3), c.f3);
    int32_t n = -99;
    EXPECT_EQ(ParseSingleParam(c.text, n), c.single_ok);
    EXPECT_EQ(n, c.single);
  }
}

TEST(ParamParsers, IndexBelowTwoGivesTheFirstField) {
  for (int32_t index : {1, 0, -1, -2147483647})
    EXPECT_EQ(GetParam("8;9", index), 8) << "index " << index;
}

class FilterTest : public TerminalFixture {};

TEST_F(FilterTest, BytesOutsideASequencePassUnchanged) {
  for (int b = 0; b < 256; ++b) {
    if (b == 0x1B) continue;
    const ShortString out = FilterEscapes(static_cast<uint8_t>(b));
    ASSERT_EQ(out.size(), 1u) << "byte " << b;
    EXPECT_EQ(static_cast<uint8_t>(out[0]), b);
    EXPECT_FALSE(EscActive);
  }
}

TEST_F(FilterTest, EscAloneWaitsForTheNextByte) {
  EXPECT_TRUE(FilterEscapes(0x1B).empty());
  EXPECT_TRUE(EscActive);
  EXPECT_EQ(EscBuf, "\x1b");
  // The 0x9B of an 8-bit CSI has no meaning here; it ends the sequence as an
  // unknown second byte.
  EXPECT_EQ(FilterEscapes(0x9B), "\x1b\x9b");
  EXPECT_FALSE(EscActive);
  EXPECT_TRUE(EscBuf.empty());
}

// Abandoned sequences reach the screen as text, and the controls in them act
// downstream as if they had arrived on their own.
TEST_F(FilterTest, AbandonedSequencesAreShownAsText) {
  struct Case {
    std::string_view in;
    std::string_view out;   // what the filter lets through
    std::string_view row1;  // the start of row 1 afterwards
    int col;
    int enqs;
  };
  const Case cases[] = {
      {"\x1b(B", "\x1b(B", "(B ", 3, 0},
      {"\033c", "\033c", "c ", 2, 0},
      {"\x1b=\x1b>\x1b#\x1bP", "\x1b=\x1b>\x1b#\x1bP", "=>#P ", 5, 0},
      {"\x1b\x1b", "\x1b\x1b", " ", 1, 0},
      {"\0336", "\0336", "6 ", 2, 0},
      {"\x1bx", "\x1bx", "x ", 2, 0},
      // The second ESC abandons the first sequence, and what follows it arrives
      // at an idle interpreter.
      {"\x1b[1\x1b[2J", "\x1b[1\x1b[2J", "[1[2J ", 6, 0},
      {"\x1b]0;ti\x05tle", "\x1b]0;ti\x05tle", "]0;title ", 9, 1},
      {"\x1b[12\x05", "\x1b[12\x05", "[12 ", 4, 1},
      {"XXXX\x1b[12\rY", "XXXX\x1b[12\rY", "YXXX[12 ", 2, 0},
      {"\x1b\x05", "\x1b\x05", " ", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.in));
    ResetScreen();
    enq_count_ = 0;
    EXPECT_EQ(Printable(Feed(c.in)), Printable(c.out));
    EXPECT_EQ(ScreenRow(1).substr(0, c.row1.size()), c.row1);
    EXPECT_EQ(CursorCol, c.col);
    EXPECT_EQ(CursorRow, 1);
    EXPECT_EQ(enq_count_, c.enqs);
    EXPECT_FALSE(EscActive);
    EXPECT_TRUE(EscBuf.empty());
  }
}

TEST_F(FilterTest, OscRingsTheBell) {
  const uint8_t before = BellCount;
  Feed("\x1b]0;title\x07");
  EXPECT_EQ(BellCount, before + 1);
  EXPECT_EQ(ScreenRow(1).substr(0, 9), "]0;title ");
  BellCount = before;
}

TEST_F(FilterTest, LengthLimitDecidesAtTheFinalByte) {
  struct Case {
    std::size_t digits;
    bool completes;
  };
  for (Case c : {Case{246, true}, Case{247, true}, Case{248, false}, Case{249, false}}) {
    SCOPED_TRACE(c.digits);
    ResetScreen();
    SetCursorPos(1, 10);
    // The digits read as the count 1 however many leading zeros they carry.
    const std::string seq = "\x1b[" + std::string(c.digits - 1, '0') + "1A";
    std::string out;
    for (char ch : seq) {
      out += FilterEscapes(static_cast<uint8_t>(ch)).view();
      ASSERT_LE(EscBuf.size(), EscMaxLength);
    }
    EXPECT_FALSE(EscActive);
    if (c.completes) {
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(CursorRow, 9);
    } else {
      // The 251st byte ends the sequence whatever it is; the collected text
      // and anything after it go on as text.
      EXPECT_EQ(out, seq);
      EXPECT_EQ(CursorRow, 10);
    }
  }
}

TEST_F(FilterTest, OverlongSequenceIsAbandonedWhateverItsLastByte) {
  // 248 digits: the 251st byte is a digit and still ends the sequence.
  const std::string seq = "\x1b[" + std::string(249, '1');
  std::string out;
  for (char ch : seq) out += FilterEscapes(static_cast<uint8_t>(ch)).view();
  EXPECT_EQ(out, seq);
  EXPECT_FALSE(EscActive);
  EXPECT_EQ(Feed("A"), "A");
}

class DiagTest : public TerminalFixture {
 protected:
  // What feeding Bytes writes to standard output in diagnostic mode Mode.
  std::string Run(int32_t Mode, std::string_view Bytes) {
    DiagMode = Mode;
    ::testing::internal::CaptureStdout();
    Feed(Bytes);
    std::fflush(stdout);
    DiagMode = DiagOff;
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(DiagTest, PassAndFailLinesOnlyInCodeMode) {
  EXPECT_EQ(Run(DiagCodes, "\x1b[5A\x1bx"), "PASS: <ESC>[5A\nFAIL: <ESC>x\n");
  EXPECT_EQ(Run(DiagCodes, "\x1b[2J"), "PASS: <ESC>[2J\n");
  // The rest of the sequence goes out unchanged, controls included.
  EXPECT_EQ(Run(DiagCodes, "\x1b[1\r"), "FAIL: <ESC>[1\r\n");
  EXPECT_EQ(Run(DiagOff, "\x1b[5A\x1bx"), "");
  EXPECT_EQ(Run(DiagRxData, "\x1b[5A\x1bx"), "");
}

// Every sequence ends exactly once: one line each, completed or abandoned.
TEST_F(DiagTest, EverySequenceEndsInExactlyOneLine) {
  struct Case {
    std::string_view seq;
    bool pass;
  };
  const Case cases[] = {
      {"\0337", true},
      {"\0338", true},
      {"\033D", true},
      {"\033E", true},
      {"\x1bM", true},
      {"\x1b[A", true},
      {"\x1b[B", true},
      {"\x1b[C", true},
      {"\x1b[D", true},
      {"\x1b[H", true},
      {"\x1b[f", true},
      {"\x1b[J", true},
      {"\x1b[K", true},
      {"\x1b[P", true},
      {"\x1b[@", true},
      {"\x1b[X", true},
      {"\x1b[M", true},
      {"\x1b[L", true},
      {"\x1b[m", true},
      {"\x1b[6n", true},
      {"\x1b[r", true},
      {"\x1b[4h", true},
      {"\x1b[4l", true},
      {"\x1b[3J", false},
      {"\x1b[4K", false},
      {"\x1b[5n", false},
      {"\x1b[5r", false},
      {"\x1b[?1m", false},
      {"\x1b[1;2;3H", false},
      {"\x1b[1;2P", false},
      {"\x1b[?5L", false},
      {"\x1b[h", false},
      {"\x1b[c", false},
      {"\x1b[s", false},
      {"\x1b[1 ", false},
      {"\033c", false},
      {"\x1b[2147483648X", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq));
    ResetScreen();
    const std::string expected =
        std::string(c.pass ? "PASS: <ESC>" : "FAIL: <ESC>") + std::string(c.seq.substr(1)) + "\n";
    EXPECT_EQ(Run(DiagCodes, c.seq), expected);
    EXPECT_FALSE(EscActive);
  }
}

// Standard output closed or full: the line is lost, the terminal goes on.
TEST_F(DiagTest, FailingStandardOutputDoesNotStopSequences) {
  struct Case {
    const char* name;
    bool close_it;
  };
  for (Case c : {Case{"full", false}, Case{"closed", true}}) {
    SCOPED_TRACE(c.name);
    ResetScreen();
    SetCursorPos(1, 10);
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    if (c.close_it) {
      close(STDOUT_FILENO);
    } else {
      const int full = open("/dev/full", O_WRONLY);
      ASSERT_GE(full, 0);
      dup2(full, STDOUT_FILENO);
      close(full);
    }
    DiagMode = DiagCodes;
    const std::string out = Feed("\x1b[2A\x1bxY\x1b[3C");
    DiagMode = DiagOff;
    std::fflush(stdout);
    std::clearerr(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(out, "\x1bxY");
    EXPECT_FALSE(EscActive);
    EXPECT_TRUE(EscBuf.empty());
    EXPECT_EQ(CursorRow, 8);
    EXPECT_EQ(CursorCol, 6);  // "x", "Y", then three forward
  }
}

TEST_F(FilterTest, OnlyCompletedSequencesStampTheTime) {
  struct Case {
    std::string_view seq;
    bool stamps;
  };
  const Case cases[] = {
      {"\0337", true},    {"\0338", true},  {"\x1b[2J", true}, {"\x1b[6n", true}, {"\x1bx", false},
      {"\x1b[3J", false}, {"\x1b[", false}, {"\x1b", false},   {"plain", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq));
    ResetScreen();
    LastEscTime = 1;
    AdvanceFakeTickCount(10);
    Feed(c.seq);
    EXPECT_EQ(LastEscTime, c.stamps ? GetTickCount64() : 1u);
  }
}

TEST_F(FilterTest, SavedCursorRestoresOnceWithAttributes) {
  Put(1, 5, std::string(80, 'x'));  // wrap pending
  ASSERT_EQ(CursorCol, 81);
  Feed(
      "\x1b[1;31;44m\x1b"
      "7\x1b[0;32m\x1b[10;10H");
  EXPECT_EQ(SavedCursor.Col, 81);
  EXPECT_EQ(SavedCursor.Row, 5);
  Feed("\0338");
  // The saved 81 comes back as 80: the wrap is no longer pending.
  EXPECT_EQ(CursorCol, 80);
  EXPECT_EQ(CursorRow, 5);
  EXPECT_EQ(CurAttr, (TTextAttributes{1, 4, fsBold, false, false}));
  Feed("Z");
  EXPECT_EQ(ScreenRow(5)[79], 'Z');
  EXPECT_EQ(CursorRow, 5);
  // A second restore has nothing to restore.
  Feed(
      "\x1b[2;2H\x1b[m\x1b"
      "8");
  EXPECT_EQ(CursorCol, 2);
  EXPECT_EQ(CursorRow, 2);
  EXPECT_EQ(CurAttr, (TTextAttributes{7, 0, 0, false, false}));
}

TEST_F(FilterTest, RestoreWithoutSaveCompletesAndChangesNothing) {
  Feed("\x1b[7;9H\x1b[35m");
  const auto before = Snapshot();
  LastEscTime = 0;
  EXPECT_EQ(Feed("\0338"), "");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_NE(LastEscTime, 0u);
}

// Index, next line and reverse index against the region. The letters are the
// first column of rows 1..24 ("a" on row 1 to start with); a blank shows where
// a row was scrolled in.
TEST_F(FilterTest, IndexNextLineAndReverseIndexFollowTheRegion) {
  const std::string all = "abcdefghijklmnopqrstuvwx";
  struct Case {
    int top, bottom, col, row;
    std::string_view seq;
    int want_col, want_row;
    std::string_view column;
  };
  const Case cases[] = {
      {1, 24, 7, 24, "\033D", 7, 24, "bcdefghijklmnopqrstuvwx "},
      {1, 24, 7, 10, "\033D", 7, 11, all},
      {5, 10, 7, 20, "\033D", 7, 20, "abcdfghij klmnopqrstuvwx"},
      {5, 10, 7, 10, "\033D", 7, 10, "abcdfghij klmnopqrstuvwx"},
      {5, 10, 7, 2, "\033D", 7, 3, all},  // above the region: just moves
      {5, 10, 7, 10, "\033E", 1, 10, "abcdfghij klmnopqrstuvwx"},
      {5, 10, 7, 6, "\033E", 1, 7, all},
      {5, 10, 7, 22, "\033E", 1, 22, "abcdfghij klmnopqrstuvwx"},
      {5, 10, 7, 5, "\x1bM", 7, 5, "abcd efghiklmnopqrstuvwx"},
      {5, 10, 7, 2, "\x1bM", 7, 2, "abcd efghiklmnopqrstuvwx"},
      {5, 10, 7, 22, "\x1bM", 7, 21, all},  // below the region: just moves
      {1, 24, 7, 1, "\x1bM", 7, 1, " abcdefghijklmnopqrstuvw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.seq) + " from row " + std::to_string(c.row) + " region " +
                 std::to_string(c.top) + ".." + std::to_string(c.bottom));
    ResetScreen();
    ASSERT_EQ(LetterRows(), all);
    ScrollTop = c.top;
    ScrollBottom = c.bottom;
    SetCursorPos(c.col, c.row);
    EXPECT_EQ(Feed(c.seq), "");
    EXPECT_EQ(CursorCol, c.want_col);
    EXPECT_EQ(CursorRow, c.want_row);
    EXPECT_EQ(FirstColumn(), c.column);
  }
}

TEST_F(FilterTest, IndexAndReverseIndexKeepAPendingWrap) {
  Put(1, 5, std::string(80, 'x'));
  Feed("\033D");
  EXPECT_EQ(CursorCol, 81);
  EXPECT_EQ(CursorRow, 6);
  Feed("\x1bM\x1bM");
  EXPECT_EQ(CursorCol, 81);
  EXPECT_EQ(CursorRow, 4);
}

// Collection is the interpreter's alone: screen work between two bytes of a
// sequence, as the reset or a local echo does, leaves it in collection.
TEST_F(FilterTest, CollectionSurvivesScreenWorkBetweenBytes) {
  Feed("\x1b[");
  ClearTextArea(1, 1, ScreenCols, ScreenRows);
  Put(30, 12, "echo");
  EXPECT_TRUE(EscActive);
  EXPECT_EQ(Feed("H"), "");
  EXPECT_EQ(CursorCol, 1);
  EXPECT_EQ(CursorRow, 1);
}

}  // namespace
}  // namespace vistrel
