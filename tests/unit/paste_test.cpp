#include "input/paste.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clock_fixture.h"
#include "common/types.h"
#include "display_fixture.h"
#include "fifo_fixture.h"
#include "input/mouse.h"
#include "live_pty.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/std_dialogs.h"
#include "serial/comm_port.h"
#include "shell/form1.h"
#include "shell/rx_pump.h"
#include "terminal/csi.h"

namespace vistrel {
namespace {

using testing_support::FillUntilFull;
using testing_support::PtyDevice;
using namespace std::string_literals;

// ---- what a paste sends -------------------------------------------------

TEST(PasteNormalise, Table) {
  const struct {
    std::string raw, want;
  } cases[] = {
      {"ab  \r\ncd\n", "ab\rcd\r"},
      {"one\r\n\ntwo", "one\rtwo"},      // the empty line goes
      {"one\r\n\r\ntwo", "one\r\rtwo"},  // two line ends stay two
      {"x \t \r", "x \t\r"},             // a TAB keeps the spaces before it
      {"a\n\nb", "a\r\rb"},              // lone LFs each end a line
      {"a\rb", "a\rb"},                  // lone CR kept
      {"a \x1b \r", "a\r"},              // deleted bytes leave spaces that then go
      {"\x8d", "\r"},                    // bit 7 cleared before anything else
      {"a\x8a\x8a", "a\r\r"},            // 0x8A is an LF
      {"a\r\x8a"
       "b",
       "a\rb"},  // ... and is swallowed after a CR
      {"a\x9b"
       "b",
       "ab"},  // 0x9B becomes ESC and goes
      {"a\xa0"
       "b",
       "a b"},                       // 0xA0 becomes a space
      {"caf\xc3\xa9", "cafC)"},      // UTF-8 e acute
      {"\x1a\x7f\t", "\x1a\x7f\t"},  // SUB, DEL and TAB stay
      {"a\x00\x01\x08\x0b\x0c\x1b\x1f"
       "b"s,
       "ab"},
      {"end   ", "end"},
      {"   \x01\x02 \x1b ", ""},  // nothing left to paste
      {"", ""},
      {" \r", "\r"},
      {"\r\n\r\n", "\r\r"},
      {"a\r\r\n\n", "a\r\r"},
      {"a \x80\r", "a\r"},  // 0x80 is NUL: removed, then the space goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.raw));
    EXPECT_EQ(NormalisePasteText(c.raw), c.want);
  }
}

TEST(PasteNormalise, EveryByteValue) {
  // Each byte alone between two letters: kept, deleted, or a line end.
  for (int b = 0; b < 256; ++b) {
    const int low = b & 0x7F;
    const std::string raw = "a"s + static_cast<char>(b) + "b";
    std::string want;
    if (low == 0x0A || low == 0x0D)
      want = "a\rb";
    else if (low == 0x09 || low == 0x1A || low >= 0x20)
      want = "a"s + static_cast<char>(low) + "b";
    else
      want = "ab";
    EXPECT_EQ(NormalisePasteText(raw), want) << "byte " << b;
  }
}

TEST(PasteFileLines, Table) {
  const struct {
    std::string bytes, want;
  } cases[] = {
      {"", ""},
      {"a", "a\n"},
      {"a\n", "a\n"},
      {"a\r", "a\n"},
      {"a\r\n", "a\n"},
      {"a\r\nb", "a\nb\n"},
      {"a\r\n\nb\n", "a\n\nb\n"},
      {"a\r\rb", "a\n\nb\n"},
      {"a\n\rb", "a\n\nb\n"},  // LF CR is two line ends
      {"\n", "\n"},
      {"a\x00"
       "b"s,
       "a\x00"
       "b\n"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(FileLinesText(c.bytes), c.want);
  }
}

TEST(PasteFileLines, LineEndsOfAFileAllPasteAlike) {
  // Whatever line ends a file uses, and whether or not its last line is
  // closed, the paste is the same; an empty line in a file stays.
  const std::string want = "10 PRINT\r\r20 END\r";
  for (const char* bytes : {"10 PRINT\n\n20 END\n", "10 PRINT\r\n\r\n20 END\r\n",
                            "10 PRINT\r\r20 END\r", "10 PRINT\r\n\n20 END"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    EXPECT_EQ(NormalisePasteText(FileLinesText(bytes)), want);
  }
  // The clipboard does not split lines first: the empty line is lost there.
  EXPECT_EQ(NormalisePasteText("10 PRINT\r\n\n20 END"), "10 PRINT\r20 END");
}

// ---- reading a file -----------------------------------------------------

class PasteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vistrel-paste-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& Name, const std::string& Bytes) {
    const std::string path = dir_ + "/" + Name;
    std::ofstream(path, std::ios::binary) << Bytes;
    return path;
  }

  std::string dir_;
};

TEST_F(PasteFile, ReadsARegularFileAsLines) {
  std::string text = "stale";
  ASSERT_TRUE(LoadPasteFile(Write("prog.bas", "10 A=1\r\n20 B=2"), text));
  EXPECT_EQ(text, "10 A=1\n20 B=2\n");
  ASSERT_TRUE(LoadPasteFile(Write("empty.txt", ""), text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(StartPaste(text));
}

TEST_F(PasteFile, RefusesWhatCannotBePasted) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Just past the limit; sparse, so the test costs no disk space.
  const std::string huge = dir_ + "/huge.txt";
  {
    std::ofstream(huge, std::ios::binary) << "x";
    std::filesystem::resize_file(huge, static_cast<uintmax_t>(PasteFileLimit) + 1);
  }
  const std::string atLimit = dir_ + "/limit.txt";
  {
    std::ofstream(atLimit, std::ios::binary) << "y";
    std::filesystem::resize_file(atLimit, static_cast<uintmax_t>(PasteFileLimit));
  }
  std::string text;
  ASSERT_TRUE(LoadPasteFile(atLimit, text));  // the limit itself is allowed
  EXPECT_EQ(text.size(), static_cast<std::size_t>(PasteFileLimit) + 1);

  // A FIFO without a writer would block an ordinary open forever: returning
  // at all is half of this check.
  for (const std::string& path : {fifo, huge, dir_, dir_ + "/missing.txt", "/dev/null"s}) {
    SCOPED_TRACE(path);
    text = "stale";
    EXPECT_FALSE(LoadPasteFile(path, text));
    EXPECT_EQ(text, "");
  }
  EXPECT_TRUE(TakeShownMessages().empty());
}

// Only a regular file is opened: a device node is refused before any open
// (opening a serial port alone raises DTR and resets many boards), and so
// are FIFOs and folders.
TEST_F(PasteFile, OpensNothingButARegularFile) {
  int master = -1, slave = -1;
  char slave_name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, slave_name, nullptr, nullptr), 0);
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir_ + "/serial-link";
  ASSERT_EQ(symlink(slave_name, link.c_str()), 0);
  const struct {
    std::string Path, Watched;
  } refused[] = {
      {slave_name, slave_name},
      {link, slave_name},
      {fifo, fifo},
      {dir_, dir_},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Path);
    std::string text = "stale";
    bool loaded = true;
    EXPECT_FALSE(OpenedDuring(c.Watched, [&] { loaded = LoadPasteFile(c.Path, text); }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(text, "");
  }
  // The watch does see the open of a file that is read, through a link too.
  const std::string file = Write("text.txt", "A");
  const std::string file_link = dir_ + "/text-link";
  ASSERT_EQ(symlink(file.c_str(), file_link.c_str()), 0);
  std::string text;
  EXPECT_TRUE(OpenedDuring(file, [&] { ASSERT_TRUE(LoadPasteFile(file_link, text)); }));
  EXPECT_EQ(text, "A\n");
  close(slave);
  close(master);
}

// The path turns from a regular file into a FIFO and back as fast as a thread
// can rename while files are loaded from it: the FIFO is never opened. A
// writer waits at the FIFO's other end; every open of it for reading lets
// that writer through, and the writer counts them.
TEST_F(PasteFile, APathSwappedDuringTheLoadNeverOpensAFifo) {
  const std::string path = dir_ + "/text.txt";
  const std::string file = Write("file", "A");
  const std::string fifo = dir_ + "/fifo";
  const std::string staged = dir_ + "/staged";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> fifo_opened{0};
  std::thread writer([&] {
    while (!stop) {
      const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (!stop) ++fifo_opened;
      close(fd);
    }
  });
  std::thread flipper([&] {
    for (bool to_fifo = true; !stop; to_fifo = !to_fifo) {
      // A new name for one of the two, renamed over the path: the path
      // always names one of them, never nothing.
      if (link((to_fifo ? fifo : file).c_str(), staged.c_str()) == 0)
        rename(staged.c_str(), path.c_str());
    }
  });
  int loaded = 0, refused = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int i = 0; i < 200'000 && std::chrono::steady_clock::now() < end; ++i) {
    std::string text;
    if (LoadPasteFile(path, text)) {
      ++loaded;
      EXPECT_EQ(text, "A\n");
    } else {
      ++refused;
    }
  }
  stop = true;
  flipper.join();
  // A reader that stays lets the writer's last open through.
  const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (release >= 0) close(release);
  EXPECT_EQ(fifo_opened.load(), 0) << "of " << loaded + refused << " loads";
  // Both kinds of file stood at the path while it was loaded.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

// ---- starting and cancelling ---------------------------------------------

class PasteState : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_port_ = CommPort;
    clock_.emplace(1'000'000);
    CommPort = TCommPort{};
    PasteBuffer = TPasteBuffer{};
    PasteCRsPending = 0;
    PasteSkipTicks = 0;
    PasteLastChar = 0;
    LastPasteDuration = 0;
    WriteBusy = false;
    ClearRxBuffer();
    TakeShownMessages();
  }
  void TearDown() override {
    CloseCommPort();
    clock_.reset();
    WriteBusy = false;
    ClearRxBuffer();
    CommPort = saved_port_;
    PasteBuffer = TPasteBuffer{};
    PasteCRsPending = 0;
    PasteSkipTicks = 0;
    PasteLastChar = 0;
    TakeShownMessages();
  }

