#include "shell/rx_pump.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "clock_fixture.h"
#include "common/types.h"
#include "device_fixture.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"
#include "serial/comm_port.h"
#include "terminal/char_output.h"
#include "terminal/screen.h"

namespace vistrel {
namespace {

using testing_support::PollUntil;
class RxPumpTest : public DeviceScreenTest {
 protected:
  void SetUp() override {
    DeviceScreenTest::SetUp();
    RxBuffer.Head = RxBuffer.Tail = 0;
    RxHeldBack = false;
  }
  void TearDown() override {
    RxBuffer.Head = RxBuffer.Tail = 0;
    RxHeldBack = false;
    DeviceScreenTest::TearDown();
  }

  // The device sends; once all of it has arrived at the port, one receive
  // loop (one 15 ms tick) takes it.
  void Deliver(const std::string& bytes) {
    ASSERT_TRUE(dev_.Send(bytes));
    ASSERT_TRUE(PollUntil([&] { return Waiting() >= bytes.size(); },
                          [] {
                            pollfd p{CommPort.Handle, POLLIN, 0};
                            poll(&p, 1, 10);
                          }));
    ReceiveLoop();
  }

  static size_t Waiting() {
    int n = 0;
    if (ioctl(CommPort.Handle, FIONREAD, &n) != 0) return 0;
    return static_cast<size_t>(n);
  }

  // Puts bytes straight into the ring, as the receive loop would have.
  static void Fill(const std::string& bytes) {
    for (char c : bytes) {
      RxBuffer.Data[RxBuffer.Head] = static_cast<uint8_t>(c);
      RxBuffer.Head = (RxBuffer.Head + 1) % RxBufferSize;
    }
  }

  // The bytes held in the ring, oldest first, left where they are.
  static std::string RingText() {
    std::string text;
    for (uint32_t i = RxBuffer.Tail; i != RxBuffer.Head; i = (i + 1) % RxBufferSize)
      text += static_cast<char>(RxBuffer.Data[i]);
    return text;
  }

  // Takes up to n bytes out of the ring, as the render pump would.
  static std::string Take(uint32_t n) {
    std::string taken = RingText().substr(0, n);
    RxBuffer.Tail = (RxBuffer.Tail + static_cast<uint32_t>(taken.size())) % RxBufferSize;
    return taken;
  }

  static void WaitForPort() {
    pollfd p{CommPort.Handle, POLLIN, 0};
    poll(&p, 1, 10);
  }
};

TEST_F(RxPumpTest, ReceivedTextReachesTheScreen) {
  GoOnline();
  Deliver("hello\r\nworld");
  RenderPump();
  EXPECT_EQ(RxBufferUsed(), 0u);
  EXPECT_EQ(Cells(1, 1, 5), "hello");
  EXPECT_EQ(Cells(2, 1, 5), "world");
  EXPECT_EQ(CursorCol, 6);
  EXPECT_EQ(CursorRow, 2);
}

TEST_F(RxPumpTest, FullRingDropsTheNewestBytesAndTheirLineFeeds) {
  GoOnline();
  // Leave room for exactly five more bytes, with the indices wrapped around.
  RxBuffer.Tail = 100;
  RxBuffer.Head = 100 - 6;
  ASSERT_EQ(RxBufferUsed(), RxBufferSize - 6);
  PasteCRsPending = 5;

  // Five fit, one LF among them; the rest, with two more LFs, is lost.
  Deliver("a\nbcdef\ngh\n");
  EXPECT_EQ(Waiting(), 0u) << "the port is still drained while the ring is full";

  EXPECT_EQ(RxBufferUsed(), RxBufferSize - 1);
  EXPECT_EQ((RxBuffer.Head + 1) % RxBufferSize, RxBuffer.Tail);
  EXPECT_EQ(PasteCRsPending, 4);  // only the stored LF counted
  std::string stored;
  for (uint32_t i = 100 - 6; i != 100 - 1; ++i) stored += static_cast<char>(RxBuffer.Data[i]);
  EXPECT_EQ(stored, "a\nbcd");

  // Once the pump has taken bytes, new ones are stored again.
  RxBuffer.Tail = (RxBuffer.Tail + 3) % RxBufferSize;
  Deliver("xyz");
  EXPECT_EQ(RxBufferUsed(), RxBufferSize - 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&RxBuffer.Data[99]), 3), "xyz");
}

