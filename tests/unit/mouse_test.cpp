/*
 * Checks the mouse encoder: the reports MouseReport builds for each MouseMode value, the modifier
 * bits, the wheel sequences, the pixel-to-cell mapping of MouseMoveEvent, and the MouseButtonEvent
 * and MouseWheelEvent handlers writing to a real pseudo-terminal. The table tests only compare
 * strings. The MouseEvents fixture opens CommPort on a PtyDevice and reads what the handlers sent
 * by writing a marker and receiving up to it. CommPort, PasteBuffer, MouseCol and MouseRow are
 * globals that the cases change, so the fixture saves them in SetUp and restores them in TearDown.
 */
#include "input/mouse.h"

#include <gtest/gtest.h>

#include <string>

#include "common/types.h"
#include "live_pty.h"
#include "platform/dialogs.h"
#include "serial/comm_port.h"

namespace vistrel {
namespace {

using testing_support::PtyDevice;
using namespace std::string_literals;

// Pixel width and height of one character cell, passed to every handler.
constexpr int32_t kCellW = 10;
constexpr int32_t kCellH = 19;

// Every value MouseMode can take, and a few it cannot.
TEST(MouseReportTable, EveryMode) {
  // b is 20, the sum of the Shift (4) and Ctrl (16) values shown in ModifierValues.
  constexpr int32_t b = 4 + 16;  // Shift and Ctrl
  const struct {
    int32_t mode;
    int32_t col, row;
    std::string press, release;
  } cases[] = {
      {0x0000, 1, 1, "", ""},
      {0x0100, 1, 1, "", ""},
      {0x1000, 1, 1, "", ""},
      {0x1100, 1, 1, "", ""},
      {0x0011, 1, 1, "", ""},
      {-1, 1, 1, "", ""},
      {0x0001, 1, 1, "\x1b[M !!", ""},  // X10: no modifiers, presses only
      {0x0001, 80, 24, "\x1b[M p8", ""},
      {0x0010, 1, 1,
       "\x1b[M"
       "4!!",
       "\x1b[M"
       "7!!"},  // 52, 33, 33 and 55, 33, 33
      {0x0010, 80, 24,
       "\x1b[M"
       "4p8",
       "\x1b[M"
       "7p8"},
      {0x0101, 5, 3, "\x1b[<0;5;3M", ""},
      {0x0110, 80, 24, "\x1b[<20;80;24M", "\x1b[<20;80;24m"},
      {0x1001, 5, 3, "\x1b[32;5;3M", ""},
      {0x1010, 12, 7, "\x1b[52;12;7M", "\x1b[55;12;7M"},
  };
  // In the legacy form each byte is 32 plus its value. X10 at column 80, row 24 gives 'p' (112)
  // and '8' (56). Normal mode adds b = 20 to button 0 for a press ('4', 52) and to 3 for a release
  // ('7', 55). SGR and urxvt write decimal numbers instead: SGR marks the release with 'm', urxvt
  // adds 32 to the button, and X10 variants send no release.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode 0x" << std::hex << c.mode);
    EXPECT_EQ(MouseReport(c.mode, true, c.col, c.row, b).str(), c.press);
    EXPECT_EQ(MouseReport(c.mode, false, c.col, c.row, b).str(), c.release);
  }
}

// The modifier values add up (4, 8, 16; all three give 28), and the normal-mode press byte is 32
// plus that sum: 28 gives '<'.
TEST(MouseReportTable, ModifierValues) {
  const struct {
    bool shift, alt, ctrl;
    int32_t b;
    std::string normalPress;
  } cases[] = {
      {false, false, false, 0, "\x1b[M !!"}, {true, false, false, 4, "\x1b[M$!!"},
      {false, true, false, 8, "\x1b[M(!!"},  {false, false, true, 16, "\x1b[M0!!"},
      {true, true, true, 28, "\x1b[M<!!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MouseModifierValue(c.shift, c.alt, c.ctrl), c.b);
    EXPECT_EQ(MouseReport(MouseNormal, true, 1, 1, c.b).str(), c.normalPress);
    // The X10 reports ignore the modifiers.
    EXPECT_EQ(MouseReport(MouseX10 | MouseUrxvt, true, 5, 3, c.b).str(), "\x1b[32;5;3M");
    EXPECT_EQ(MouseReport(MouseX10 | MouseSgr, true, 5, 3, c.b).str(), "\x1b[<0;5;3M");
  }
}

// Only the sign of the delta counts: 1 and -960 each give one arrow, and 0 gives nothing. Up is
// ESC [A, or ESC [D with Shift; down is ESC [B, or ESC [C with Shift.
TEST(MouseWheelTable, Sequences) {
  const struct {
    int32_t delta;
    bool shift;
    std::string want;
  } cases[] = {
      {120, false, "\x1b[A"},  {-120, false, "\x1b[B"}, {1, false, "\x1b[A"},
      {-960, false, "\x1b[B"}, {120, true, "\x1b[D"},   {-120, true, "\x1b[C"},
      {0, false, ""},          {0, true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WheelSequence(c.delta, c.shift).str(), c.want) << c.delta << " " << c.shift;
}

// Columns count from 1 at x = 0. The expected values fit (x + cell width) / cell width with
// truncation toward zero: x = -11 gives -1 / 10 = 0, and x = -20 gives -1. Rows follow the same
// rule with the cell height.
TEST(MousePointer, CellUnderThePointer) {
  const struct {
    int32_t x, y, col, row;
  } cases[] = {
      {0, 0, 1, 1},
      {kCellW - 1, kCellH - 1, 1, 1},
      {kCellW, 0, 2, 1},
      {0, kCellH, 1, 2},
      {80 * kCellW - 1, 24 * kCellH - 1, 80, 24},
      {80 * kCellW, 24 * kCellH, 81, 25},  // the status line shows it clamped
      {-1, -1, 0, 0},                      // just outside: column 0
      {-kCellW, 0, 0, 1},
      {-kCellW - 1, 0, 0, 1},  // truncated toward zero
      {-2 * kCellW, 0, -1, 1},
  };
  // MouseCol and MouseRow are globals read by the other tests, so they are put back afterwards.
  const int32_t savedCol = MouseCol, savedRow = MouseRow;
  for (const auto& c : cases) {
    MouseMoveEvent(c.x, c.y, kCellW, kCellH);
    EXPECT_EQ(MouseCol, c.col) << c.x;
    EXPECT_EQ(MouseRow, c.row) << c.y;
  }
  MouseCol = savedCol;
  MouseRow = savedRow;
}

// What the handlers send, read from the device end of a real tty up to a
// marker written after them.
constexpr const char* kMark = "<end>";

class MouseEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_port_ = CommPort;
    saved_col_ = MouseCol;
    saved_row_ = MouseRow;
    CommPort = TCommPort{};
    PasteBuffer = TPasteBuffer{};
    // Messages left by earlier tests are drained so that later checks see only this test's
    // messages.
    TakeShownMessages();
    ASSERT_TRUE(dev_.ok());
    OpenCommPort(dev_.path(), 115200, 8, 0, 1);
    ASSERT_EQ(CommPort.State, PortOnline);
  }
  // A paste of one byte, not yet sent. (A whole string is moved in: GCC 12
  // at -O3 falsely reports -Wrestrict where a literal is assigned here.)
  static void StartPaste() {
    // One byte with Pos at 1 is the state StartPaste leaves, and PasteRunning reports it as a
    // running paste.
    PasteBuffer.Text = std::string(1, 'x');
    PasteBuffer.Len = 1;
    PasteBuffer.Pos = 1;
  }
  void TearDown() override {
    CloseCommPort();
    CommPort = saved_port_;
    PasteBuffer = TPasteBuffer{};
    MouseCol = saved_col_;
    MouseRow = saved_row_;
    TakeShownMessages();
  }

  std::string Sent() {
    // A case that closed the port is reopened first, so the marker can always be written and
    // ReceiveUntil has a live device to read from.
    if (CommPort.State != PortOnline) OpenCommPort(dev_.path(), 115200, 8, 0, 1);
    EXPECT_TRUE(WriteCommPort(kMark));
    return dev_.ReceiveUntil(kMark);
  }

  // A press and its release at panel pixel (X, Y).
  void Click(int32_t Mode, bool Left, int32_t B, int32_t X, int32_t Y) {
    MouseButtonEvent(Mode, true, Left, B, X, Y, kCellW, kCellH);
    MouseButtonEvent(Mode, false, Left, B, X, Y, kCellW, kCellH);
  }

  PtyDevice dev_;
  TCommPort saved_port_;
  int32_t saved_col_ = -1, saved_row_ = -1;
};

TEST_F(MouseEvents, PressAndReleaseSendTheReport) {
  const struct {
    int32_t mode, b, x, y;
    std::string sent;
    int32_t col, row;
  } cases[] = {
      {MouseNormal, 4 + 16, 3, 5,
       "\x1b[M"
       "4!!"
       "\x1b[M"
       "7!!",
       1, 1},
      {MouseNormal, 0, 3, 5, "\x1b[M !!\x1b[M#!!", 1, 1},
      {MouseNormal | MouseSgr, 8, 80 * kCellW - 1, 24 * kCellH - 1, "\x1b[<8;80;24M\x1b[<8;80;24m",
       80, 24},
      {MouseX10 | MouseUrxvt, 28, 4 * kCellW, 2 * kCellH + 3, "\x1b[32;5;3M", 5, 3},
      {MouseX10, 0, kCellW, 0, "\x1b[M \"!", 2, 1},
      {MouseSgr, 0, 0, 0, "", 1, 1},  // an encoding without a protocol
      {MouseUrxvt, 0, 0, 0, "", 1, 1},
      // A release with the pointer just left of the panel counts as column 1;
      // one cell farther out the report is dropped, the cell still recorded.
      {MouseNormal, 0, -kCellW + 1, 0, "\x1b[M !!\x1b[M#!!", 1, 1},
      {MouseNormal, 0, -kCellW, 0, "", 0, 1},
      {MouseNormal, 0, 80 * kCellW, 0, "", 81, 1},
      {MouseNormal, 0, 0, 24 * kCellH, "", 1, 25},
  };
  // A click at pixel (0, 0) is cell 1,1. The X10 case at x = kCellW is column 2, so the column
  // byte is 34 ('"'). Cases beyond the panel record the cell but send nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mode 0x" << std::hex << c.mode << std::dec << " at " << c.x << "," << c.y);
    Click(c.mode, true, c.b, c.x, c.y);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(MouseCol, c.col);
    EXPECT_EQ(MouseRow, c.row);
  }
}

