/*
 * Tests the byte filter that turns DLE-started, CR-ended text into calls on the graphics
 * primitives. Feed passes bytes one at a time to FilterGraphicsCommands, which holds them in
 * GraphicsBuf until a CR arrives or the length limit is passed. A command that succeeds releases
 * nothing, shows and invalidates the image and swallows the LFs that follow. A command that fails
 * releases its text unchanged. The fixture resets the shared globals before each test; the tests
 * also check the diagnostic lines on standard output, the size reply sent over a pseudo-terminal,
 * and the parsing of numeric arguments.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "common/types.h"
#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "graphics_test_util.h"
#include "live_pty.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "serial/comm_port.h"

namespace vistrel {
namespace {

// Starts a command; every byte up to the CR is collected rather than shown.
constexpr char DLE = '\x10';
// Expected wherever a decimal argument wraps past the top of int32, as 2147483648 does.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The graphics image as the window would have it: hidden until a command
// succeeds. Counts the repaints asked for.
class LayerImage : public TControl {
 public:
  // Counts calls instead of painting, so a test can tell whether a command asked for a repaint.
  void Invalidate() override { ++Repaints; }
  int Repaints = 0;
};

// Points standard output at a file for the lifetime of the object.
class StdoutCapture {
 public:
  // Flushes before dup so that text already buffered goes to the old target. With no target,
  // mkstemp makes a file that is unlinked at once and so vanishes when fd_ is closed.
  explicit StdoutCapture(const char* target = nullptr) {
    std::fflush(stdout);
    saved_ = dup(1);
    if (target) {
      fd_ = open(target, O_WRONLY);
    } else {
      char name[] = "/tmp/vistrel-gfx-stdout-XXXXXX";
      fd_ = mkstemp(name);
      unlink(name);
    }
    // From here on, descriptor 1 refers to the capture file.
    dup2(fd_, 1);
  }
  ~StdoutCapture() {
    // Restores first, so that closing fd_ cannot leave descriptor 1 pointing at a closed file.
    Restore();
    if (fd_ >= 0) close(fd_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // Can be called more than once, because saved_ is set to -1. clearerr drops the error flag left
  // on stdout by writes to /dev/full or to a closed descriptor, so later output is not affected by
  // it.
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    std::clearerr(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  // Uses pread from offset 0 so the descriptor's own write offset stays where it is; stdout is
  // flushed first so buffered output is included.
  std::string Text() {
    std::fflush(stdout);
    std::string s;
    char buf[512];
    ssize_t n;
    off_t off = 0;
    while ((n = pread(fd_, buf, sizeof buf, off)) > 0) {
      s.append(buf, static_cast<std::size_t>(n));
      off += n;
    }
    return s;
  }
  int fd_ = -1;
  int saved_ = -1;
};

class GraphicsCommands : public GraphicsLayerTest {
 protected:
  // Resets, in order, every global a test may change: the interpreter, so that no half-collected
  // command carries over; diagnostics off; the port offline, so that '?' writes nothing; and no
  // running paste.
  void SetUp() override {
    GraphicsLayerTest::SetUp();
    image_.Hide();
    GraphicsImage = &image_;
    ResetGraphicsInterpreter();
    DiagMode = DiagOff;
    CommPort.State = PortOffline;
    PasteBuffer.Pos = 0;
  }

  // Passes the bytes one at a time and joins what comes out.
  static std::string Feed(const std::string& bytes) {
    // The output of each byte is appended to out as it arrives. For a command of n bytes ended by
    // CR, out stays empty when the command succeeds.
    std::string out;
    ShortString o;
    for (char ch : bytes) {
      FilterGraphicsCommands(o, static_cast<uint8_t>(ch));
      out += o.str();
    }
    return out;
  }
  // Frames text as DLE + text + CR, so the result is two bytes longer than text: "P 1 2" becomes 7
  // bytes.
  static std::string Command(const std::string& text) { return DLE + text + '\r'; }

  LayerImage image_;
};

// Each command runs on a grey layer; the same primitive calls, made directly
// on a second layer, must give the same pixels, ink and pen. A command that
// fails must leave the layer, the ink and the pen as they were, pass on its
// text whole and leave the LFs after it alone.
TEST_F(GraphicsCommands, CommandsReachThePrimitivesWithTheirArguments) {
  struct Case {
    std::string text;
    std::function<void()> expected;  // null: the command fails
  };
  // These cases show the parsing rules. Space, comma, semicolon, tab and control bytes all
  // separate fields. A sign ends a command name but a digit does not, so "I255" is an unknown
  // word. Any prefix of a name selects it. Fractions are truncated. Fields beyond the number a
  // command needs are ignored, even when they are not numbers, but too few fields make the command
  // fail.
  const Case cases[] = {
      {"?", [] {}},
      {"LINE 10 20 30 40", [] { GraphicsLine(10, 20, 30, 40); }},
      {"line,10;20 30,40", [] { GraphicsLine(10, 20, 30, 40); }},
      {"line", nullptr},
      {"LINE", nullptr},
      {"c", nullptr},
      {"C", nullptr},
      {"L-5,10,20,30", [] { GraphicsLine(-5, 10, 20, 30); }},
      {"L 5 -10 20 30", [] { GraphicsLine(5, -10, 20, 30); }},
      {"PLOT+1,+2", [] { GraphicsPlot(1, 2); }},
      {"PLOT-1-2", nullptr},
      {"I255,0,0,1", nullptr},
      {"PLOT 1.9 2.9 7", [] { GraphicsPlot(1, 2); }},
      {"CLEAR 0 0 10", nullptr},
      {"", nullptr},
      {"   ,;\t", nullptr},
      {std::string("P") + DLE + "1,2", [] { GraphicsPlot(1, 2); }},
      {"CLEARX 1 2 3 4", nullptr},
      {"CL 1 2 3 4", nullptr},
      {",;P,,1;;2,,", [] { GraphicsPlot(1, 2); }},
      {"c 0 0 10 10", [] { GraphicsClear(0, 0, 10, 10); }},
      {"Clear 5,5,60,40", [] { GraphicsClear(5, 5, 60, 40); }},
      {"x 1 2", nullptr},
      {"-5 1 2", nullptr},
      {"? 1 2", [] {}},
      {"Plot\t3\t4", [] { GraphicsPlot(3, 4); }},
      {"PLOT 1\x07\x05 2", [] { GraphicsPlot(1, 2); }},
      {"PLOT 1\n2", [] { GraphicsPlot(1, 2); }},
      {"P 1", nullptr},
      {"P 1 x", nullptr},
      {"P x 1", nullptr},
      {"P 1 2e", nullptr},
      {"P 1 --2", nullptr},
      {"P 1e2 2.5E1", [] { GraphicsPlot(100, 25); }},
      {"P -0.9 .5e1", [] { GraphicsPlot(0, 5); }},
      {"P 4294967297 2147483648", [] { GraphicsPlot(1, kMin); }},
      {"INK 300 -5 128 3", [] { GraphicsInk(300, -5, 128, 3); }},
      {"i 0 255 0 2.7", [] { GraphicsInk(0, 255, 0, 2); }},
      {"ARC 0 0 100 100 0 90", [] { GraphicsArc(0, 0, 100, 100, 0, 90); }},
      {"A 0,0,100,100,90.7,0", [] { GraphicsArc(0, 0, 100, 100, 90, 0); }},
      {"ARC 0 0 100 100 0", nullptr},
      {"FILL 5 5", [] { GraphicsFill(5, 5); }},
      {"MOVETO 7 8", [] { GraphicsMoveTo(7, 8); }},
      {"m 7 8", [] { GraphicsMoveTo(7, 8); }},
      {"DRAWTO 100 3", [] { GraphicsDrawTo(100, 3); }},
      {"SCROLL 0 0 99 99 10 -3", [] { GraphicsScroll(0, 0, 99, 99, 10, -3); }},
      {"S 0 0 99 99 10 -3 junk", [] { GraphicsScroll(0, 0, 99, 99, 10, -3); }},
      {"SCROLL 0 0 99 99 10", nullptr},
      {"F", nullptr},
      {"\xC4 1 2", nullptr},
  };
  // Receives the same primitive calls directly, giving the pixels and pen a command ought to
  // produce.
  TBitmap reference(kLayerWidth, kLayerHeight);
  for (const Case& c : cases) {
    SCOPED_TRACE("command: " + c.text);
    // A line from the origin first, so that the pen and the layer show what
    // a command changes.
    for (TBitmap* b : {&layer_, &reference}) {
      GraphicsCanvas = &b->Canvas();
      b->Canvas().Brush.Color = 0x808080;
      b->Canvas().FillRect(0, 0, kLayerWidth, kLayerHeight);
      b->Canvas().Brush.Color = clBlack;
      GraphicsInk(255, 0, 0, 1);
      GraphicsLine(0, 0, 40, 200);
    }
    // Resetting visibility and the repaint count makes the checks below reflect only this case.
    image_.Hide();
    image_.Repaints = 0;
    GraphicsCanvas = &layer_.Canvas();
    // The trailing "\n\nA" shows LF handling: a success swallows both LFs and only "A" comes out,
    // while a failure releases everything.
    const std::string out = Feed(Command(c.text) + "\n\nA");
    // Runs the expected calls on the reference. A failing case leaves the reference as it was
    // prepared.
    GraphicsCanvas = &reference.Canvas();
    if (c.expected) c.expected();
    GraphicsCanvas = &layer_.Canvas();

    const bool ok = c.expected != nullptr;
    EXPECT_EQ(out, ok ? "A" : Command(c.text) + "\n\nA");
    EXPECT_EQ(image_.Visible(), ok);
    EXPECT_EQ(image_.Repaints > 0, ok);
    EXPECT_EQ(layer_.Canvas().Pen.Color, reference.Canvas().Pen.Color);
    EXPECT_EQ(layer_.Canvas().Pen.Width, reference.Canvas().Pen.Width);
    EXPECT_EQ(layer_.Canvas().PenPos.X, reference.Canvas().PenPos.X);
    EXPECT_EQ(layer_.Canvas().PenPos.Y, reference.Canvas().PenPos.Y);
    // Commands that fill, such as CLEAR and FILL, must leave the brush black.
    EXPECT_EQ(layer_.Canvas().Brush.Color, clBlack);
    int differ = 0;
    for (int y = 0; y < kLayerHeight; ++y)
      for (int x = 0; x < kLayerWidth; ++x)
        differ += layer_.Canvas().GetPixel(x, y) != reference.Canvas().GetPixel(x, y);
    EXPECT_EQ(differ, 0);
    // The interpreter must be idle with an empty buffer, so that no case leaks into the next one.
    EXPECT_FALSE(GraphicsActive);
    EXPECT_TRUE(GraphicsBuf.empty());
  }
}

TEST_F(GraphicsCommands, PlainTextPassesByteForByte) {
  // Includes CR and LF: with no command pending, neither is swallowed.
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != DLE) all += static_cast<char>(b);
  EXPECT_EQ(Feed(all), all);
  EXPECT_FALSE(image_.Visible());
}

TEST_F(GraphicsCommands, CollectionYieldsNothingUntilTheCommandEnds) {
  ShortString o;
  for (char ch : std::string("\x10PLOT 1 2")) {
    FilterGraphicsCommands(o, static_cast<uint8_t>(ch));
    EXPECT_TRUE(o.empty());
    EXPECT_TRUE(GraphicsActive);
  }
  // The buffer keeps the leading DLE; the ending CR is never stored.
  EXPECT_EQ(GraphicsBuf, std::string_view("\x10PLOT 1 2"));
  FilterGraphicsCommands(o, '\r');
  EXPECT_TRUE(o.empty());
  EXPECT_FALSE(GraphicsActive);
  // Set only after a success, so the LFs that follow are dropped.
  EXPECT_TRUE(GraphicsSkipLF);
  EXPECT_EQ(Pixel(1, 2), clRed);
}

TEST_F(GraphicsCommands, LinesAfterSuccessAreSwallowedUntilAnotherByte) {
  // Any byte other than LF ends the swallowing, so a later LF is shown.
  EXPECT_EQ(Feed(Command("P 1 2") + "X\n"), "X\n");
  EXPECT_FALSE(GraphicsSkipLF);
  // Three LFs are swallowed, then the CR ends swallowing and the final LF passes.
  EXPECT_EQ(Feed(Command("P 1 2") + "\n\n\n\r\n"), "\r\n");
  // A command straight after another one's CR starts normally.
  EXPECT_EQ(Feed(Command("P 5 6") + Command("P 7 8") + "\nZ"), "Z");
  EXPECT_EQ(Pixel(5, 6), clRed);
  EXPECT_EQ(Pixel(7, 8), clRed);
  // After a failure the LFs reach the screen.
  EXPECT_EQ(Feed(Command("nope") + "\n"), Command("nope") + "\n");
}

TEST_F(GraphicsCommands, OverlongCommandIsAbandonedAtItsByteAfterTheLimit) {
  // GraphicsMaxLength counts the DLE, so this text is one byte over the limit.
  const std::string text = DLE + std::string(GraphicsMaxLength, 'A');  // 251 bytes
  ShortString o;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    FilterGraphicsCommands(o, static_cast<uint8_t>(text[i]));
    ASSERT_TRUE(o.empty()) << i;
    ASSERT_LE(GraphicsBuf.size(), GraphicsMaxLength);
  }
  FilterGraphicsCommands(o, static_cast<uint8_t>(text.back()));
  // The byte that overflows is released together with everything collected before it.
  EXPECT_EQ(o.str(), text);
  EXPECT_FALSE(GraphicsActive);
  EXPECT_TRUE(GraphicsBuf.empty());
  // The abandoned command no longer waits for a CR, so CR passes as plain text.
  EXPECT_EQ(Feed("\rB\n"), "\rB\n");
  EXPECT_FALSE(image_.Visible());
}

TEST_F(GraphicsCommands, CommandOfExactlyTheLimitRuns) {
  std::string text = "PLOT 9 9";
  // GraphicsMaxLength - 2 bytes of text plus DLE and CR fill the limit exactly; the CR counts
  // toward it.
  text.resize(GraphicsMaxLength - 2, ' ');
  EXPECT_EQ(Command(text).size(), GraphicsMaxLength);
  EXPECT_EQ(Feed(Command(text)), "");
  EXPECT_EQ(Pixel(9, 9), clRed);
  // One byte more and the CR is the byte that overflows.
  text += ' ';
  EXPECT_EQ(Feed(Command(text)), Command(text));
}

TEST_F(GraphicsCommands, DiagnosticLinesShowTheCommandAsItArrived) {
  // DiagCodes writes one line per command: PASS or FAIL, then the text with DLE shown as "<DLE>",
  // other control bytes as they arrived, and no CR.
  DiagMode = DiagCodes;
  StdoutCapture cap;
  Feed(Command("?"));
  Feed(Command("P, 1;2\x07"));
  Feed(Command("x"));
  Feed(Command(""));
  Feed(DLE + std::string(GraphicsMaxLength, 'B'));
  const std::string text = cap.Text();
  // Restores before checking, so that test failure messages reach the real stdout.
  cap.Restore();
  // The overlong line shows only the GraphicsMaxLength - 1 letters collected after the DLE; the
  // byte that overflowed is left out.
  EXPECT_EQ(text, "PASS: <DLE>?\nPASS: <DLE>P, 1;2\x07\nFAIL: <DLE>x\nFAIL: <DLE>\nFAIL: <DLE>" +
                      std::string(GraphicsMaxLength - 1, 'B') + "\n");
}

TEST_F(GraphicsCommands, NoDiagnosticLinesInTheOtherModes) {
  // Neither mode writes diagnostic lines, even for a failing command.
  for (int32_t mode : {DiagOff, DiagRxData}) {
    DiagMode = mode;
    StdoutCapture cap;
    Feed(Command("?") + Command("x"));
    EXPECT_EQ(cap.Text(), "");
  }
}

TEST_F(GraphicsCommands, FailingStandardOutputChangesNothing) {
  DiagMode = DiagCodes;
  {
    // Writes to /dev/full fail for lack of space; drawing and the filtered output must not depend
    // on them.
    StdoutCapture full("/dev/full");
    EXPECT_EQ(Feed(Command("P 3 3") + "\n"), "");
    EXPECT_EQ(Feed(Command("bad") + "\n"), Command("bad") + "\n");
  }
  {
    StdoutCapture closed("/dev/null");
    // Closing descriptor 1 makes stdout writes fail on a bad descriptor; the destructor still
    // restores the saved one.
    close(1);
    EXPECT_EQ(Feed(Command("P 4 4") + "\n"), "");
    EXPECT_EQ(Feed(Command("bad")), Command("bad"));
  }
  EXPECT_EQ(Pixel(3, 3), clRed);
  EXPECT_EQ(Pixel(4, 4), clRed);
}

TEST_F(GraphicsCommands, ShownLayerStaysShownAndIsRepaintedAgain) {
  image_.Show();
  Feed(Command("P 1 1"));
  Feed(Command("P 2 2"));
  EXPECT_TRUE(image_.Visible());
  // Every success asks for a repaint, even when the layer is already visible.
  EXPECT_EQ(image_.Repaints, 2);
  // Without an image the commands still draw.
  GraphicsImage = nullptr;
  EXPECT_EQ(Feed(Command("P 3 3")), "");
  EXPECT_EQ(Pixel(3, 3), clRed);
}

// The size query answered to a device on the other side of a pseudo-terminal.
class GraphicsSizeReply : public GraphicsCommands {
 protected:
  void SetUp() override {
    GraphicsCommands::SetUp();
    // Saves the port and restores it in TearDown, so that the fixture's offline state comes back.
    savedPort_ = CommPort;
    ASSERT_TRUE(device_.ok());
    // Opens the pseudo-terminal's path as the serial port; the test stops if it does not come
    // online.
    OpenCommPort(device_.path(), 38400, 8, 0, 1);
    ASSERT_EQ(CommPort.State, PortOnline) << device_.path();
  }
  void TearDown() override {
    CloseCommPort();
    CommPort = savedPort_;
    // A failed send would be reported through a shown message, so none may be left over.
    EXPECT_TRUE(TakeShownMessages().empty());
    GraphicsCommands::TearDown();
  }

  // What the device has received, up to and including the first Last byte,
  // waiting at most five seconds for it.
  std::string Receive(char Last) {
    // Adds Last back to what ReceiveUntil returns, so a test can compare against the whole reply,
    // terminator included.
    const std::string marker(1, Last);
    return device_.ReceiveUntil(marker, 5000) + marker;
  }

  testing_support::PtyDevice device_;
  TCommPort savedPort_;
};

TEST_F(GraphicsSizeReply, OnlineTheDeviceReceivesWidthAndHeight) {
  EXPECT_EQ(Feed(Command("?") + "\n"), "");
  // The reply is "width, height" and a CR, here for the 800 by 456 layer.
  EXPECT_EQ(Receive('\r'), "800, 456\r");
  EXPECT_TRUE(image_.Visible());
  // The reply follows the layer's size.
  TBitmap other(640, 480);
  GraphicsCanvas = &other.Canvas();
  EXPECT_EQ(Feed(Command("? 1 2")), "");
  EXPECT_EQ(Receive('\r'), "640, 480\r");
}

TEST_F(GraphicsSizeReply, NothingIsSentWhileAPasteRuns) {
  // While a paste runs the query still succeeds and shows the layer, but nothing is sent.
  PasteBuffer.Pos = 1;
  EXPECT_EQ(Feed(Command("?") + "\n"), "");
  EXPECT_TRUE(image_.Visible());
  PasteBuffer.Pos = 0;
  // Writes reach the device in order: a reply sent above would come first.
  ASSERT_TRUE(WriteCommPort(ShortString("M")));
  // If a reply had been sent, it would arrive before "M", so getting "M" first shows nothing was
  // written.
  EXPECT_EQ(Receive('M'), "M");
}

// A field is a decimal with an optional sign, fraction and exponent. It is truncated toward zero
// and keeps its low 32 bits: 4294967297 gives 1, and -2147483649 gives 2147483647. Infinite
// results give 0, and so do underflows such as 1e-400.
TEST(GraphicsArguments, DecimalNumbersTruncatedToTheLow32Bits) {
  struct Case {
    const char* field;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"2.9", true, 2},
      {"-2.9", true, -2},
      {"+7", true, 7},
      {"1e3", true, 1000},
      {"1E+3", true, 1000},
      {"25e-1", true, 2},
      {".5", true, 0},
      {"5.", true, 5},
      {"-.75e1", true, -7},
      {"-0", true, 0},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"2147483648", true, kMin},
      {"-2147483648", true, kMin},
      {"-2147483649", true, 2147483647},
      {"4294967297", true, 1},
      {"4294967296.9", true, 0},
      {"-4294967297", true, -1},
      {"9223372036854775807", true, 0},  // rounds to 2^63 as a double
      {"1e19", true, static_cast<int32_t>(static_cast<uint32_t>(10000000000000000000ull))},
      {"-1e19", true, -static_cast<int32_t>(static_cast<uint32_t>(10000000000000000000ull))},
      {"1e400", true, 0},
      {"-1e400", true, 0},
      {"1e-400", true, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1.2.3", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"0x10", false, 0},
      {"$10", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"1,5", false, 0},
      {"12a", false, 0},
      {"1 ", false, 0},
  };
  for (const Case& c : cases) {
    // The sentinel shows that a failed conversion leaves v untouched.
    int32_t v = 12345;
    EXPECT_EQ(ConvertGraphicsArgument(c.field, v), c.ok) << c.field;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.field;
  }
}

}  // namespace
}  // namespace vistrel