  TCommPort saved_port_;
  std::optional<testing_support::FakeClock> clock_;
};

TEST_F(PasteState, StartSetsTheBufferOnlyForSomethingToSend) {
  EXPECT_FALSE(StartPaste("  \x01\x02  "));
  EXPECT_EQ(PasteBuffer.Pos, 0);
  EXPECT_FALSE(PasteRunning());

  ASSERT_TRUE(StartPaste("ab  \r\ncd\n"));
  EXPECT_EQ(PasteBuffer.Text, "ab\rcd\r");
  EXPECT_EQ(PasteBuffer.Len, 6);
  EXPECT_EQ(PasteBuffer.Pos, 1);
  EXPECT_TRUE(PasteRunning());

  // A second request while the first runs changes nothing.
  EXPECT_FALSE(StartPaste("other"));
  EXPECT_EQ(PasteBuffer.Text, "ab\rcd\r");
  EXPECT_EQ(PasteBuffer.Pos, 1);
}

TEST_F(PasteState, CancelClearsThePasteOnly) {
  ASSERT_TRUE(StartPaste("text"));
  LastPasteDuration = 1234;
  PasteCRsPending = 2;
  PasteSkipTicks = 1;
  CancelPaste();
  EXPECT_EQ(PasteBuffer.Pos, 0);
  EXPECT_EQ(PasteBuffer.Len, 0);
  EXPECT_EQ(PasteBuffer.Text, "");
  EXPECT_EQ(LastPasteDuration, 1234u);
  EXPECT_EQ(PasteCRsPending, 2);
  EXPECT_EQ(PasteSkipTicks, 1);
}