// The pointer is first moved to pixel (70, 171), cell 8,10. A click at (0, 0) that got through
// would move the cell to 1,1, so an unchanged cell shows the gate stopped the event before it
// recorded anything.
TEST_F(MouseEvents, GatedEventsSendNothingAndKeepTheCell) {
  const struct {
    const char* why;
    int32_t mode;
    bool left, paste, online;
  } cases[] = {
      {"mode 0", 0, true, false, true},
      {"right or middle button", MouseNormal, false, false, true},
      {"paste running", MouseNormal, true, true, true},
      {"offline", MouseNormal, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    MouseMoveEvent(7 * kCellW, 9 * kCellH, kCellW, kCellH);
    if (c.paste) StartPaste();
    if (!c.online) CloseCommPort();
    Click(c.mode, c.left, 0, 0, 0);
    // The paste is cleared before Sent, so it does not reach the next case; Sent also reopens the
    // port that the offline case closed.
    PasteBuffer = TPasteBuffer{};
    EXPECT_EQ(MouseCol, 8);
    EXPECT_EQ(MouseRow, 10);
    EXPECT_EQ(Sent(), "");
  }
}

// A delta of 360 still sends one sequence. handled stays false only while the copy view is shown,
// which leaves the wheel to the view; when paste or offline blocks the send, the event is still
// marked handled.
TEST_F(MouseEvents, WheelSendsOneSequencePerEvent) {
  const struct {
    const char* why;
    int32_t delta;
    bool shift, copyView, paste, online;
    std::string sent;
    bool handled;
  } cases[] = {
      {"up", 360, false, false, false, true, "\x1b[A", true},
      {"down with shift", -120, true, false, false, true, "\x1b[C", true},
      {"no turn", 0, false, false, false, true, "", true},
      {"paste running", 120, false, false, true, true, "", true},
      {"offline", 120, false, false, false, false, "", true},
      {"copy view shown", 120, false, true, false, true, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.paste) StartPaste();
    if (!c.online) CloseCommPort();
    bool handled = false;
    MouseWheelEvent(c.delta, c.shift, c.copyView, handled);
    PasteBuffer = TPasteBuffer{};
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(Sent(), c.sent);
  }
  // Even the offline case shows no message.
  EXPECT_TRUE(TakeShownMessages().empty());
}

}  // namespace
}  // namespace vistrel