// While the font dialog holds the pumps, the device sends three times what
// the ring holds; the ring is emptied only now and then, as the render pump
// does once the dialog has closed. After every read the ring holds the
// stream's next bytes and nothing else: no byte is dropped or overwritten.
// A full ring reads nothing; what waits stays in the kernel, which refuses
// the device more once its own queue is full.
TEST_F(RxPumpTest, ReadingOnlyWhileRoomLosesNothingAndLeavesTheRestInTheKernel) {
  GoOnline();
  RxBuffer.Head = RxBuffer.Tail = RxBufferSize - 1000;  // the indices wrap round
  std::string sent;
  for (uint32_t i = 0; sent.size() < 3 * RxBufferSize; ++i)
    sent += static_cast<char>((i * 131 + i / 256) & 0xFF);

  std::string got;
  std::size_t off = 0;
  int fulls = 0, fulls_with_data_waiting = 0, full_reads = 0, out_of_step = 0;
  const bool all = PollUntil([&] { return got.size() == sent.size(); },
                             [&] {
                               off += dev_.SendSome(std::string_view(sent).substr(off));
                               ReceiveWhileRoom();
                               const std::string ring = RingText();
                               if (ring != sent.substr(got.size(), ring.size())) ++out_of_step;
                               if (RxBufferRoom() == 0) {
                                 ++fulls;
                                 if (Waiting() > 0) ++fulls_with_data_waiting;
                                 if (ReceiveWhileRoom() != 0) ++full_reads;
                                 got += Take(RxBufferSize / 2);
                               } else if (off == sent.size()) {
                                 got += Take(RxBufferSize);
                               }
                               WaitForPort();
                             },
                             20000);

  EXPECT_TRUE(all) << got.size() << " of " << sent.size() << " bytes arrived";
  EXPECT_EQ(out_of_step, 0) << "the ring lost or overwrote bytes";
  EXPECT_TRUE(got == sent) << "first difference at "
                           << std::mismatch(got.begin(), got.end(), sent.begin()).first -
                                  got.begin();
  EXPECT_GE(fulls, 3);
  EXPECT_GE(fulls_with_data_waiting, 1) << "the device was never held back by a full ring";
  EXPECT_EQ(full_reads, 0) << "a full ring still read from the port";
  EXPECT_EQ(CommPort.State, PortOnline);
}

// Once the pumps run again after the dialog, what it held back is taken as
// room opens, not dropped; when the receive loop has caught up with the port,
// a full ring drops the newest bytes again.
TEST_F(RxPumpTest, WhatWasHeldBackIsTakenAsRoomOpensThenAFullRingDropsAgain) {
  GoOnline();
  Fill(std::string(RxBufferSize - 1, 'r'));
  std::string held;
  for (int i = 0; i < 3000; ++i) held += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(dev_.Send(held));
  ASSERT_TRUE(PollUntil([&] { return Waiting() == held.size(); }, WaitForPort));

  EXPECT_EQ(ReceiveWhileRoom(), 0u);
  EXPECT_TRUE(RxHeldBack);
  EXPECT_EQ(Waiting(), held.size());

  EXPECT_EQ(Take(1000), std::string(1000, 'r'));
  EXPECT_EQ(ReceiveLoop(), 1000u);
  EXPECT_EQ(Waiting(), held.size() - 1000) << "held back bytes were dropped";
  EXPECT_TRUE(RxHeldBack);

  EXPECT_EQ(Take(RxBufferSize), std::string(RxBufferSize - 1001, 'r') + held.substr(0, 1000));
  EXPECT_EQ(ReceiveLoop(), held.size() - 1000);
  EXPECT_FALSE(RxHeldBack) << "the loop has caught up with the port";
  EXPECT_EQ(RingText(), held.substr(1000));

  Fill(std::string(RxBufferRoom(), 'f'));
  const std::string full = RingText();
  Deliver("dropped");
  EXPECT_EQ(Waiting(), 0u) << "the port is drained again while the ring is full";
  EXPECT_EQ(RingText(), full);
}

TEST_F(RxPumpTest, StoredLineFeedsCountDownPasteCrsButNotBelowZero) {
  GoOnline();
  const struct {
    int32_t pending;
    const char* bytes;
    int32_t after;
  } cases[] = {
      {3, "one\r\ntwo\r\n", 1},
      {1, "\n\n\n", 0},
      {0, "\n\n", 0},
      {2, "no line feed\r", 2},
  };
  for (const auto& c : cases) {
    PasteCRsPending = c.pending;
    Deliver(c.bytes);
    EXPECT_EQ(PasteCRsPending, c.after) << c.bytes;
    ClearRxBuffer();
  }
}

TEST_F(RxPumpTest, EnqAnsweredOnlyOnlineWithoutPaste) {
  const struct {
    bool online;
    int32_t paste_pos;
    const char* acks;
  } cases[] = {
      {true, 0, "\x06"},
      {true, 4, ""},
      {false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.online << " " << c.paste_pos);
    GoOnline();
    if (!c.online) CloseCommPort();
    PasteBuffer.Pos = c.paste_pos;
    PasteBuffer.Len = 10;
    SetCursorPos(1, 1);
    Fill("\x05");
    RenderPump();
    PasteBuffer = TPasteBuffer{};
    EXPECT_EQ(RxBufferUsed(), 0u);
    EXPECT_EQ(CursorCol, 1);  // ENQ is never shown
    if (!c.online) GoOnline();
    EXPECT_EQ(Sent(), c.acks);
    CloseCommPort();
  }
}

