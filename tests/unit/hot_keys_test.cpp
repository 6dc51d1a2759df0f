// Hot keys on the headless core: the modifier rule, the ring, the layers, the
// cursor, paste cancel, logging, the bell volume, modem lines and break on
// real file descriptors, and the information box's text.
#include "input/hot_keys.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "live_pty.h"
#include "serial/comm_port.h"
#include "fifo_fixture.h"
#include "text_fixture.h"

namespace vistrel {
namespace {

// Reads the whole file in binary mode, so the "\r" line ends the log keeps are compared exactly as
// written.
std::string ReadFile(const std::filesystem::path& P) {
  std::ifstream in(P, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture on the text screen that also brings the hot-key state to a known start: port reset to
// its default, receive ring empty, no paste time, no window hooks, no log file chosen, and a
// scratch directory for logs and FIFOs. TearDown undoes the same, closes a port a test left online
// and puts the bell volume back.
class HotKeyTest : public TextScreenTest {
 protected:
  void SetUp() override {
    TextScreenTest::SetUp();
    saved_volume_ = BellVolume;
    CommPort = TCommPort{};
    RxBuffer.Head = RxBuffer.Tail = 0;
    LastPasteDuration = 0;
    HotKeyWindow = {};
    // Choosing "" here keeps Alt+L in one test from reopening a file that another test chose.
    LogOpen("", true);  // no log file chosen yet
    // The process id in the name keeps test processes that run side by side from sharing a
    // directory; TearDown removes whatever a test left in it.
    dir_ =
        std::filesystem::temp_directory_path() / ("vistrel-hotkeys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }

  void TearDown() override {
    // Closing and then choosing no file again leaves the next test with logging off and nothing to
    // reopen.
    LogClose();
    LogOpen("", true);
    // A port a test opened on a pty is closed here, so a failed assertion cannot leave it online
    // for the next test.
    if (CommPort.State == PortOnline) CloseCommPort();
    BellVolume = saved_volume_;
    // The bell volume keys queue a bell, so the count is cleared for later tests.
    BellCount = 0;
    HotKeyWindow = {};
    std::filesystem::remove_all(dir_);
    TextScreenTest::TearDown();
  }

  // A key released with the given modifiers.
  static bool Alt(uint16_t Key) { return HandleHotKey(Key, ssAlt); }
  // Only Ctrl is passed, so these calls meet the rule that Alt or Ctrl must be held alone.
  static bool Ctrl(uint16_t Key) { return HandleHotKey(Key, ssCtrl); }

  std::filesystem::path dir_;
  uint8_t saved_volume_ = 0;
};

// Each case puts seven bytes in the ring (head 10, tail 3) and checks both the return value and
// whether the ring was emptied, so a rejected key is also shown to leave the ring alone. Mouse
// buttons in the shift state are ignored; Shift or the other modifier spoils the combination. No
// case shows a message.
TEST_F(HotKeyTest, OnlyAltAloneOrCtrlAloneCount) {
  struct Case {
    uint16_t Key;
    TShiftState Shift;
    bool Hot;
  };
  const Case cases[] = {
      {'A', ssAlt, true},
      {'A', ssAlt | ssLeft | ssMiddle, true},  // mouse buttons do not count
      {'A', ssAlt | ssShift, false},
      {'A', ssAlt | ssCtrl, false},
      {'A', ssCtrl, false},  // no Ctrl+A hot key
      {'A', 0, false},       // Alt already let go when A came up
      {'Q', ssAlt, false},
      {VK_SPACE, ssCtrl, true},
      {VK_SPACE, ssCtrl | ssShift, false},
      {VK_SPACE, ssAlt, false},
  };
  for (const Case& c : cases) {
    RxBuffer.Head = 10;
    RxBuffer.Tail = 3;
    EXPECT_EQ(HandleHotKey(c.Key, c.Shift), c.Hot) << c.Key << " shift " << int(c.Shift);
    const bool dropped = RxBuffer.Head == RxBuffer.Tail;
    EXPECT_EQ(dropped, c.Key == 'A' && c.Hot) << c.Key << " shift " << int(c.Shift);
  }
  EXPECT_TRUE(TakeShownMessages().empty());
}

// The tail sits two slots before the end and the head has wrapped round to 5, so seven bytes wait;
// both end at RxBufferSize - 2, so the head is moved to the tail, not the tail to the head.
TEST_F(HotKeyTest, AltAEmptiesTheRingOnceUnshownBytesWrappedRound) {
  RxBuffer.Tail = RxBufferSize - 2;
  RxBuffer.Head = 5;
  EXPECT_TRUE(Alt('A'));
  EXPECT_EQ(RxBuffer.Head, RxBufferSize - 2);
  EXPECT_EQ(RxBuffer.Tail, RxBufferSize - 2);
}

// Every row becomes spaces, yet the cursor stays at column 7, row 3, where SetCursorPos put it.
TEST_F(HotKeyTest, AltDClearsTheTextButKeepsTheCursor) {
  Write("hello");
  SetCursorPos(7, 3);
  ASSERT_EQ(Cells(1, 1, 5), "hello");
  EXPECT_TRUE(Alt('D'));
  for (int r = 1; r <= ScreenRows; ++r) EXPECT_EQ(Line(r), std::string(ScreenCols, ' ')) << r;
  EXPECT_EQ(CursorCol, 7);
  EXPECT_EQ(CursorRow, 3);
}

// A private bitmap and image take the place of the graphics layer; the red pixel turning black and
// the image being hidden show Alt+C reached them, and "kept" shows the text layer was left alone.
TEST_F(HotKeyTest, AltCClearsAndHidesTheGraphicsLayerOnly) {
  TBitmap layer(ScreenCols * kCellW, ScreenRows * kCellH);
  TControl image;
  GraphicsCanvas = &layer.Canvas();
  GraphicsImage = &image;
  layer.Canvas().SetPixel(30, 40, clRed);
  Write("kept");
  image.Show();
  EXPECT_TRUE(Alt('C'));
  EXPECT_EQ(layer.Canvas().GetPixel(30, 40), clBlack);
  EXPECT_FALSE(image.Visible());
  EXPECT_EQ(Cells(1, 1, 4), "kept");
}

TEST_F(HotKeyTest, AltUTogglesTheCursor) {
  ASSERT_TRUE(CursorVisible);
  EXPECT_TRUE(Alt('U'));
  EXPECT_FALSE(CursorVisible);
  EXPECT_TRUE(Alt('U'));
  EXPECT_TRUE(CursorVisible);
}

// Cancelling empties text, length and position but leaves LastPasteDuration at 1234.
TEST_F(HotKeyTest, AltZCancelsAPasteAndKeepsTheLastDuration) {
  PasteBuffer.Text = "10 PRINT\r20 GOTO 10\r";
  PasteBuffer.Len = static_cast<int32_t>(PasteBuffer.Text.size());
  PasteBuffer.Pos = 4;
  LastPasteDuration = 1234;
  EXPECT_TRUE(Alt('Z'));
  EXPECT_EQ(PasteBuffer.Pos, 0);
  EXPECT_EQ(PasteBuffer.Len, 0);
  EXPECT_TRUE(PasteBuffer.Text.empty());
  EXPECT_EQ(LastPasteDuration, 1234u);
  // With no paste running nothing changes.
  EXPECT_TRUE(Alt('Z'));
  EXPECT_EQ(PasteBuffer.Pos, 0);
  EXPECT_EQ(LastPasteDuration, 1234u);
}

// With "" chosen in SetUp there is no file to reopen, so Alt+L leaves logging off and shows the
// padded failure message.
TEST_F(HotKeyTest, AltLWithoutAnyLogFileSaysSo) {
  EXPECT_TRUE(Alt('L'));
  EXPECT_FALSE(Logging);
  EXPECT_EQ(TakeShownMessages(),
            std::vector<std::string>{"\r      Failed to append to log file      \r"});
}

// The chosen log has become a FIFO nobody reads: Alt+L fails at once, with
// the message of any file it cannot append to.
TEST_F(HotKeyTest, AltLOnAFifoWithoutAReaderFailsAtOnce) {
  // The log is opened and closed as a real file first so that a path is chosen; the path is then
  // replaced by a FIFO.
  const auto path = dir_ / "session.log";
  ASSERT_TRUE(LogOpen(path.string(), false));
  LogClose();
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The reader's Drain is passed to FinishesPromptly as the second callback, for the case where
  // Alt+L does not return in time.
  TFifoReader rescue(path.string());
  EXPECT_TRUE(FinishesPromptly([&] { Alt('L'); }, [&] { rescue.Drain(); }))
      << "Alt+L waited for a reader";
  EXPECT_FALSE(Logging);
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{AppendFailedMessage()});
}

// "unlogged\r" is written while logging is off and never reaches the file; the second Alt+L
// appends, so the file ends as "one\rtwo\r".
TEST_F(HotKeyTest, AltLStopsAndThenAppendsToTheSameFile) {
  const auto path = dir_ / "session.log";
  ASSERT_TRUE(LogOpen(path.string(), false));
  Write("one\r");
  EXPECT_TRUE(Alt('L'));
  EXPECT_FALSE(Logging);
  EXPECT_EQ(ReadFile(path), "one\r");
  Write("unlogged\r");
  EXPECT_TRUE(Alt('L'));
  EXPECT_TRUE(Logging);
  Write("two\r");
  EXPECT_TRUE(Alt('L'));
  EXPECT_FALSE(Logging);
  EXPECT_EQ(ReadFile(path), "one\rtwo\r");
  EXPECT_TRUE(TakeShownMessages().empty());
}

// After a failed LogOpen, Alt+L shows the same append-failed message and logging stays off.
TEST_F(HotKeyTest, AltLOnAFileThatCannotBeReopenedLeavesLoggingOff) {
  EXPECT_FALSE(LogOpen((dir_ / "missing-dir" / "x.log").string(), false));
  EXPECT_TRUE(Alt('L'));
  EXPECT_FALSE(Logging);
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{AppendFailedMessage()});
}

// The volume steps by 5 and is held within 0 to 100: 52 down gives 47, 3 down gives 0, 98 up gives
// 100. The bar has 20 marks, one per 5: 55 shows 11, and 47 shows 9.
TEST_F(HotKeyTest, BellVolumeKeysStepByFiveWithinTheLimits) {
  struct Case {
    uint8_t From;
    uint16_t Key;
    uint8_t To;
    const char* Bar;
  };
  const Case cases[] = {
      {100, VK_OEM_PERIOD, 100, "||||||||||||||||||||"},
      {0, VK_OEM_COMMA, 0, "--------------------"},
      {52, VK_OEM_COMMA, 47, "|||||||||-----------"},
      {3, VK_OEM_COMMA, 0, "--------------------"},
      {98, VK_OEM_PERIOD, 100, "||||||||||||||||||||"},
      {50, VK_OEM_PERIOD, 55, "|||||||||||---------"},
  };
  // The overlay is hidden and its Tag cleared before every key, so each case proves Alt shows it
  // again and sets Tag to 3000.
  TControl panel, overlay;
  panel.Width = 800;
  panel.Height = 456;
  HotKeyWindow.LayerPanel = &panel;
  HotKeyWindow.Overlay = &overlay;
  for (const Case& c : cases) {
    BellVolume = c.From;
    BellCount = 7;  // queued bells are replaced by one
    overlay.Hide();
    overlay.Tag = 0;
    EXPECT_TRUE(Alt(c.Key));
    EXPECT_EQ(BellVolume, c.To) << int(c.From);
    EXPECT_EQ(BellCount, 1) << int(c.From);
    EXPECT_TRUE(overlay.Visible());
    EXPECT_EQ(overlay.Tag, 3000);
    EXPECT_EQ(BellVolumeCaption(c.To), std::string("BELL volume:\r") + c.Bar);
  }
}

// Each key is pressed twice on the same handle: offline errno stays 0, so nothing is asked of the
// device, and online the request fails with ENOTTY. Keys '1' to '4' use the pty slave, 'B' a plain
// file.
TEST_F(HotKeyTest, ModemLinesAndBreakAreAskedForOnlyOnline) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const auto plain = dir_ / "plain";
  std::FILE* f = std::fopen(plain.c_str(), "w+");
  ASSERT_NE(f, nullptr);
  // A pty has no modem lines and a plain file is no tty: both refuse the
  // request with ENOTTY, which shows that the request reached the kernel.
  struct Case {
    uint16_t Key;
    int Handle;
  };
  const Case cases[] = {{'1', slave}, {'2', slave}, {'3', slave}, {'4', slave}, {'B', fileno(f)}};
  for (const Case& c : cases) {
    CommPort.Handle = c.Handle;
    CommPort.State = PortOffline;
    // errno is cleared before each press so a value left by an earlier call cannot decide the
    // check.
    errno = 0;
    EXPECT_TRUE(Alt(c.Key));
    EXPECT_EQ(errno, 0) << "offline, key " << char(c.Key);
    CommPort.State = PortOnline;
    errno = 0;
    EXPECT_TRUE(Alt(c.Key));
    EXPECT_EQ(errno, ENOTTY) << "online, key " << char(c.Key);
    EXPECT_EQ(CommPort.State, PortOnline) << "a refused request keeps the port";
  }
  // The handles belong to this test, so the port is reset before they are closed and TearDown
  // finds nothing online.
  CommPort = TCommPort{};
  EXPECT_TRUE(TakeShownMessages().empty());
  std::fclose(f);
  ::close(slave);
  ::close(master);
}

// A break is sent at once, however much output waits: what the kernel still
// holds for the device is dropped first, not sent before the break.
TEST_F(HotKeyTest, AltBDropsQueuedOutputBeforeTheBreak) {
  testing_support::PtyDevice device;
  ASSERT_TRUE(device.ok());
  OpenCommPort(device.path(), 9600, 8, 0, 1);
  ASSERT_EQ(CommPort.State, PortOnline);
  // queued counts bytes written through the port, arrived those already readable on the master;
  // the assertion makes sure some bytes were still held back when the break is sent.
  const std::size_t queued = device.FillFrom(CommPort.Handle);
  const int arrived = testing_support::BytesWaiting(device.master());
  ASSERT_GT(queued, static_cast<std::size_t>(arrived));

  EXPECT_TRUE(Alt('B'));
  EXPECT_EQ(CommPort.State, PortOnline);
  ASSERT_TRUE(WriteCommPort("<end>"));
  // Expected are exactly arrived copies of 'f' before "<end>"; any held-back byte that was still
  // sent would make the text longer.
  EXPECT_EQ(device.ReceiveUntil("<end>", 10000),
            std::string(static_cast<std::size_t>(arrived), 'f'))
      << "only what had reached the device comes before the next write";
  EXPECT_TRUE(TakeShownMessages().empty());
}

// After Ctrl+Space takes the port offline, a second press calls the Reconnect hook because the
// port name is still saved; once the name is cleared the hook is not called.
TEST_F(HotKeyTest, CtrlSpaceDisconnectsAndWithoutASavedPortDoesNothing) {
  testing_support::PtyDevice device;
  ASSERT_TRUE(device.ok());
  OpenCommPort(device.path(), 9600, 8, 0, 1);
  ASSERT_EQ(CommPort.State, PortOnline) << (TakeShownMessages().empty() ? "" : "open failed");
  EXPECT_TRUE(Ctrl(VK_SPACE));
  EXPECT_EQ(CommPort.State, PortOffline);

  int reconnects = 0;
  HotKeyWindow.Reconnect = [&] { ++reconnects; };
  EXPECT_TRUE(Ctrl(VK_SPACE));
  EXPECT_EQ(reconnects, 1) << "the saved port is opened again";
  CommPort.PortName.clear();
  EXPECT_TRUE(Ctrl(VK_SPACE));
  EXPECT_EQ(reconnects, 1);
  EXPECT_TRUE(TakeShownMessages().empty());
}

// Ctrl+1 turns double buffering off and Ctrl+2 turns it on, and each shows its state as a padded
// message.
TEST_F(HotKeyTest, CtrlOneAndTwoSwitchDoubleBuffering) {
  EXPECT_TRUE(Ctrl('1'));
  EXPECT_TRUE(Ctrl('2'));
  EXPECT_EQ(TakeShownMessages(),
            (std::vector<std::string>{"\r      Double Buffering is OFF      \r",
                                      "\r      Double Buffering is ON      \r"}));
}

// Offline the box shows only the font and the cell size, even with a paste time set. Online it
// adds the connection times and the last paste in seconds with one decimal, cut off rather than
// rounded: 999 ms gives 0.9, 12345 gives 12.3, 60099 gives 60.0.
TEST_F(HotKeyTest, InfoBoxTexts) {
  TInfoBox offline;
  offline.FontName = "DejaVu Sans Mono";
  offline.CellWidth = 10;
  offline.CellHeight = 19;
  offline.LastPasteMs = 5000;  // not shown offline
  EXPECT_EQ(InfoBoxText(offline), "\r\r      DejaVu Sans Mono      \r\r      (10 x 19)      \r");

  struct Case {
    uint64_t PasteMs;
    const char* Shown;
  };
  const Case cases[] = {{0, "0.0"}, {999, "0.9"}, {12345, "12.3"}, {60099, "60.0"}};
  for (const Case& c : cases) {
    TInfoBox online = offline;
    online.Online = true;
    online.ConnectedFor = "2m 05s";
    online.SinceRx = "3 seconds";
    online.SinceTx = "41 ms";
    online.LastPasteMs = c.PasteMs;
    EXPECT_EQ(InfoBoxText(online),
              std::string("\r\r      DejaVu Sans Mono      \r\r      (10 x 19)      \r\r"
                          "      connected for 2m 05s      \r"
                          "      last RxD was 3 seconds ago      \r"
                          "      last TxD was 41 ms ago      \r\r"
                          "      last paste took ") +
                  c.Shown + " seconds      \r");
  }
}

// The font name comes from the ScreenFontName hook; the 10 x 19 matches the cursor label's size.
TEST_F(HotKeyTest, CtrlEightShowsTheCellOfTheCursorLabel) {
  HotKeyWindow.ScreenFontName = [] { return std::string("Monospace"); };
  EXPECT_TRUE(Ctrl('8'));
  EXPECT_EQ(TakeShownMessages(),
            std::vector<std::string>{"\r\r      Monospace      \r\r      (10 x 19)      \r"});
}

}  // namespace
}  // namespace vistrel
