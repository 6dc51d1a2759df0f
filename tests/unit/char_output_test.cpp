/*
 * Tests character output to an 80 by 24 text screen, plus logging of that output to a file or
 * FIFO. The fixture's shared state (CursorCol, CursorRow, ScreenText, ScrollTop, ScrollBottom,
 * InsertMode, BellCount and the cursor label) is set directly by each test. Each test then drives
 * Write or WriteTextChar and checks the cursor and cells. Column 81 means a wrap is pending: the
 * line break waits until the next printable byte. LogTest adds a temporary directory per test, and
 * its TearDown closes any log that is still open.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "fifo_fixture.h"
#include "text_fixture.h"

namespace vistrel {
namespace {

class CharOutputTest : public TextScreenTest {
 protected:
  // Writing 80 cells from column 1 leaves the cursor at column 81 of that row, which is the
  // wrap-pending state other tests rely on.
  void FillRow(int row, char c) {
    SetCursorPos(1, row);
    Write(std::string(80, c));
  }
};

// The 80th character does not move the cursor to row 2; the wrap waits for the next byte, so row 2
// stays blank.
TEST_F(CharOutputTest, EightyCharactersLeaveTheWrapPending) {
  Write(std::string(80, 'a'));
  EXPECT_EQ(CursorCol, 81);
  EXPECT_EQ(CursorRow, 1);
  EXPECT_EQ(Line(1), std::string(80, 'a'));
  EXPECT_EQ(Line(2), std::string(80, ' '));
}

// What the byte after a full row does: {byte, cursor after, where 'x' lands}.
TEST_F(CharOutputTest, BytesAfterAFullRow) {
  // Each case pairs one byte sequence with where the cursor ends up and where a following 'x' is
  // drawn.
  struct Case {
    const char* name;
    std::string bytes;
    int col, row;      // cursor afterwards
    int x_col, x_row;  // where a following 'x' is drawn
  };
  // LF keeps column 81 and moves to row 2, so the following 'x' wraps again and lands at row 3,
  // column 1. BS cancels the pending wrap and lands on column 80.
  const Case cases[] = {
      {"printable wraps", "b", 2, 2, 2, 2},
      {"CR returns", "\r", 1, 1, 1, 1},
      {"CR LF", "\r\n", 1, 2, 1, 2},
      {"LF keeps the pending column", "\n", 81, 2, 1, 3},
      {"VT like LF", "\v", 81, 2, 1, 3},
      {"FF like LF", "\f", 81, 2, 1, 3},
      {"BS goes to 80", "\b", 80, 1, 80, 1},
      {"TAB wraps and tabs", "\t", 9, 2, 9, 2},
      {"NUL ignored", std::string(1, '\0'), 81, 1, 1, 2},
      {"ESC ignored", "\x1b", 81, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing and re-homing keep each case independent of the ones before it.
    ClearTextArea(1, 1, 80, 24);
    SetCursorPos(1, 1);
    Write(std::string(80, 'a'));
    Write(c.bytes);
    EXPECT_EQ(CursorCol, c.col);
    EXPECT_EQ(CursorRow, c.row);
    Write("x");
    // ScreenText is zero-based, indexed as [row - 1][col - 1].
    EXPECT_EQ(ScreenText[c.x_row - 1][c.x_col - 1], 'x');
    // Nothing is erased by the controls: row 1 keeps its letters except
    // where the 'x' itself landed.
    for (int col = 1; col <= 80; ++col) {
      // Only the BS case draws its 'x' on row 1, at column 80.
      if (!(c.x_row == 1 && c.x_col == col)) {
        ASSERT_EQ(ScreenText[0][col - 1], 'a') << col;
      }
    }
  }
}

TEST_F(CharOutputTest, WrapOnTheBottomRowScrollsTheRegion) {
  struct Case {
    int top, bottom, row;
    int want_row;
    bool scrolled;
  };
  for (Case c : {Case{1, 24, 24, 24, true}, Case{5, 20, 20, 20, true}, Case{5, 20, 12, 13, false},
                 Case{5, 20, 24, 24, false}}) {
    ClearTextArea(1, 1, 80, 24);
    // Column 1 of row r holds 'A' + r - 1, so a scroll shows up as shifted letters.
    for (int r = 1; r <= 24; ++r) DrawCharAt(1, r, static_cast<uint8_t>('A' + r - 1));
    ScrollTop = c.top;
    ScrollBottom = c.bottom;
    SetCursorPos(1, c.row);
    // Setting column 81 directly creates a pending wrap without filling the row.
    CursorCol = 81;
    Write("z");
    EXPECT_EQ(CursorRow, c.want_row);
    EXPECT_EQ(CursorCol, 2);
    EXPECT_EQ(ScreenText[c.want_row - 1][0], 'z');
    // Row top holds what was below it when the region scrolled.
    EXPECT_EQ(ScreenText[c.top - 1][0], c.scrolled ? 'A' + c.top : 'A' + c.top - 1);
  }
}

TEST_F(CharOutputTest, BackspaceNeverErases) {
  struct Case {
    int start;
    int want;
  };
  // The cursor moves one column left and stops at 1. From a pending 81 it goes to 80.
  for (Case c : {Case{1, 1}, Case{2, 1}, Case{40, 39}, Case{81, 80}}) {
    FillRow(1, 'q');
    CursorCol = c.start;
    CursorRow = 1;
    Write("\b");
    EXPECT_EQ(CursorCol, c.want);
    EXPECT_EQ(Line(1), std::string(80, 'q'));
  }
}

TEST_F(CharOutputTest, TabBlanksUpToTheNextStop) {
  struct Case {
    int start;
    int end;  // cursor column afterwards; start..end-1 are blanked
  };
  // {72, 73} blanks only column 72, while {73, 81} blanks columns 73..80 and leaves the wrap
  // pending.
  for (Case c : {Case{1, 9}, Case{9, 17}, Case{2, 9}, Case{8, 9}, Case{72, 73}, Case{73, 81},
                 Case{80, 81}}) {
    FillRow(3, 'q');
    SetCursorPos(c.start, 3);
    Write("\t");
    EXPECT_EQ(CursorCol, c.end) << c.start;
    EXPECT_EQ(CursorRow, 3);
    std::string want(80, 'q');
    // For {2, 9}, seven cells (zero-based 1..7, columns 2..8) become blanks.
    want.replace(c.start - 1, c.end - c.start, c.end - c.start, ' ');
    EXPECT_EQ(Line(3), want) << c.start;
  }
}

TEST_F(CharOutputTest, TabStopsAreEveryEighthColumn) {
  SetCursorPos(1, 1);
  // Stops fall at 1 + 8k; the last stop, 81, is the pending-wrap column.
  for (int stop : {9, 17, 25, 33, 41, 49, 57, 65, 73, 81}) {
    Write("\t");
    EXPECT_EQ(CursorCol, stop);
  }
  // With the wrap pending the next TAB starts a new line.
  Write("\t");
  EXPECT_EQ(CursorCol, 9);
  EXPECT_EQ(CursorRow, 2);
}

// With the region set to rows 3..10, the last FillRow leaves the wrap pending on row 10, the
// region's bottom row.
TEST_F(CharOutputTest, TabWithWrapPendingOnTheRegionBottomScrolls) {
  ScrollTop = 3;
  ScrollBottom = 10;
  FillRow(10, 'b');
  FillRow(9, 'a');
  FillRow(10, 'b');
  EXPECT_EQ(CursorCol, 81);
  Write("\t");
  EXPECT_EQ(CursorRow, 10);
  EXPECT_EQ(CursorCol, 9);
  // The region scrolled once: row 10's 'b's moved up to row 9, and the TAB then ran on the new
  // blank row 10.
  EXPECT_EQ(Line(9), std::string(80, 'b'));
  EXPECT_EQ(Line(10), std::string(80, ' '));
}

TEST_F(CharOutputTest, LineFeedStepInsideAndOutsideTheRegion) {
  struct Case {
    const char* name;
    int top, bottom, row, feeds;
    int want_row;
    int scrolls;  // how many times the region moved up
  };
  // Inside the region LF steps down; at the region bottom it scrolls instead. Outside the region
  // it steps down until row 24 and never scrolls.
  const Case cases[] = {
      {"inside", 1, 24, 5, 3, 8, 0},
      {"bottom of full screen", 1, 24, 24, 1, 24, 1},
      {"bottom of region", 5, 20, 20, 2, 20, 2},
      {"walks to region bottom then scrolls", 5, 20, 18, 4, 20, 2},
      {"below the region", 5, 20, 22, 3, 24, 0},
      {"above the region", 5, 20, 2, 2, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollTop = c.top;
    ScrollBottom = c.bottom;
    // Row labels in column 2 are redrawn each case because earlier cases may have scrolled them.
    for (int r = 1; r <= 24; ++r) DrawCharAt(2, r, static_cast<uint8_t>('A' + r - 1));
    SetCursorPos(7, c.row);
    for (int i = 0; i < c.feeds; ++i) Write("\n");
    EXPECT_EQ(CursorRow, c.want_row);
    EXPECT_EQ(CursorCol, 7);
    // Worked case: from row 18, four feeds reach 19 and 20 and then scroll twice, so row 5 holds
    // 'A' + 4 + 2 = 'G'.
    EXPECT_EQ(ScreenText[c.top - 1][1], 'A' + c.top - 1 + c.scrolls);
    // Rows outside the region never move.
    if (c.top > 1) {
      EXPECT_EQ(ScreenText[c.top - 2][1], 'A' + c.top - 2);
    }
    if (c.bottom < 24) {
      EXPECT_EQ(ScreenText[c.bottom][1], 'A' + c.bottom);
    }
    if (c.scrolls) {
      // The line brought in at the region bottom is blank.
      EXPECT_EQ(ScreenText[c.bottom - 1][1], ' ');
    }
  }
}

TEST_F(CharOutputTest, InsertModeShiftsTheRestOfTheRow) {
  struct Case {
    const char* name;
    int col;  // cursor column before the character (81 = wrap pending)
    int row;
    std::string row_after;  // the cursor's row (the next one after a wrap)
    int text_row;
  };
  // Each text row holds "abc" at columns 1..3 and 'z' at column 80.
  const std::string abc = "abc" + std::string(76, ' ') + "z";
  const Case cases[] = {
      {"middle", 2, 4, "aXbc" + std::string(75, ' ') + " ", 4},
      {"column 80 overwrites", 80, 4, "abc" + std::string(76, ' ') + "X", 4},
      {"wrap pending inserts on the next row", 81, 4, "Xabc" + std::string(76, ' '), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTextArea(1, 1, 80, 24);
    // The row after c.row also gets text, so the pending-wrap case has something to shift.
    for (int r : {c.row, c.row + 1}) {
      SetCursorPos(1, r);
      Write(abc);
    }
    InsertMode = true;
    SetCursorPos(1, c.row);
    // Set after SetCursorPos so column 81 can be used.
    CursorCol = c.col;
    Write("X");
    InsertMode = false;
    EXPECT_EQ(Line(c.text_row), c.row_after);
    EXPECT_EQ(CursorRow, c.text_row);
  }
}

TEST_F(CharOutputTest, UpperBytesAreGlyphsThatAdvance) {
  // Bytes from 0x7F upward each take one cell, here shown as '?', and advance the cursor;
  // LastRxChar keeps the last byte received.
  Write("\x7f\x80\xb0\xff");
  EXPECT_EQ(CursorCol, 5);
  EXPECT_EQ(Cells(1, 1, 4), "????");
  EXPECT_EQ(LastRxChar, 0xFF);
}

TEST_F(CharOutputTest, UnknownControlsChangeOnlyLastRxChar) {
  for (int b : {0x00, 0x01, 0x05, 0x06, 0x0E, 0x0F, 0x10, 0x1B, 0x1F}) {
    FillRow(2, 'm');
    SetCursorPos(5, 2);
    // The label is reset before each byte, so any mark set by the byte would show.
    label.Tag = 0;
    label.Hide();
    WriteTextChar(static_cast<uint8_t>(b));
    EXPECT_EQ(LastRxChar, b);
    EXPECT_EQ(CursorCol, 5);
    EXPECT_EQ(CursorRow, 2);
    EXPECT_EQ(Line(2), std::string(80, 'm'));
    EXPECT_EQ(label.Tag, 0) << b;
    EXPECT_FALSE(label.Visible()) << b;
    EXPECT_EQ(BellCount.load(), 0);
  }
}

TEST_F(CharOutputTest, WhichBytesMarkTheCursorMoved) {
  struct Case {
    uint8_t byte;
    bool marks;
  };
  // Printable bytes, BS, TAB, LF and CR set label.Tag to 1 and show the label. VT, FF, BEL, DEL
  // and upper bytes do neither, even though VT and FF move the cursor.
  for (Case c : {Case{'A', true}, Case{' ', true}, Case{'~', true}, Case{'\b', true},
                 Case{'\t', true}, Case{'\n', true}, Case{'\r', true}, Case{'\v', false},
                 Case{'\f', false}, Case{0x07, false}, Case{0x7F, false}, Case{0xC4, false}}) {
    SetCursorPos(10, 10);
    label.Tag = 0;
    label.Hide();
    WriteTextChar(c.byte);
    EXPECT_EQ(label.Tag, c.marks ? 1 : 0) << int(c.byte);
    EXPECT_EQ(label.Visible(), c.marks) << int(c.byte);
  }
  // During a paste or with the cursor switched off the label stays hidden.
  for (int i = 0; i < 2; ++i) {
    // i == 0 is a paste in progress with the cursor visible; i == 1 is the cursor hidden with no
    // paste. In both, Tag is still set but the label is not shown.
    CursorVisible = i == 0;
    PasteBuffer.Pos = i == 0 ? 1 : 0;
    label.Tag = 0;
    label.Hide();
    WriteTextChar('A');
    EXPECT_EQ(label.Tag, 1);
    EXPECT_FALSE(label.Visible());
  }
}

TEST_F(CharOutputTest, BellsQueueUpToTheLimit) {
  // BEL only queues bells: 20 of them leave the count capped at 16, and the cursor stays put.
  Write(std::string(20, '\a'));
  EXPECT_EQ(BellCount.load(), 16);
  EXPECT_EQ(CursorCol, 1);
  // From 15, two BELs reach the cap of 16 and the second one is dropped.
  BellCount = 15;
  Write("\a\a");
  EXPECT_EQ(BellCount.load(), 16);
}

// The bell thread counts down while the window thread counts up; a lost
// update on either side would leave the totals unequal.
TEST_F(CharOutputTest, BellCountLosesNoConcurrentDecrement) {
  std::atomic<bool> stop{false};
  std::atomic<long> played{0};
  std::thread bell([&] {
    while (!stop.load()) {
      uint8_t n = BellCount.load();
      if (n == 0) {
        std::this_thread::yield();
      } else if (BellCount.compare_exchange_weak(n, static_cast<uint8_t>(n - 1))) {
        ++played;
      }
    }
  });
  long rung = 0;
  // Staying well below the limit means every BEL must be counted.
  while (rung < 50000) {
    // Keeping the count under 8, well below the cap of 16, means no BEL is dropped, so played plus
    // the remaining count must equal rung.
    if (BellCount.load() < 8) {
      WriteTextChar(0x07);
      ++rung;
    } else {
      std::this_thread::yield();
    }
  }
  stop = true;
  bell.join();
  EXPECT_EQ(played.load() + BellCount.load(), rung);
}

TEST_F(CharOutputTest, WorksWithoutCanvasOrLabel) {
  TextCanvas = nullptr;
  CellLabel = nullptr;
  // Traced: "ab", TAB to column 9, 'c', CR, LF to row 2, then DEL draws '?' at row 2, column 1,
  // leaving the cursor at 2,2.
  Write("ab\tc\r\n\x7f");
  ScrollTextArea(1, 1, 80, 24, -1);
  ShiftTextLine(1, 80, 3, 1);
  UpdateTextBitmap();
  // The expected cells show the -1 scroll moving both rows down one, and the shift moving row 3
  // one cell right. Neither call moves the cursor.
  EXPECT_EQ(Cells(3, 1, 4), " ?  ");
  EXPECT_EQ(Cells(2, 1, 10), "ab      c ");
  EXPECT_EQ(CursorCol, 2);
  EXPECT_EQ(CursorRow, 2);
}

class LogTest : public CharOutputTest {
 protected:
  std::string dir;
  void SetUp() override {
    CharOutputTest::SetUp();
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the directory's name.
    char tmpl[] = "/tmp/vistrel-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    CharOutputTest::TearDown();
    LogClose();
    std::remove((dir + "/log.txt").c_str());
    std::remove((dir + "/fifo").c_str());
    rmdir(dir.c_str());
  }
  // Makes the FIFO Path, opens it for reading into Reader, then logs to it.
  static void LogToFifoWithReader(const std::string& Path, int& Reader) {
    ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
    // The reader is opened non-blocking first, so this open does not wait for a writer, and
    // LogOpen then finds a reader present.
    Reader = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Reader, 0);
    ASSERT_TRUE(LogOpen(Path, false));
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(LogTest, LoggedBytesReachTheDiskAtCr) {
  const std::string path = dir + "/log.txt";
  ASSERT_TRUE(LogOpen(path, false));
  EXPECT_TRUE(Logging);
  // Only printable bytes, BS, TAB, LF and CR are logged; BEL, VT, FF, ESC, DEL and 0xC4 are
  // dropped, so the file gets "OK\r".
  Write("O\aK\v\f\x1b\x7f\xc4\r");
  // Flushed at the CR, while the log is still open.
  EXPECT_EQ(Read(path), "OK\r");
  Write("\n\tx\by\r");
  EXPECT_EQ(Read(path), "OK\r\n\tx\by\r");
  // "tail" has no CR, so it reaches the file only when LogClose runs.
  Write("tail");
  EXPECT_TRUE(LogClose());
  EXPECT_FALSE(Logging);
  EXPECT_EQ(Read(path), "OK\r\n\tx\by\rtail");
  // Nothing goes to a closed log.
  Write("more\r");
  EXPECT_EQ(Read(path), "OK\r\n\tx\by\rtail");
}

TEST_F(LogTest, ReopeningAppendsUnderTheKeptName) {
  const std::string path = dir + "/log.txt";
  ASSERT_TRUE(LogOpen(path, false));
  Write("one\r\n");
  LogClose();
  // The name outlives the close, so it can be reused to reopen in append mode.
  EXPECT_EQ(LogFile.Name(), path);
  ASSERT_TRUE(LogOpen(LogFile.Name(), true));
  Write("two\r\n");
  LogClose();
  EXPECT_EQ(Read(path), "one\r\ntwo\r\n");
  // Creating it anew truncates.
  ASSERT_TRUE(LogOpen(path, false));
  Write("3\r");
  LogClose();
  EXPECT_EQ(Read(path), "3\r");
}

TEST_F(LogTest, OpenFailuresLeaveLoggingOffAndKeepTheName) {
  struct Case {
    std::string path;
    bool append;
  };
  // The cases cover a missing parent directory, a directory as the path, and an empty path, in
  // both create and append modes. Each failure still records the attempted path as the name.
  for (const Case& c : {Case{dir + "/no/such/dir/log.txt", false}, Case{dir + "/no/such", true},
                        Case{dir, false}, Case{"", true}}) {
    EXPECT_FALSE(LogOpen(c.path, c.append)) << c.path;
    EXPECT_FALSE(Logging);
    EXPECT_FALSE(LogFile.IsOpen());
    EXPECT_EQ(LogFile.Name(), c.path);
  }
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST_F(LogTest, FullDiskEndsLoggingSilently) {
  // Opening /dev/full succeeds, but every write to it fails for lack of space.
  ASSERT_TRUE(LogOpen("/dev/full", false));
  // The flush at the CR fails and logging stops. Meanwhile CR has returned to column 1, so "CD"
  // overwrites "AB".
  Write("AB\rCD");
  EXPECT_FALSE(Logging);
  EXPECT_FALSE(LogFile.IsOpen());
  EXPECT_EQ(LogFile.Name(), "/dev/full");
  EXPECT_TRUE(TakeShownMessages().empty());
  // The screen goes on as before.
  EXPECT_EQ(Cells(1, 1, 2), "CD");
  EXPECT_EQ(CursorCol, 3);
}

TEST_F(LogTest, FullDiskFoundWhenTheBufferFillsWithoutCr) {
  ASSERT_TRUE(LogOpen("/dev/full", false));
  // A long run without CR still has to reach the file some time.
  for (int i = 0; i < 10000 && Logging; ++i) WriteTextChar('x');
  EXPECT_FALSE(Logging);
  EXPECT_TRUE(TakeShownMessages().empty());
}

// A FIFO nobody reads fails to open at once, as any file that cannot be
// opened, for creating and for appending alike.
TEST_F(LogTest, FifoWithoutAReaderFailsAtOnce) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "create");
    bool opened = true;
    int err = 0;
    // rescue is a second reader for the same FIFO, used only by the callback that runs if LogOpen
    // blocks.
    TFifoReader rescue(fifo);
    EXPECT_TRUE(FinishesPromptly(
        [&] {
          opened = LogOpen(fifo, append);
          // errno is read straight after LogOpen, before anything else can change it.
          err = errno;
        },
        [&] { rescue.Drain(); }))
        << "opening the log waited for a reader";
    EXPECT_FALSE(opened);
    // ENXIO is what a non-blocking write-only open of a FIFO with no reader gives.
    EXPECT_EQ(err, ENXIO);
    EXPECT_FALSE(Logging);
    EXPECT_FALSE(LogFile.IsOpen());
    EXPECT_EQ(LogFile.Name(), fifo);
    // This resets the log state before the next mode is tried.
    LogClose();
  }
}

// A reader that takes nothing: once the FIFO is full the next write would
// wait, and fails instead; logging ends, the screen goes on.
TEST_F(LogTest, FifoWhoseReaderStopsReadingEndsLogging) {
  const std::string fifo = dir + "/fifo";
  int reader = -1;
  ASSERT_NO_FATAL_FAILURE(LogToFifoWithReader(fifo, reader));
  const std::string line = std::string(60, 'x') + "\r\n";
  std::size_t written = 0;
  // 4 << 20 is 4194304 bytes, far more than the FIFO can hold before writes would wait.
  const std::size_t limit = 4 << 20;
  TFifoReader rescue(fifo);
  // The duplicate lets rescue drain the same reader if a write blocks.
  rescue.Fd = dup(reader);
  EXPECT_TRUE(FinishesPromptly(
      [&] {
        while (Logging && written < limit) {
          for (char c : line) WriteTextChar(static_cast<uint8_t>(c));
          written += line.size();
        }
      },
      [&] { rescue.Drain(); }))
      << "a log write waited for the reader";
  EXPECT_FALSE(Logging);
  EXPECT_FALSE(LogFile.IsOpen());
  EXPECT_LT(written, limit);
  EXPECT_TRUE(TakeShownMessages().empty());
  // After logging ends, output still reaches the screen.
  Write("ok");
  EXPECT_EQ(Cells(CursorRow, 1, 2), "ok");
  close(reader);
}

// The reader goes away: the next write fails, logging ends, and no SIGPIPE
// ends the program or is left waiting for it.
TEST_F(LogTest, FifoWhoseReaderGoesAwayEndsLoggingNotTheProgram) {
  const std::string fifo = dir + "/fifo";
  int reader = -1;
  ASSERT_NO_FATAL_FAILURE(LogToFifoWithReader(fifo, reader));
  Write("one\r");
  char buf[16] = {};
  // The CR flushed exactly the four bytes "one\r".
  ASSERT_EQ(read(reader, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "one\r");
  close(reader);
  // This write fails because no reader is left.
  Write("two\r");
  EXPECT_FALSE(Logging);
  EXPECT_FALSE(LogFile.IsOpen());
  EXPECT_TRUE(TakeShownMessages().empty());
  sigset_t pending;
  sigemptyset(&pending);
  // sigpending lists signals that are blocked and waiting. SIGPIPE among them would mean a blocked
  // signal is still queued for the process.
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "a SIGPIPE waits to be delivered";
}

}  // namespace
}  // namespace vistrel