TEST_F(PasteState, PasteStartedOfflineIsDiscardedWithoutSending) {
  ASSERT_TRUE(StartPaste("abc"));
  PasteStartTick = GetTickCount64() - 50;
  int32_t interval = PasteIdleInterval;
  PasteClockTick(interval);
  EXPECT_FALSE(PasteRunning());
  EXPECT_EQ(PasteBuffer.Text, "");
  EXPECT_EQ(PasteBuffer.Len, 0);
  EXPECT_EQ(LastPasteDuration, 50u);  // measured from the last start stamp
  EXPECT_EQ(interval, PasteIdleInterval);
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST_F(PasteState, IdleClockGoesBackToItsSlowInterval) {
  for (int32_t start : {PasteRunInterval, 1, PasteIdleInterval}) {
    int32_t interval = start;
    PasteClockTick(interval);
    EXPECT_EQ(interval, PasteIdleInterval);
  }
}

// ---- the paste clock against a real tty ----------------------------------

constexpr const char* kMark = "<end>";
const std::string kWriteError = "\r      Error writing data to comm port      \r";

class PasteClock : public PasteState {
 protected:
  void GoOnline(int32_t Baud = 115200) {
    ASSERT_TRUE(dev_.ok());
    OpenCommPort(dev_.path(), Baud, 8, 0, 1);
    ASSERT_EQ(CommPort.State, PortOnline);
    // A device that has said nothing for a long time.
    LastRxTime = GetTickCount64() - 100'000;
  }

  // One tick of the clock, Interval milliseconds after the last; the
  // characters it sent, counted by how far Pos moved (when the paste ends
  // online, the rest of the text went out).
  int Tick() {
    AdvanceFakeTickCount(static_cast<uint64_t>(interval_));
    const int32_t len = PasteBuffer.Len;
    const int32_t before = PasteBuffer.Pos;
    PasteClockTick(interval_);
    if (before == 0 || CommPort.State != PortOnline) return 0;
    return (PasteBuffer.Pos == 0 ? len + 1 : PasteBuffer.Pos) - before;
  }

  // The device sends Bytes; the receive loop stores them in the ring, as the
  // status tick runs it.
  void Echo(const std::string& Bytes) {
    const uint32_t want = RxBufferUsed() + static_cast<uint32_t>(Bytes.size());
    ASSERT_TRUE(dev_.Send(Bytes));
    ASSERT_TRUE(testing_support::PollUntil([want] { return RxBufferUsed() == want; }, ReceiveLoop));
  }

  // Everything the clock sent so far, read up to a marker written after it.
  std::string Sent() {
    EXPECT_TRUE(WriteCommPort(kMark));
    return dev_.ReceiveUntil(kMark);
  }

  // Ticks until the slow start is over: the first tick stamps the start and
  // sends one character, then the clock jumps past the slow second.
  void PassSlowStart() {
    ASSERT_EQ(Tick(), 1);
    AdvanceFakeTickCount(1001);
  }

  PtyDevice dev_;
  int32_t interval_ = PasteIdleInterval;
};

TEST_F(PasteClock, SlowStartSendsOneCharacterPerTick) {
  GoOnline();
  ASSERT_TRUE(StartPaste("hello"));
  const uint64_t t0 = GetTickCount64();
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(interval_, PasteRunInterval);
  EXPECT_EQ(PasteStartTick, t0 + PasteIdleInterval);
  EXPECT_EQ(LastEscTime, PasteStartTick);
  EXPECT_EQ(PasteBuffer.Pos, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Tick(), 1) << "tick " << i + 2;
  EXPECT_FALSE(PasteRunning());
  EXPECT_EQ(LastPasteDuration, 4u * PasteRunInterval);
  EXPECT_EQ(interval_, PasteRunInterval);  // until the next tick finds it idle
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(interval_, PasteIdleInterval);
  EXPECT_EQ(Sent(), "hello");
}

TEST_F(PasteClock, SlowModeCRSkipsTwoTicksThenWaitsForAQuietDevice) {
  GoOnline();
  ASSERT_TRUE(StartPaste("a\rb"));
  LastRxTime = GetTickCount64();  // the device is talking
  // Ticks come every 15 ms from +315: a, CR, two skipped, then nothing until
  // 300 ms after the device's last data (+300), which the first tick at
  // or after it reaches.
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(PasteSkipTicks, 2);
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(PasteSkipTicks, 0);
  // The device went on talking at the CR: the clock waits for 300 ms of quiet.
  const uint64_t lastRx = GetTickCount64();
  LastRxTime = lastRx;
  int waited = 0;
  while (PasteRunning() && waited < 100) {
    const uint64_t now = GetTickCount64() + static_cast<uint64_t>(interval_);
    const int sent = Tick();
    EXPECT_EQ(sent, now - lastRx >= 300 ? 1 : 0) << "at +" << now - lastRx;
    ++waited;
  }
  EXPECT_EQ(waited, 20);  // 20 ticks of 15 ms
  EXPECT_EQ(Sent(), "a\rb");
}

TEST_F(PasteClock, ChunksByLineSpeedAndLimit) {
  const std::string line400(400, 'x');
  const struct {
    int32_t baud;
    std::string text;
    std::vector<int> chunks;  // characters per tick after the slow start
  } cases[] = {
      {115200, "!" + line400 + "\r", {160, 160, 81}},
      {9600, "!" + line400 + "\r", {160, 160, 81}},
      {230400, "!" + std::string(100, 'y') + "\r", {40, 40, 21}},
      {460800, "!" + std::string(100, 'y') + "\r", {40, 40, 21}},
      {460800, "!" + std::string(80, 'y'), {40, 40}},
      // TAB, CR and SUB end a chunk; DEL does not.
      {115200,
       "!ab\tcd\x1a"
       "e\x7f"
       "f\rg",
       {3, 3, 4, 1}},
      {115200, "!\r\r\r", {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    SCOPED_TRACE(::testing::PrintToString(c.text));
    GoOnline(c.baud);
    ASSERT_TRUE(StartPaste(c.text));
    PassSlowStart();
    std::vector<int> got;
    while (PasteRunning() && got.size() < 20) got.push_back(Tick());
    EXPECT_EQ(got, c.chunks);
    EXPECT_EQ(Sent(), PasteBuffer.Text.empty() ? c.text : "");
    CloseCommPort();
  }
}

TEST_F(PasteClock, LineEndWaitsForTheEchoedLF) {
  GoOnline();
  ASSERT_TRUE(StartPaste("!one\rtwo\rthree"));
  PassSlowStart();
  EXPECT_EQ(Tick(), 4);  // "one\r"
  EXPECT_EQ(PasteCRsPending, 1);
  // The device echoes the line a piece at a time: data keeps arriving, but
  // until the LF is stored the next line waits.
  for (const char* piece : {"o", "n", "e", "\r"}) {
    Echo(piece);
    EXPECT_EQ(Tick(), 0) << piece;
  }
  Echo("\n");
  EXPECT_EQ(PasteCRsPending, 0);
  EXPECT_EQ(Tick(), 4);  // "two\r"
  // This time no LF comes: 180 ms of silence are enough.
  const uint64_t lastRx = GetTickCount64();
  LastRxTime = lastRx;
  int sent = 0;
  while (sent == 0) {
    const uint64_t now = GetTickCount64() + static_cast<uint64_t>(interval_);
    sent = Tick();
    EXPECT_EQ(sent != 0, now - lastRx > 180) << "at +" << now - lastRx;
  }
  EXPECT_EQ(sent, 5);
  EXPECT_EQ(PasteCRsPending, 0);
  EXPECT_FALSE(PasteRunning());
  EXPECT_EQ(Sent(), "!one\rtwo\rthree");
}

TEST_F(PasteClock, EscapeSequenceFromTheDeviceFallsBackToSingleCharacters) {
  GoOnline();
  const std::string text = "!" + std::string(500, 'z');
  ASSERT_TRUE(StartPaste(text));
  PassSlowStart();
  EXPECT_EQ(Tick(), 160);
  // The device completes an escape sequence, shown by the render pump.
  Echo("\x1b[H");
  RenderPump();
  ASSERT_EQ(LastEscTime, GetTickCount64());
  int single = 0;
  while (GetTickCount64() + static_cast<uint64_t>(interval_) - LastEscTime <= 1000) {
    ASSERT_EQ(Tick(), 1);
    ++single;
  }
  EXPECT_EQ(single, 66);  // 15 ms ticks within the 1000 ms
  EXPECT_EQ(Tick(), 160);
  EXPECT_EQ(PasteBuffer.Pos, 1 + 1 + 160 + single + 160);
}

TEST_F(PasteClock, FailedWriteKeepsThePosition) {
  GoOnline();
  ASSERT_TRUE(StartPaste("ab\rcd"));
  // The first character does not go out: the start is stamped again on the
  // next tick, as the paste has not really begun.
  WriteBusy = true;
  EXPECT_EQ(Tick(), 0);
  const uint64_t firstStamp = PasteStartTick;
  WriteBusy = false;
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(PasteStartTick, firstStamp + PasteRunInterval);
  AdvanceFakeTickCount(1001);
  // A chunk whose write fails counts its CR anyway and is sent again once
  // the device has been quiet for 180 ms.
  LastRxTime = GetTickCount64();
  WriteBusy = true;
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(PasteCRsPending, 1);
  WriteBusy = false;
  EXPECT_EQ(Tick(), 0);
  LastRxTime = GetTickCount64() - 200;
  EXPECT_EQ(Tick(), 2);  // "b\r"
  EXPECT_EQ(Sent(), "ab\r");
}

TEST_F(PasteClock, CancelStopsSendingAndRecordsNothing) {
  GoOnline();
  ASSERT_TRUE(StartPaste("abcdef"));
  LastPasteDuration = 777;
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(Tick(), 1);
  CancelPaste();
  EXPECT_EQ(interval_, PasteRunInterval);
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(interval_, PasteIdleInterval);
  EXPECT_EQ(LastPasteDuration, 777u);
  EXPECT_EQ(Sent(), "ab");
}

TEST_F(PasteClock, PortLostDuringAPasteEndsItAndRecordsTheTime) {
  GoOnline();
  ASSERT_TRUE(StartPaste("abcdef"));
  EXPECT_EQ(Tick(), 1);
  const uint64_t start = PasteStartTick;
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(Sent(), "ab");
  CloseCommPort();
  EXPECT_EQ(Tick(), 0);
  EXPECT_FALSE(PasteRunning());
  EXPECT_EQ(PasteBuffer.Len, 0);
  EXPECT_EQ(PasteBuffer.Text, "");
  EXPECT_EQ(LastPasteDuration, GetTickCount64() - start);
}

TEST_F(PasteClock, DeviceLostMidChunkWhileTheMessageBoxLetsTheClockTick) {
  GoOnline();
  ASSERT_TRUE(StartPaste("!" + std::string(300, 'q') + "\rmore"));
  PassSlowStart();
  EXPECT_EQ(Tick(), 160);
  // The error box runs a nested event loop in which the paste clock ticks on.
  int nested = 0;
  SetShowMessageHandler([&](const std::string&) {
    ++nested;
    AdvanceFakeTickCount(static_cast<uint64_t>(interval_));
    PasteClockTick(interval_);
  });
  dev_.CloseMaster();
  Tick();
  SetShowMessageHandler(nullptr);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(CommPort.State, PortOffline);
  EXPECT_FALSE(PasteRunning());
  EXPECT_EQ(PasteBuffer.Len, 0);
  EXPECT_EQ(LastPasteDuration, GetTickCount64() - PasteStartTick);
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(interval_, PasteIdleInterval);
}

TEST_F(PasteClock, TicksLeftToSkipCarryOverToTheNextPaste) {
  GoOnline();
  ASSERT_TRUE(StartPaste("a\rbcd"));
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(Tick(), 1);  // the CR: two ticks to skip
  CancelPaste();
  ASSERT_TRUE(StartPaste("xy"));
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(Tick(), 0);
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(Sent(), "a\rx");
}

// ---- a paste to a device slower than the clock ------------------------------

// The paste clock against a device that never echoes and reads at its own
// rate on a thread, as a logger or a bootloader behind a slow line does.
class PasteToSlowDevice : public PasteClock {
 protected:
  void SetUp() override {
    PasteClock::SetUp();
    saved_limit_ = WriteWaitLimitMs;
  }
  void TearDown() override {
    StopReading();
    WriteWaitLimitMs = saved_limit_;
    PasteClock::TearDown();
  }

  // The device reads Bytes at a time, every PeriodMs, until stopped.
  void ReadAtRate(std::size_t Bytes, int PeriodMs) {
    reader_ = std::thread([this, Bytes, PeriodMs] {
      std::vector<char> buf(Bytes);
      while (!stop_) {
        pollfd p{dev_.master(), POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
          const ssize_t n = read(dev_.master(), buf.data(), buf.size());
          if (n <= 0) break;
          std::lock_guard lock(m_);
          got_.append(buf.data(), static_cast<std::size_t>(n));
        }
        SleepMs(static_cast<uint32_t>(PeriodMs));  // the device's own pace
      }
    });
  }
  void StopReading() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  std::string Got() {
    std::lock_guard lock(m_);
    return got_;
  }

  // The clock as Timer3 runs it, a tick every interval of real time, until
  // the paste is over, the port closed or the deadline passed.
  void RunPaste(int TimeoutMs) {
    testing_support::FakeClock::SwitchToRealClock();
    const uint64_t end = GetTickCount64() + static_cast<uint64_t>(TimeoutMs);
    uint64_t next = GetTickCount64();
    while (PasteRunning() && CommPort.State == PortOnline && TicksSince(end) < 0) {
      next += static_cast<uint64_t>(interval_);
      PasteClockTick(interval_);
      const int64_t early = -TicksSince(next);
      if (early > 0) SleepMs(static_cast<uint32_t>(early));  // the timer's next tick
    }
  }

  int32_t saved_limit_ = 0;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::string got_;
};

// A device slower than the clock's chunks, with the kernel's queue for it
// full from the start: the paste keeps finding the queue full for several
// times the write limit, yet all of it arrives, in order, and the connection
// stays. Rates are scaled to the pseudo-terminal's queue of some 12-20 KiB:
// the device takes 8 KiB/s, the clock offers up to 160 bytes every 15 ms.
TEST_F(PasteToSlowDevice, EverythingArrivesAtTheDevicesSpeed) {
  WriteWaitLimitMs = 500;
  GoOnline(9600);
  const std::size_t queued = FillUntilFull(CommPort.Handle);
  ASSERT_GT(queued, 0u);
  std::string text;
  for (int line = 0; text.size() < 16 * 1024; ++line)
    text += std::to_string(line) + std::string(150, static_cast<char>('a' + line % 26)) + "\r";
  ASSERT_TRUE(StartPaste(text));
  ReadAtRate(1024, 128);
  RunPaste(60'000);
  EXPECT_FALSE(PasteRunning());
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_TRUE(TakeShownMessages().empty());
  const std::string expected = std::string(queued, 'f') + text;
  EXPECT_TRUE(testing_support::PollUntil([&] { return Got().size() >= expected.size(); },
                                         [] { SleepMs(1); }, 20000));
  ASSERT_EQ(Got().size(), expected.size());
  EXPECT_TRUE(Got() == expected);
}

// A full queue holds the paste: the tick sends nothing and returns at once,
// however long the device takes; once the device reads, the paste goes on
// where it stopped.
TEST_F(PasteToSlowDevice, FullQueueHoldsThePasteWithoutWaiting) {
  GoOnline();
  const std::string text = "!" + std::string(300, 'p');
  ASSERT_TRUE(StartPaste(text));
  PassSlowStart();
  const std::size_t queued = dev_.FillFrom(CommPort.Handle);
  ASSERT_GT(queued, 0u);
  const int32_t pos = PasteBuffer.Pos;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Tick(), 0) << i;
  EXPECT_EQ(PasteBuffer.Pos, pos);
  EXPECT_EQ(CommPort.State, PortOnline);

  ReadAtRate(4096, 1);
  RunPaste(10'000);
  EXPECT_FALSE(PasteRunning());
  const std::string expected = "!" + std::string(queued, 'f') + text.substr(1);
  EXPECT_TRUE(testing_support::PollUntil([&] { return Got().size() >= expected.size(); },
                                         [] { SleepMs(1); }, 10000));
  ASSERT_EQ(Got().size(), expected.size());
  EXPECT_TRUE(Got() == expected);
  EXPECT_TRUE(TakeShownMessages().empty());
}

// A device that takes nothing while the paste waits for room ends the
// connection once the write limit has passed since the paste first found the
// queue full, with the write message, as a stuck write does. The paste sends
// nothing meanwhile.
TEST_F(PasteToSlowDevice, StuckDeviceClosesThePortWithTheWriteMessage) {
  WriteWaitLimitMs = 300;
  GoOnline();
  ASSERT_GT(dev_.FillFrom(CommPort.Handle), 0u);
  ASSERT_TRUE(StartPaste("stuck\rtext"));
  std::vector<int> sent;
  while (PasteRunning() && CommPort.State == PortOnline && sent.size() < 1000)
    sent.push_back(Tick());
  // The first tick finds the queue full; the limit is reached 300 ms later.
  EXPECT_EQ(sent, std::vector<int>(1 + 300 / PasteRunInterval, 0));
  EXPECT_EQ(CommPort.State, PortOffline);
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{kWriteError});
  Tick();
  EXPECT_FALSE(PasteRunning());
}

// ---- the window's wiring ---------------------------------------------------

// The paste, mouse and reset handlers reached through the window's own menu
// items, timer and panel events, on a real display. Like the other window
// tests these run only under window_unit_test.sh (VISTREL_DISPLAY_TESTS).
class Form1DisplayInput : public PasteClock {
 protected:
  void SetUp() override {
    if (const std::string why = OpenTestDisplay(true); !why.empty()) GTEST_SKIP() << why;
    PasteClock::SetUp();
    saved_mouse_ = MouseMode;
    saved_col_ = MouseCol;
    saved_row_ = MouseRow;
    form_ = std::make_unique<TForm1>();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    form_.reset();
    MouseMode = saved_mouse_;
    MouseCol = saved_col_;
    MouseRow = saved_row_;
    PasteClock::TearDown();
  }

  // Timer3's own tick, a timer interval later.
  void TimerTick() {
    AdvanceFakeTickCount(form_->Timer3.Interval());
    form_->Timer3.OnTimer(&form_->Timer3);
  }

  std::unique_ptr<TForm1> form_;
  int32_t saved_mouse_ = 0, saved_col_ = -1, saved_row_ = -1;
};

TEST_F(Form1DisplayInput, ClipboardPasteRunsOnTimer3) {
  GoOnline();
  TForm1& f = *form_;
  SetClipboardAsText("ab  \r\ncd\n");
  ASSERT_TRUE(f.MenuItem4A1.OnClick);
  f.MenuItem4A1.OnClick(&f.MenuItem4A1);
  ASSERT_TRUE(PasteRunning());
  EXPECT_EQ(PasteBuffer.Text, "ab\rcd\r");
  // A second request while it runs changes nothing and opens no dialog.
  f.MenuItem4A2.OnClick(&f.MenuItem4A2);
  EXPECT_EQ(PasteBuffer.Text, "ab\rcd\r");
  TimerTick();
  EXPECT_EQ(f.Timer3.Interval(), static_cast<uint32_t>(PasteRunInterval));
  for (int i = 0; i < 100 && PasteRunning(); ++i) TimerTick();
  EXPECT_FALSE(PasteRunning());
  TimerTick();
  EXPECT_EQ(f.Timer3.Interval(), static_cast<uint32_t>(PasteIdleInterval));
  EXPECT_EQ(Sent(), "ab\rcd\r");

  // The cancel item stops the next paste at once. (The last CR left two ticks
  // to skip; they are not what this checks.)
  PasteSkipTicks = 0;
  f.MenuItem4A1.OnClick(&f.MenuItem4A1);
  TimerTick();
  f.MenuItem4B.OnClick(&f.MenuItem4B);
  EXPECT_FALSE(PasteRunning());
  TimerTick();
  EXPECT_EQ(Sent(), "a");
}

TEST_F(Form1DisplayInput, PanelAndWheelEventsReachTheDevice) {
  GoOnline();
  TForm1& f = *form_;
  MouseMode = MouseNormal | MouseSgr;
  const int w = f.VTcursor.Width, h = f.VTcursor.Height;
  f.Panel1.OnMouseMove(&f.Panel1, 0, 3 * w, 2 * h);
  EXPECT_EQ(MouseCol, 4);
  EXPECT_EQ(MouseRow, 3);
  f.Panel1.OnMouseDown(&f.Panel1, TMouseButton::mbLeft, ssAlt | ssLeft, 0, 0);
  f.Panel1.OnMouseUp(&f.Panel1, TMouseButton::mbLeft, ssAlt, 0, 0);
  f.Panel1.OnMouseDown(&f.Panel1, TMouseButton::mbRight, 0, 5 * w, 0);
  // The copy view, shown until start-up hides it, takes the wheel.
  bool handled = false;
  ASSERT_TRUE(f.Memo1.Visible());
  f.OnMouseWheel(&f, 0, 120, TPoint{0, 0}, handled);
  EXPECT_FALSE(handled);
  f.Memo1.Hide();
  f.OnMouseWheel(&f, ssShift, -120, TPoint{0, 0}, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Sent(), "\x1b[<8;1;1M\x1b[<8;1;1m\x1b[C");
}

TEST_F(Form1DisplayInput, ResetItemResetsTheTerminal) {
  TForm1& f = *form_;
  MouseMode = MouseX10;
  ASSERT_TRUE(StartPaste("text"));
  f.MenuItem8D.OnClick(&f.MenuItem8D);
  EXPECT_EQ(MouseMode, 0);
  EXPECT_FALSE(PasteRunning());
}

}  // namespace
}  // namespace vistrel
