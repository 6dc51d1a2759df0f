/*
 * Tests of ResetTerminal. Each case builds up the state a session leaves behind: an open log, a
 * filled ring, a running paste, changed attributes, scroll region and modes, drawn graphics,
 * half-collected sequences, bells or a live port. It then calls ResetTerminal and checks which of
 * that state goes back to its defaults and which is left as it was. The fixture puts the graphics
 * layer on a real bitmap sized to the text grid and gives each case a temporary directory for log
 * files. Received feeds bytes through RenderBytes, so interpreter state is reached the way a
 * device would reach it.
 */
#include "shell/reset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/types.h"
#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "input/paste.h"
#include "live_pty.h"
#include "serial/comm_port.h"
#include "shell/rx_pump.h"
#include "terminal/char_output.h"
#include "terminal/csi.h"
#include "terminal/escape.h"
#include "terminal/receive.h"
#include "terminal/screen.h"
#include "terminal/terminal_state.h"
#include "text_fixture.h"

namespace vistrel {
namespace {

using testing_support::PtyDevice;

// The layer is 10 pixels per column and 19 per row; the pixel checks below place text cells on the
// same grid, e.g. row 12 starts at y 11 * 19 = 209.
constexpr int kLayerW = ScreenCols * 10;
constexpr int kLayerH = ScreenRows * 19;

// A text screen and a graphics layer on real bitmaps, with the state a busy
// session leaves behind; restored afterwards.
class Reset : public TextScreenTest {
 protected:
  // CommPort is reset first, so a port left open by an earlier case cannot leak in. label.Tag is
  // zeroed so a case can tell when the reset's cursor move sets it to 1.
  void SetUp() override {
    TextScreenTest::SetUp();
    CommPort = TCommPort{};
    GraphicsCanvas = &layer_.Canvas();
    GraphicsImage = &image_;
    StartTerminalState();
    label.Tag = 0;
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char dir[] = "/tmp/vistrel-reset-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  // The port is closed before the base teardown runs, and the log directory is removed last.
  void TearDown() override {
    CloseCommPort();
    TextScreenTest::TearDown();
    std::filesystem::remove_all(dir_);
  }

  // The file is read in binary mode so CRs come back unchanged; a file that cannot be opened
  // yields an empty string.
  static std::string FileText(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Bytes through the receive chain, as the pump passes them; returns what
  // got through both interpreters.
  static std::string Received(const std::string& Bytes) {
    std::string passed;
    RenderBytes(Bytes, &passed);
    return passed;
  }

  // Reads the layer bitmap itself, so the check does not depend on where GraphicsCanvas points.
  TColor LayerPixel(int x, int y) { return layer_.Canvas().GetPixel(x, y); }

  TBitmap layer_{kLayerW, kLayerH};
  TControl image_;
  std::string dir_;
};

TEST_F(Reset, StopsLoggingAndKeepsTheNameForAReopen) {
  const std::string path = dir_ + "/session.log";
  ASSERT_TRUE(LogOpen(path, false));
  Write("before\r");
  ResetTerminal();
  EXPECT_FALSE(Logging);
  EXPECT_FALSE(LogFile.IsOpen());
  // The name is kept after the close so that a later LogOpen can reuse it.
  EXPECT_EQ(LogFile.Name(), path);
  EXPECT_EQ(FileText(path), "before\r");  // flushed by the close
  // Logging is off now, so this text must not reach the file; the final content check proves that.
  Write("not logged\r");
  // A second reset leaves the closed file alone.
  std::filesystem::remove(path);
  ResetTerminal();
  EXPECT_FALSE(std::filesystem::exists(path));
  // The file is recreated by hand with the first content, so the final text shows that the reopen
  // appended rather than truncated.
  std::ofstream(path, std::ios::binary) << "before\r";
  // Alt+L reopens the same file for appending.
  ASSERT_TRUE(LogOpen(LogFile.Name(), true));
  Write("after\r");
  LogClose();
  EXPECT_EQ(FileText(path), "before\rafter\r");
}

TEST_F(Reset, EmptiesTheRingAndCancelsThePaste) {
  // The ring holds 40 bytes, and the paste is mid-way with state of its own.
  RxBuffer.Tail = 100;
  RxBuffer.Head = 140;
  ASSERT_TRUE(StartPaste("10 PRINT\r20 GOTO 10\r"));
  PasteBuffer.Pos = 5;
  LastPasteDuration = 4321;
  PasteCRsPending = 1;
  ResetTerminal();
  EXPECT_EQ(RxBuffer.Tail, 100u);
  // Emptying moves Head to Tail, so the 40 waiting bytes are discarded rather than read, and Tail
  // stays at 100.
  EXPECT_EQ(RxBuffer.Head, 100u);
  EXPECT_FALSE(PasteRunning());
  EXPECT_EQ(PasteBuffer.Len, 0);
  EXPECT_EQ(PasteBuffer.Text, "");
  EXPECT_EQ(LastPasteDuration, 4321u);  // a cancel is not a finished paste
  EXPECT_EQ(PasteCRsPending, 1);
}

TEST_F(Reset, RestoresAttributesRegionAndModes) {
  const struct {
    int32_t defaultFg;
    bool swap;
  } cases[] = {{7, false}, {2, false}, {7, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fg " << c.defaultFg << " swap " << c.swap);
    DefaultFg = c.defaultFg;
    SwapBW = c.swap;
    Palette = DefaultPalette;
    if (c.swap) {
      // Subtracting from 0x00FFFFFF inverts each of the three 8-bit channels of the entry.
      Palette[0] = 0x00FFFFFF - Palette[0];
      Palette[15] = 0x00FFFFFF - Palette[15];
    }
    CurAttr = TTextAttributes{1, 4, fsBold | fsUnderline, true, true};
    ScrollTop = 5;
    ScrollBottom = 10;
    // The modes are set by the escape sequences a device sends, not by assignment, and the asserts
    // confirm that each one took.
    Received("\x1b[?1000h\x1b[?1006h\x1b[?25l\x1b[4h");
    ASSERT_EQ(MouseMode, MouseNormal | MouseSgr);
    ASSERT_FALSE(CursorVisible);
    ASSERT_TRUE(InsertMode);
    SetCursorPos(40, 12);
    Write("some text");
    // The label is hidden and untagged so the reset's cursor home has to show it and tag it again.
    label.Hide();
    label.Tag = 0;

    ResetTerminal();

    // The foreground is reset to DefaultFg, not to a fixed index; the fg 2 case proves this.
    EXPECT_EQ(CurAttr, (TTextAttributes{c.defaultFg, DefaultBg, 0, false, false}));
    EXPECT_EQ(ScrollTop, 1);
    EXPECT_EQ(ScrollBottom, ScreenRows);
    EXPECT_EQ(MouseMode, 0);
    EXPECT_TRUE(CursorVisible);
    EXPECT_FALSE(InsertMode);
    EXPECT_EQ(CursorCol, 1);
    EXPECT_EQ(CursorRow, 1);
    EXPECT_TRUE(label.Visible());
    EXPECT_EQ(label.Tag, 1);
    EXPECT_EQ(Line(12), std::string(ScreenCols, ' '));
    // Cleared in the default background, as the palette has it now.
    for (int x : {0, 40 * 10 - 5, kLayerW - 1})
      EXPECT_EQ(Pixel(x, 11 * 19 + 3), Palette[DefaultBg]) << x;
    // With the palette swapped, the cleared screen shows white at its corner.
    if (c.swap) {
      EXPECT_EQ(Pixel(0, 0), clWhite);
    }
    // The next character is drawn as one in the plain default attributes.
    Write("A");
    // The canvas state after drawing A is captured. B is then drawn with the plain defaults set by
    // hand; equal colours and style show that the reset left nothing else that changes how text is
    // drawn.
    const TColor ink = TextCanvas->Font.Color, paper = TextCanvas->Brush.Color;
    const TFontStyles style = TextCanvas->Font.Style;
    CurAttr = TTextAttributes{c.defaultFg, DefaultBg, 0, false, false};
    Write("B");
    EXPECT_EQ(ink, TextCanvas->Font.Color);
    EXPECT_EQ(paper, TextCanvas->Brush.Color);
    EXPECT_EQ(paper, Palette[DefaultBg]);
    EXPECT_EQ(style, 0);
  }
}

TEST_F(Reset, ClearsAndHidesTheGraphicsButKeepsThePen) {
  // The DLE-prefixed commands are consumed by the graphics interpreter, so no text gets through.
  EXPECT_EQ(Received("\x10INK 0 255 0 3\r\x10LINE 10 10 200 10\r"), "");
  ASSERT_TRUE(image_.Visible());
  ASSERT_NE(LayerPixel(100, 10), clBlack);
  ResetTerminal();
  EXPECT_FALSE(image_.Visible());
  // Every seventh pixel in both directions is sampled.
  for (int y = 0; y < kLayerH; y += 7)
    for (int x = 0; x < kLayerW; x += 7) ASSERT_EQ(LayerPixel(x, y), clBlack) << x << "," << y;
  // After the reset, pen colour and width are red and 1, not what INK set.
  EXPECT_EQ(GraphicsCanvas->Pen.Color, clRed);
  EXPECT_EQ(GraphicsCanvas->Pen.Width, 1);
  // The next DRAWTO starts where the last line ended, in red and thin.
  EXPECT_EQ(Received("\x10"
                     "DRAWTO 200 100\r"),
            "");
  EXPECT_TRUE(image_.Visible());
  // The vertical line runs from y 10 to y 100 at x 200, so its start point is where the earlier
  // LINE ended.
  EXPECT_EQ(LayerPixel(200, 50), clRed);
  EXPECT_EQ(LayerPixel(201, 50), clBlack);
}

TEST_F(Reset, LeavesAHalfCollectedEscapeSequenceInCollection) {
  // ESC [ is left waiting for its parameters and final byte when the reset comes.
  Received("ab\x1b[");
  ResetTerminal();
  SetCursorPos(30, 9);
  // H completes the kept CSI as cursor home, overriding the SetCursorPos(30, 9) made after the
  // reset, and x is then written at column 1.
  Received("Hx");
  EXPECT_EQ(CursorCol, 2);
  EXPECT_EQ(CursorRow, 1);
  EXPECT_EQ(Cells(1, 1, 1), "x");
  // Mouse reporting stays off until the device asks again.
  Received("\x1b[?9h");
  // Mode 9 alone is set, with none of the mouse bits from before the reset.
  EXPECT_EQ(MouseMode, MouseX10);
}

TEST_F(Reset, LeavesAHalfCollectedGraphicsCommandInCollection) {
  EXPECT_EQ(Received("\x10PLOT 30"), "");
  ResetTerminal();
  // The command being collected is not abandoned, so " 40\r" below completes PLOT 30 40.
  EXPECT_TRUE(GraphicsActive);
  EXPECT_EQ(Received(" 40\r"), "");
  EXPECT_TRUE(image_.Visible());
  // The point is drawn in the red pen that the reset leaves.
  EXPECT_EQ(LayerPixel(30, 40), clRed);
}

TEST_F(Reset, LeavesTheBellQueueAndLastCharacter) {
  Write("x\a\a");
  const uint8_t bells = BellCount;
  ASSERT_GT(bells, 0);
  ResetTerminal();
  EXPECT_EQ(BellCount, bells);
  EXPECT_EQ(LastRxChar, '\a');
}

TEST_F(Reset, BytesWaitingInTheRingAreNeverShown) {
  PtyDevice dev;
  ASSERT_TRUE(dev.ok());
  OpenCommPort(dev.path(), 115200, 8, 0, 1);
  ASSERT_EQ(CommPort.State, PortOnline);
  ASSERT_TRUE(dev.Send("lost"));
  // Four bytes sit in the ring before the reset discards them.
  ASSERT_TRUE(testing_support::PollUntil([] { return RxBufferUsed() == 4; }, ReceiveLoop));
  ResetTerminal();
  ASSERT_TRUE(dev.Send("shown"));
  ASSERT_TRUE(testing_support::PollUntil([] { return RxBufferUsed() == 5; }, ReceiveLoop));
  RenderPump();
  // The sixth cell is blank, so nothing of "lost" was drawn after "shown".
  EXPECT_EQ(Cells(1, 1, 6), "shown ");
}

TEST_F(Reset, KeepsTheConnectionAndSendsNothing) {
  PtyDevice dev;
  ASSERT_TRUE(dev.ok());
  OpenCommPort(dev.path(), 115200, 8, 0, 1);
  ASSERT_EQ(CommPort.State, PortOnline);
  const int handle = CommPort.Handle;
  ResetTerminal();
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_EQ(CommPort.Handle, handle);
  // "<end>" marks the end of the stream; an empty result from ReceiveUntil means the reset itself
  // wrote nothing to the port.
  ASSERT_TRUE(WriteCommPort("<end>"));
  EXPECT_EQ(dev.ReceiveUntil("<end>"), "");
  EXPECT_TRUE(TakeShownMessages().empty());
}

}  // namespace
}  // namespace vistrel