TEST_F(RxPumpTest, EnqInsideAbandonedTextIsAnsweredInsideCompletedCommandIsNot) {
  GoOnline();
  const struct {
    const char* bytes;
    const char* acks;
    const char* shown;  // row 1 from column 1
  } cases[] = {
      // A control byte ends a CSI sequence as an invalid final: shown as text.
      {"\x1b[12\x05", "\x06", "[12"},
      // An unknown graphics command falls back to text, its ENQ included.
      {"\x10ZZ\x05 1\r", "\x06", "ZZ 1"},
      // A command that completes swallows its ENQ as a separator.
      {"\x10PLOT\x05 10,10\r", "", "    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    ClearTextArea(1, 1, ScreenCols, ScreenRows);
    SetCursorPos(1, 1);
    Fill(c.bytes);
    RenderPump();
    EXPECT_EQ(Sent(), c.acks);
    const std::string shown = c.shown;
    EXPECT_EQ(Cells(1, 1, static_cast<int>(shown.size())), shown);
  }
}

TEST_F(RxPumpTest, EmptyRingRenderTickDoesNothing) {
  SetCursorPos(7, 3);
  RxBuffer.Head = RxBuffer.Tail = 4242;
  RenderPump();
  EXPECT_EQ(RxBuffer.Tail, 4242u);
  EXPECT_EQ(CursorCol, 7);
  EXPECT_EQ(CursorRow, 3);
}

TEST_F(RxPumpTest, BudgetIsTestedOnlyBeforeTakingAByte) {
  const struct {
    uint64_t elapsed;  // time that passes inside the tick
    uint32_t left;     // bytes still in the ring afterwards
  } cases[] = {
      {RenderBudgetMs + 5, 2},
      {RenderBudgetMs, 2},
      {RenderBudgetMs - 1, 0},  // 29 ms: the next byte is still taken
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    testing_support::FakeClock clock(1'000'000);
    testing_support::PtyDevice dev;
    ASSERT_TRUE(dev.ok());
    OpenCommPort(dev.path(), 115200, 8, 0, 1);
    ASSERT_EQ(CommPort.State, PortOnline);
    ClearTextArea(1, 1, ScreenCols, ScreenRows);
    SetCursorPos(1, 1);
    // The ENQ inside the abandoned command is answered by a write that fails
    // (the device has gone); its message box is where the time passes, in the
    // middle of the text that one ring byte produced.
    SetShowMessageHandler([&](const std::string&) { AdvanceFakeTickCount(c.elapsed); });
    dev.CloseMaster();
    Fill("ab\x10QQ\x05 cd\rEF");
    RenderPump();
    SetShowMessageHandler(nullptr);
    EXPECT_EQ(CommPort.State, PortOffline);
    EXPECT_EQ(RxBufferUsed(), c.left);
    // All of the abandoned command's text was written, the CR that ended it too.
    EXPECT_EQ(Cells(1, 1, 2), c.left == 0 ? "EF" : "ab");
    EXPECT_EQ(Cells(1, 3, 4), "QQ");  // DLE and ENQ take no cell
    EXPECT_EQ(Cells(1, 6, 7), "cd");
    EXPECT_EQ(CursorCol, c.left == 0 ? 3 : 1);

    // The next tick goes on where this one stopped.
    RenderPump();
    EXPECT_EQ(RxBufferUsed(), 0u);
    EXPECT_EQ(Cells(1, 1, 2), "EF");
  }
}

TEST_F(RxPumpTest, TickInsideAFailedReplysMessageBoxKeepsTheStreamInOrder) {
  GoOnline();
  // The message box of the failed ACK runs the event loop, which delivers
  // the next render tick while this one is in the middle of a byte.
  int nested = 0;
  SetShowMessageHandler([&](const std::string&) {
    ++nested;
    RenderPump();
  });
  dev_.CloseMaster();
  Fill("ab\x10QQ\x05 cd\rEF");
  RenderPump();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(RxBufferUsed(), 0u);
  // In stream order: the abandoned command's text, its CR, then EF at the
  // start of the line.
  EXPECT_EQ(Cells(1, 1, 9), "EFQQ cd  ");
  EXPECT_EQ(CursorCol, 3);
}

TEST_F(RxPumpTest, ClearingTheRingKeepsAHalfCollectedSequence) {
  Fill("\x1b[5;");
  RenderPump();
  Fill("XYZ");
  ClearRxBuffer();
  EXPECT_EQ(RxBufferUsed(), 0u);
  Fill("10H*");
  RenderPump();
  EXPECT_EQ(CursorRow, 5);
  EXPECT_EQ(CursorCol, 11);
  EXPECT_EQ(ScreenText[4][9], '*');
  EXPECT_EQ(Cells(1, 1, 3), "   ");  // XYZ never shown
}

}  // namespace
}  // namespace vistrel
