// The serial port against real kernel ttys: each test opens the slave side of
// a pseudo-terminal pair as the device and plays the device on the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock_fixture.h"
#include "common/types.h"
#include "live_pty.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "serial/comm_port.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

const std::string ReadError = "\r      Error reading data from comm port      \r";
const std::string WriteError = "\r      Error writing data to comm port      \r";

// Polls Done until it holds or the deadline passes; true when it held.
bool WaitFor(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 10s) {
  const auto deadline = SteadyClock::now() + Limit;
  while (!Done()) {
    if (SteadyClock::now() > deadline) return false;
    SleepMs(1);
  }
  return true;
}

using testing_support::BytesWaiting;
using testing_support::FillUntilFull;

// The device end of a pseudo-terminal pair; the port under test opens the
// slave by its path, as it would open /dev/ttyUSB0.
class TPty : public testing_support::PtyDevice {
 public:
  TPty() {
    if (!ok()) ADD_FAILURE() << "openpty failed";
  }

  int Master() const { return master(); }
  const std::string& Path() const { return path(); }

  void Send(const std::string& Bytes) const { ASSERT_TRUE(PtyDevice::Send(Bytes)); }

  // Everything the program wrote, once Count bytes have come (or the
  // deadline passed).
  std::string Receive(std::size_t Count, std::chrono::milliseconds Limit = 10s) const {
    return PtyDevice::Receive(Count, static_cast<int>(Limit.count()));
  }
};

// How many of this process's descriptors refer to Path.
int OpenDescriptorsOn(const std::string& Path) {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) == Path) ++count;
  }
  return count;
}

// Steps in with Action on its own thread when the guarded call has not
// returned within Limit, so that a call that hangs fails its test instead of
// hanging the whole run.
class TRescue {
 public:
  TRescue(std::chrono::seconds Limit, std::function<void()> Action)
      : thread_([this, Limit, Action = std::move(Action)] {
          std::unique_lock lock(m_);
          if (cv_.wait_for(lock, Limit, [this] { return done_; })) return;
          rescued_ = true;
          lock.unlock();
          Action();
        }) {}
  ~TRescue() { Finish(); }
  TRescue(const TRescue&) = delete;
  TRescue& operator=(const TRescue&) = delete;

  // Call once the guarded call has returned; true when Action had to run.
  bool Finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(m_);
        done_ = true;
      }
      cv_.notify_one();
      thread_.join();
    }
    return rescued_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool rescued_ = false;
  std::thread thread_;  // last: it uses the members above
};

class SerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_port_ = CommPort;
    saved_diag_ = DiagMode;
    saved_limit_ = WriteWaitLimitMs;
    CommPort = TCommPort{};
    DiagMode = DiagOff;
    TakeShownMessages();
  }
  void TearDown() override {
    CloseCommPort();
    SetShowMessageHandler(nullptr);
    TakeShownMessages();
    ClearFakeTickCount();
    ReadBusy = false;
    WriteBusy = false;
    CommPort = saved_port_;
    DiagMode = saved_diag_;
    WriteWaitLimitMs = saved_limit_;
  }

  void Open(const TPty& Pty, int32_t Baud = 115200) {
    OpenCommPort(Pty.Path(), Baud, 8, 0, 1);
    ASSERT_EQ(CommPort.State, PortOnline) << Pty.Path();
  }

  TCommPort saved_port_;
  int32_t saved_diag_ = DiagOff;
  int32_t saved_limit_ = 0;
  // Tests set the fake clock as they go; the stamps it left are put back
  // after TearDown has gone back to the real clock.
  testing_support::SavedClockStamps saved_stamps_;
};

TEST(BaudSupported, ExactlyTheNineteenSpeeds) {
  const std::vector<int32_t> supported = {50,    75,    110,    134,    150,   200,  300,
                                          600,   1200,  1800,   2400,   4800,  9600, 19200,
                                          38400, 57600, 115200, 230400, 460800};
  for (int32_t b : supported) EXPECT_TRUE(BaudSupported(b)) << b;
  const std::vector<int32_t> refused = {0,    1,     49,     51,        100,      135,
                                        9601, 38399, 460799, 460801,    500000,   921600,
                                        -50,  -9600, -1,     INT32_MIN, INT32_MAX};
  for (int32_t b : refused) EXPECT_FALSE(BaudSupported(b)) << b;
}

TEST(RawCommSettings, FramingBitsFollowTheRequest) {
  struct Case {
    int32_t DataBits, Parity, StopBits;
    tcflag_t Size, ParityBits, Stop;
  };
  const Case cases[] = {
      {8, 0, 1, CS8, 0, 0},
      {7, 2, 1, CS7, PARENB, 0},
      {6, 1, 2, CS6, PARENB | PARODD, CSTOPB},
      {5, 0, 2, CS5, 0, CSTOPB},
      // Values outside the choices fall back to 8 bits, no parity, 1 stop bit.
      {9, 3, 3, CS8, 0, 0},
      {0, -1, 0, CS8, 0, 0},
      {4, 7, -2, CS8, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.DataBits << "/" << c.Parity << "/" << c.StopBits);
    const termios t = RawCommSettings(9600, c.DataBits, c.Parity, c.StopBits);
    EXPECT_EQ(t.c_cflag, B9600 | CREAD | CLOCAL | c.Size | c.ParityBits | c.Stop);
    EXPECT_EQ(t.c_iflag, 0u);
    EXPECT_EQ(t.c_oflag, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_line, 0);
    for (cc_t cc : t.c_cc) EXPECT_EQ(cc, 0);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(cfgetospeed(&t), B9600);
  }
}

// What the kernel holds for the device after the open, read back with
// tcgetattr, for each speed of the table and for speeds outside it.
TEST_F(SerialPort, OpenLeavesTheTtyRawAtTheRequestedSpeed) {
  struct Case {
    int32_t Baud;
    speed_t Code;
  };
  const Case cases[] = {
      {50, 1},
      {75, 2},
      {110, 3},
      {134, 4},
      {150, 5},
      {200, 6},
      {300, 7},
      {600, 8},
      {1200, 9},
      {1800, 10},
      {2400, 11},
      {4800, 12},
      {9600, 13},
      {19200, 14},
      {38400, 15},
      {57600, 0x1001},
      {115200, 0x1002},
      {230400, 0x1003},
      {460800, 0x1004},
      // Unknown speeds run at 38400 but are recorded as asked.
      {0, 15},
      {12345, 15},
      {-9600, 15},
      {921600, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Baud);
    TPty pty;
    OpenCommPort(pty.Path(), c.Baud, 8, 0, 1);
    ASSERT_EQ(CommPort.State, PortOnline);
    EXPECT_TRUE(TakeShownMessages().empty());
    termios t{};
    ASSERT_EQ(tcgetattr(CommPort.Handle, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), c.Code);
    EXPECT_EQ(cfgetospeed(&t), c.Code);
    EXPECT_EQ(t.c_cflag & CBAUD, c.Code);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS | PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_iflag, 0u);
    EXPECT_EQ(t.c_oflag, 0u);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    int exclusive = 0;
    ASSERT_EQ(ioctl(CommPort.Handle, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    // A blocking descriptor that no started program inherits.
    EXPECT_EQ(fcntl(CommPort.Handle, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(CommPort.Handle, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(CommPort.ConnectedPortName, pty.Path());
    EXPECT_EQ(CommPort.PortName, pty.Path());
    EXPECT_EQ(CommPort.ConnectedBaud, c.Baud);
    EXPECT_EQ(CommPort.PortBaud, c.Baud);
    CloseCommPort();
  }
}

// Whether an unprivileged program can open Path: its exit code tells.
bool OtherProgramCanOpen(const std::string& Path) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int fd = open(Path.c_str(), O_RDWR | O_NOCTTY);
    _exit(fd >= 0 ? 0 : (errno == EBUSY ? 1 : 2));
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the other program failed for another reason";
  EXPECT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
  return WEXITSTATUS(status) == 0;
}

TEST_F(SerialPort, OtherProgramsAreKeptOutWhileOnline) {
  if (geteuid() != 0) GTEST_SKIP() << "playing another user's program needs root";
  TPty pty;
  ASSERT_EQ(chmod(pty.Path().c_str(), 0666), 0);
  EXPECT_TRUE(OtherProgramCanOpen(pty.Path()));
  Open(pty);
  EXPECT_FALSE(OtherProgramCanOpen(pty.Path()));
  CloseCommPort();
  EXPECT_TRUE(OtherProgramCanOpen(pty.Path()));
}

TEST_F(SerialPort, WaitingBytesComeIn250BytePieces) {
  TPty pty;
  Open(pty);
  std::string sent;
  for (int i = 0; i < 600; ++i) sent += static_cast<char>((i * 7 + 3) & 0xFF);
  pty.Send(sent);
  ASSERT_TRUE(WaitFor([] { return BytesWaiting(CommPort.Handle) == 600; }));

  std::string got;
  ShortString buf;
  for (std::size_t expected : {250u, 250u, 100u}) {
    ASSERT_TRUE(ReadCommPort(buf));
    EXPECT_EQ(buf.size(), expected);
    got += buf.str();
  }
  EXPECT_FALSE(ReadCommPort(buf));
  EXPECT_EQ(buf.str(), sent.substr(500)) << "a read that brings nothing keeps Buf";
  EXPECT_EQ(got, sent);
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_FALSE(ReadBusy);
}

// A read asked for fewer bytes takes no more; the rest stays at the port.
TEST_F(SerialPort, ReadTakesNoMoreThanItIsAskedFor) {
  TPty pty;
  Open(pty);
  std::string sent;
  for (int i = 0; i < 400; ++i) sent += static_cast<char>((i * 11 + 5) & 0xFF);
  pty.Send(sent);
  ASSERT_TRUE(WaitFor([] { return BytesWaiting(CommPort.Handle) == 400; }));

  const struct {
    int ask;
    bool got;
    std::size_t size;
  } cases[] = {{0, false, 0}, {-3, false, 0}, {1, true, 1}, {7, true, 7}, {300, true, 250}};
  std::string got;
  for (const auto& c : cases) {
    ShortString buf("keep");
    EXPECT_EQ(ReadCommPort(buf, c.ask), c.got) << c.ask;
    if (!c.got) {
      EXPECT_EQ(buf.str(), "keep") << c.ask;
      continue;
    }
    EXPECT_EQ(buf.size(), c.size) << c.ask;
    got += buf.str();
    EXPECT_EQ(BytesWaiting(CommPort.Handle), static_cast<int>(sent.size() - got.size())) << c.ask;
  }
  EXPECT_EQ(got, sent.substr(0, got.size()));
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_FALSE(ReadBusy);
}

// The receive pump polls on the window thread: a read with nothing waiting
// must come back at once. Should it hang, a byte from the device after the
// deadline frees it and the test fails instead of hanging.
TEST_F(SerialPort, ReadWithNothingWaitingReturnsAtOnce) {
  TPty pty;
  SetFakeTickCount(5000);
  Open(pty);
  AdvanceFakeTickCount(700);

  TRescue rescue(10s, [&] { (void)!write(pty.Master(), "!", 1); });
  ShortString buf("keep");
  const bool got = ReadCommPort(buf);
  const bool rescued = rescue.Finish();

  EXPECT_FALSE(rescued) << "the read waited for data";
  EXPECT_FALSE(got);
  EXPECT_EQ(buf.str(), "keep");
  EXPECT_EQ(LastRxTime, 5000u);
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_FALSE(ReadBusy);
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST_F(SerialPort, StampsMoveOnlyWhenDataMoves) {
  TPty pty;
  SetFakeTickCount(1000);
  LastRxTime = LastTxTime = LastEscTime = ConnectTime = 1;
  Open(pty);
  EXPECT_EQ(LastRxTime, 1000u);
  EXPECT_EQ(LastTxTime, 1000u);
  EXPECT_EQ(LastEscTime, 1000u);
  EXPECT_EQ(ConnectTime, 1000u);

  SetFakeTickCount(1500);
  EXPECT_FALSE(WriteCommPort(ShortString()));
  EXPECT_EQ(LastTxTime, 1000u) << "an empty write sends nothing";
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_TRUE(WriteCommPort("ok"));
  EXPECT_EQ(LastTxTime, 1500u);
  EXPECT_EQ(LastRxTime, 1000u);

  SetFakeTickCount(2000);
  ShortString buf;
  EXPECT_FALSE(ReadCommPort(buf));
  EXPECT_EQ(LastRxTime, 1000u) << "a read that brings nothing";
  pty.Send("z");
  ASSERT_TRUE(WaitFor([] { return BytesWaiting(CommPort.Handle) == 1; }));
  EXPECT_TRUE(ReadCommPort(buf));
  EXPECT_EQ(LastRxTime, 2000u);
  EXPECT_EQ(LastTxTime, 1500u);
  EXPECT_EQ(LastEscTime, 1000u);
  EXPECT_EQ(ConnectTime, 1000u);
}

TEST_F(SerialPort, WrittenBytesReachTheDeviceUnchanged) {
  TPty pty;
  Open(pty);
  // Every byte value a short string can carry, LF and CR among them: the raw
  // line must not turn LF into CR LF or strip bit 7.
  std::string all;
  for (int i = 0; i < 255; ++i) all += static_cast<char>(i);
  ASSERT_TRUE(WriteCommPort(ShortString(all)));
  EXPECT_EQ(pty.Receive(all.size()), all);
  ASSERT_TRUE(WriteCommPort("\r\n"));
  EXPECT_EQ(pty.Receive(2), "\r\n");
  EXPECT_FALSE(WriteBusy);
  EXPECT_EQ(fcntl(CommPort.Handle, F_GETFL) & O_NONBLOCK, 0)
      << "writes leave the descriptor blocking";
}

// A descriptor whose read or write fails, swapped in under the open port.
struct FailingCall {
  const char* Name;
  bool Read;         // which routine runs
  int (*OpenBad)();  // a descriptor on which that routine's call fails
};

int WriteOnlyNull() {
  return open("/dev/null", O_WRONLY);
}
int ReadOnlyNull() {
  return open("/dev/null", O_RDONLY);
}
int Directory() {
  return open("/", O_RDONLY | O_DIRECTORY);
}

TEST_F(SerialPort, FailedCallClosesThePortAndRefusesReentryWhileTheBoxIsOpen) {
  const FailingCall cases[] = {
      {"read on a write-only descriptor", true, WriteOnlyNull},
      {"read on a directory", true, Directory},
      {"write on a read-only descriptor", false, ReadOnlyNull},
      {"write on a directory", false, Directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPty pty;
    SetFakeTickCount(100);
    Open(pty);
    const int handle = CommPort.Handle;
    const int bad = c.OpenBad();
    ASSERT_GE(bad, 0);
    ASSERT_EQ(dup2(bad, handle), handle);
    close(bad);

    // What a timer tick dispatched by the message box would see.
    std::vector<std::string> shown;
    bool busy_in_box = false, reentry_result = true;
    int32_t state_in_box = -1;
    SetShowMessageHandler([&](const std::string& text) {
      shown.push_back(text);
      busy_in_box = c.Read ? ReadBusy : WriteBusy;
      state_in_box = CommPort.State;
      ShortString nested("x");
      reentry_result = c.Read ? ReadCommPort(nested) : WriteCommPort(nested);
    });

    SetFakeTickCount(900);
    ShortString buf("untouched");
    const bool result = c.Read ? ReadCommPort(buf) : WriteCommPort(buf);
    SetShowMessageHandler(nullptr);

    EXPECT_FALSE(result);
    EXPECT_EQ(shown, std::vector<std::string>{c.Read ? ReadError : WriteError});
    EXPECT_TRUE(busy_in_box);
    EXPECT_EQ(state_in_box, PortOffline);
    EXPECT_FALSE(reentry_result);
    EXPECT_FALSE(ReadBusy);
    EXPECT_FALSE(WriteBusy);
    EXPECT_EQ(CommPort.State, PortOffline);
    EXPECT_EQ(CommPort.Handle, -1);
    EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "the device must be closed";
    EXPECT_EQ(buf.str(), "untouched");
    EXPECT_EQ(LastRxTime, 100u);
    EXPECT_EQ(LastTxTime, 100u);
    EXPECT_EQ(CommPort.PortName, pty.Path());

    // Offline now: further calls touch nothing and show nothing.
    EXPECT_FALSE(ReadCommPort(buf));
    EXPECT_FALSE(WriteCommPort("y"));
    EXPECT_TRUE(TakeShownMessages().empty());
  }
}

TEST_F(SerialPort, VanishedDeviceReadsNothingAndFailsTheNextWrite) {
  TPty pty;
  Open(pty);
  pty.CloseMaster();
  ShortString buf("keep");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ReadCommPort(buf));
  EXPECT_EQ(buf.str(), "keep");
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_TRUE(TakeShownMessages().empty());

  EXPECT_FALSE(WriteCommPort("hello"));
  EXPECT_EQ(CommPort.State, PortOffline);
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{WriteError});
  EXPECT_EQ(OpenDescriptorsOn(pty.Path()), 0);
}

TEST_F(SerialPort, FailedOpenLeavesThePortClosedAndTheSavedConnection) {
  // A name of its own: test processes may run side by side.
  std::string file = (std::filesystem::temp_directory_path() / "vistrel-serial-XXXXXX").string();
  const int fd = mkstemp(file.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "not a tty", 9), 9);
  close(fd);
  struct Case {
    std::string Path;
    std::string Message;
  };
  const Case cases[] = {
      {"/nonexistent/ttyUSB9", "\r      Failed to open /nonexistent/ttyUSB9      \r"},
      {"/", "\r      Failed to open /      \r"},
      {file, "\r      Failed to flush " + file + "      \r"},
      {"/dev/null", "\r      Failed to flush /dev/null      \r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TPty earlier;
    Open(earlier, 57600);
    const int open_before = OpenDescriptorsOn(c.Path);
    OpenCommPort(c.Path, 9600, 8, 0, 1);
    EXPECT_EQ(CommPort.State, PortOffline);
    EXPECT_EQ(CommPort.Handle, -1);
    EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{c.Message});
    EXPECT_EQ(CommPort.PortName, earlier.Path());
    EXPECT_EQ(CommPort.PortBaud, 57600);
    EXPECT_EQ(CommPort.ConnectedPortName, earlier.Path());
    EXPECT_EQ(CommPort.ConnectedBaud, 57600);
    EXPECT_EQ(OpenDescriptorsOn(earlier.Path()), 0) << "the earlier device stays open";
    EXPECT_EQ(OpenDescriptorsOn(c.Path), open_before) << "the failed device stays open";
  }
  std::filesystem::remove(file);
}

TEST_F(SerialPort, ReopenClosesTheDeviceInUseFirst) {
  TPty a, b;
  Open(a);
  Open(b, 9600);
  EXPECT_EQ(OpenDescriptorsOn(a.Path()), 0);
  EXPECT_EQ(OpenDescriptorsOn(b.Path()), 1);
  EXPECT_EQ(CommPort.PortName, b.Path());
  EXPECT_EQ(CommPort.PortBaud, 9600);
  Open(b, 19200);
  EXPECT_EQ(OpenDescriptorsOn(b.Path()), 1);
  EXPECT_EQ(CommPort.PortBaud, 19200);
  EXPECT_TRUE(TakeShownMessages().empty());
  // The reopened port works.
  ASSERT_TRUE(WriteCommPort("ping"));
  EXPECT_EQ(b.Receive(4), "ping");
}

TEST_F(SerialPort, CloseEndsTheConnectionOnlyWhenOnline) {
  TPty pty;
  Open(pty, 2400);
  CloseCommPort();
  EXPECT_EQ(CommPort.State, PortOffline);
  EXPECT_EQ(OpenDescriptorsOn(pty.Path()), 0);
  EXPECT_EQ(CommPort.PortName, pty.Path());
  EXPECT_EQ(CommPort.PortBaud, 2400);
  EXPECT_EQ(CommPort.ConnectedPortName, pty.Path());
  EXPECT_EQ(CommPort.ConnectedBaud, 2400);

  // Offline, a descriptor number left in Handle is not closed.
  const int other = open("/dev/null", O_RDONLY);
  CommPort.Handle = other;
  CloseCommPort();
  EXPECT_EQ(CommPort.State, PortOffline);
  EXPECT_EQ(CommPort.Handle, other);
  EXPECT_NE(fcntl(other, F_GETFD), -1);
  close(other);
  CommPort.Handle = -1;
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST_F(SerialPort, OfflineOrBusyCallsLeaveTheDeviceAlone) {
  TPty pty;
  Open(pty);
  pty.Send("waiting");
  ASSERT_TRUE(WaitFor([] { return BytesWaiting(CommPort.Handle) == 7; }));

  struct Case {
    const char* Name;
    std::function<void()> Arrange, Undo;
    bool ReadGoesThrough, WriteGoesThrough;  // each flag guards its own routine only
  };
  const Case cases[] = {
      {"offline", [] { CommPort.State = PortOffline; }, [] { CommPort.State = PortOnline; }, false,
       false},
      {"read busy", [] { ReadBusy = true; }, [] { ReadBusy = false; }, false, true},
      {"write busy", [] { WriteBusy = true; }, [] { WriteBusy = false; }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Arrange();
    ShortString buf("keep");
    EXPECT_EQ(ReadCommPort(buf), c.ReadGoesThrough);
    EXPECT_EQ(WriteCommPort("out"), c.WriteGoesThrough);
    c.Undo();
    if (c.ReadGoesThrough) {
      EXPECT_EQ(buf.str(), "waiting");
      pty.Send("waiting");
      ASSERT_TRUE(WaitFor([] { return BytesWaiting(CommPort.Handle) == 7; }));
    } else {
      EXPECT_EQ(buf.str(), "keep");
      EXPECT_EQ(BytesWaiting(CommPort.Handle), 7);
    }
    if (c.WriteGoesThrough) {
      EXPECT_EQ(pty.Receive(3), "out");
    } else {
      EXPECT_TRUE(pty.NothingArrived());
    }
  }
  EXPECT_TRUE(TakeShownMessages().empty());
  EXPECT_EQ(CommPort.State, PortOnline);
}

#if defined(__x86_64__)
constexpr uint32_t ThisArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t ThisArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t ThisArch = 0;
#endif

// The kernel refusing one call: system call Nr fails with Errno when its first
// argument is Fd (any descriptor for -1) and its second is Request (not
// looked at for -1).
struct TRefusal {
  long Nr;
  int Fd;
  long Request;
  int Errno;
};

// Has the kernel refuse calls on the calling thread only (a seccomp filter
// dies with its thread). False when the filter could not be set.
bool RefuseOnThisThread(const TRefusal& R) {
  auto load = [](uint32_t offset) -> sock_filter {
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
  };
  auto allow_unless = [](uint32_t value) -> sock_filter {
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0);
  };
  const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  std::vector<sock_filter> prog = {load(offsetof(seccomp_data, arch)),
                                   allow_unless(ThisArch),
                                   allow,
                                   load(offsetof(seccomp_data, nr)),
                                   allow_unless(static_cast<uint32_t>(R.Nr)),
                                   allow};
  if (R.Fd >= 0) {
    // The low half of the argument: these machines are little-endian.
    prog.insert(prog.end(), {load(offsetof(seccomp_data, args[0])),
                             allow_unless(static_cast<uint32_t>(R.Fd)), allow});
  }
  if (R.Request >= 0) {
    prog.insert(prog.end(), {load(offsetof(seccomp_data, args[1])),
                             allow_unless(static_cast<uint32_t>(R.Request)), allow});
  }
  prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(R.Errno)));
  sock_fprog fprog{static_cast<unsigned short>(prog.size()), prog.data()};
  return ThisArch != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0;
}

// Runs Call on a thread of its own on which the kernel refuses as R says.
// The test thread waits meanwhile, so the port is still used by one thread
// at a time.
void WithRefusal(const TRefusal& R, const std::function<void()>& Call) {
  bool refusing = false;
  std::thread([&] {
    refusing = RefuseOnThisThread(R);
    if (refusing) Call();
  }).join();
  ASSERT_TRUE(refusing) << "could not set up the refusal";
}

// Failures no file can provoke: a tty refusing its settings or its flush, and
// reads and writes that are interrupted or fail inside the driver.
TEST_F(SerialPort, RefusedCallsCloseThePortWithTheirMessage) {
  if (ThisArch == 0) GTEST_SKIP() << "no seccomp architecture code for this machine";
  enum Routine { Opening, Reading, Writing };
  struct Case {
    const char* Name;
    Routine Call;
    long Nr;
    long Request;
    int Errno;
    std::string Message;  // "%s" stands for the device path
  };
  const Case cases[] = {
      {"settings refused", Opening, SYS_ioctl, TCSETS, EPERM, "Failed to configure %s"},
      {"flush refused", Opening, SYS_ioctl, TCFLSH, EIO, "Failed to flush %s"},
      {"interrupted read", Reading, SYS_read, -1, EINTR, "Error reading data from comm port"},
      {"read fails in the driver", Reading, SYS_read, -1, EIO, "Error reading data from comm port"},
      {"interrupted write", Writing, SYS_write, -1, EINTR, "Error writing data to comm port"},
      {"write fails in the driver", Writing, SYS_write, -1, EIO, "Error writing data to comm port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPty earlier, pty;
    Open(earlier, 300);
    if (c.Call != Opening) Open(pty, 4800);
    const int handle = CommPort.Handle;
    pty.Send("waiting");
    ASSERT_TRUE(WaitFor([&] { return c.Call == Opening || BytesWaiting(handle) == 7; }));

    ShortString buf("keep");
    bool result = true;
    WithRefusal({c.Nr, c.Call == Opening ? -1 : handle, c.Request, c.Errno}, [&] {
      switch (c.Call) {
        case Opening: OpenCommPort(pty.Path(), 4800, 8, 0, 1); break;
        case Reading: result = ReadCommPort(buf); break;
        case Writing: result = WriteCommPort("lost"); break;
      }
    });

    std::string message = c.Message;
    if (const auto at = message.find("%s"); at != std::string::npos) {
      message.replace(at, 2, pty.Path());
    }
    EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{"\r      " + message + "      \r"});
    if (c.Call != Opening) {
      EXPECT_FALSE(result);
    }
    EXPECT_EQ(buf.str(), "keep");
    EXPECT_EQ(CommPort.State, PortOffline);
    EXPECT_EQ(CommPort.Handle, -1);
    EXPECT_EQ(OpenDescriptorsOn(pty.Path()), 0);
    EXPECT_EQ(OpenDescriptorsOn(earlier.Path()), 0);
    EXPECT_FALSE(ReadBusy);
    EXPECT_FALSE(WriteBusy);
    // A failed open keeps the connection saved before it.
    EXPECT_EQ(CommPort.PortName, c.Call == Opening ? earlier.Path() : pty.Path());
    EXPECT_EQ(CommPort.PortBaud, c.Call == Opening ? 300 : 4800);
  }
}

// A device that stops reading must not hold the window: once its buffer is
// full, the write gives up after the limit. Should a write hang instead,
// draining the device after a deadline frees it and the test fails.
TEST_F(SerialPort, StuckDeviceFailsTheWriteAfterTheLimit) {
  TPty pty;
  Open(pty);
  WriteWaitLimitMs = 50;

  TRescue rescue(20s, [&] {
    while (!pty.Receive(1 << 20, 1s).empty()) {
    }
  });
  // The kernel buffers a few tens of KiB; far fewer writes than this fill it.
  const ShortString chunk(std::string(255, 'w'));
  int taken = 0;
  while (taken < 4000 && WriteCommPort(chunk)) ++taken;
  const bool rescued = rescue.Finish();

  EXPECT_FALSE(rescued) << "a write waited past its limit";
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 4000);
  EXPECT_EQ(CommPort.State, PortOffline);
  EXPECT_EQ(CommPort.Handle, -1);
  EXPECT_FALSE(WriteBusy);
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{WriteError});
}

// The kernel's state letter of one of this process's threads.
char ThreadState(pid_t Tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(Tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close_paren = line.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < line.size() ? line[close_paren + 2]
                                                                           : '?';
}

// A device that is slow but takes the data within the limit keeps the
// connection, and nothing of the write is lost.
TEST_F(SerialPort, SlowDeviceWithinTheLimitTakesTheWholeWrite) {
  TPty pty;
  Open(pty);
  WriteWaitLimitMs = 30000;
  const std::size_t filled = FillUntilFull(CommPort.Handle);
  ASSERT_GT(filled, 0u);

  const pid_t writer = gettid();
  std::string drained;
  std::thread device([&] {
    // Start reading only once the writer sleeps, waiting for room.
    WaitFor([&] { return ThreadState(writer) == 'S'; });
    drained = pty.Receive(filled + 255, 20s);
  });
  const std::string data(255, 'w');
  const bool wrote = WriteCommPort(ShortString(data));
  device.join();

  EXPECT_TRUE(wrote);
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_TRUE(TakeShownMessages().empty());
  ASSERT_EQ(drained.size(), filled + 255);
  EXPECT_EQ(drained.substr(filled), data);
}

// A device that reads only once each write has waited a while: every single
// write ends within its limit, but the waits add up. Time is the fake clock:
// the device moves it on by WaitMs while a write waits, then reads; between
// writes that waited, PauseMs pass. So what a write may still wait is exact,
// whatever the machine's speed.
TEST_F(SerialPort, WritesThatKeepWaitingEndTheConnectionOnceTheirWaitsAddUp) {
  struct Case {
    const char* Name;
    uint64_t WaitMs, PauseMs;
    std::vector<bool> Results;  // of the writes that had to wait
  };
  // Limit 300 ms; the budget grows back 1 ms in every 10, waits included.
  const Case cases[] = {
      {"back to back: the third wait would pass the limit", 120, 0, {true, true, false}},
      {"pauses give back half of each wait", 120, 480, {true, true, true, false}},
      {"pauses give back each wait in full", 120, 1200, {true, true, true, true, true, true}},
      {"a wait the budget no longer holds fails", 290, 100, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPty pty;
    SetFakeTickCount(1'000'000);
    WriteWaitLimitMs = 300;
    Open(pty);
    const pid_t writer = gettid();
    std::atomic<int> started{0}, finished{0}, served{0};
    std::atomic<bool> stop{false};
    std::thread device([&] {
      for (int k = 1; !stop; ++k) {
        // Serve write k once it sleeps waiting for room.
        if (!WaitFor([&] {
              return stop || finished >= k || (started == k && ThreadState(writer) == 'S');
            }))
          return;
        if (stop) return;
        if (finished < k) {
          AdvanceFakeTickCount(c.WaitMs);
          ++served;
          pty.DrainNow();
        }
        if (!WaitFor([&] { return stop || finished >= k; })) return;
      }
    });

    std::vector<bool> results;
    const ShortString chunk(std::string(255, 'w'));
    for (int k = 1; k <= 40 && results.size() < c.Results.size() && CommPort.State == PortOnline;
         ++k) {
      if (pty.FillFrom(CommPort.Handle) == 0) {
        ADD_FAILURE() << "the device's side did not fill";
        break;
      }
      const int served_before = served;
      started = k;
      const bool wrote = WriteCommPort(chunk);
      finished = k;
      if (served == served_before) continue;  // room came by itself: no wait
      results.push_back(wrote);
      AdvanceFakeTickCount(c.PauseMs);
    }
    stop = true;
    device.join();

    EXPECT_EQ(results, c.Results);
    const bool failed = !c.Results.back();
    EXPECT_EQ(CommPort.State, failed ? PortOffline : PortOnline);
    EXPECT_EQ(TakeShownMessages(),
              failed ? std::vector<std::string>{WriteError} : std::vector<std::string>{});
    CloseCommPort();
  }
}

// After a failed call the device is gone or stuck: what the kernel still
// holds for it is discarded at once, so that closing never waits for it to be
// sent; the device gets what had reached it before, and nothing after.
TEST_F(SerialPort, FailedCallsDiscardWhatTheDeviceHasNotTaken) {
  if (ThisArch == 0) GTEST_SKIP() << "no seccomp architecture code for this machine";
  struct Case {
    const char* Name;
    std::function<void()> Fail;
    std::string Message;
  };
  const Case cases[] = {
      {"a write that waits past its limit",
       [] {
         WriteWaitLimitMs = 50;
         WriteCommPort("stuck");
       },
       WriteError},
      {"a write that fails",
       [] {
         WithRefusal({SYS_write, CommPort.Handle, -1, EIO},
                     [] { WriteCommPortNow(ShortString("lost")); });
       },
       WriteError},
      {"a read that fails",
       [] {
         ShortString buf;
         WithRefusal({SYS_read, CommPort.Handle, -1, EIO}, [&] { ReadCommPort(buf); });
       },
       ReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPty pty;
    Open(pty);
    const std::size_t queued = pty.FillFrom(CommPort.Handle);
    const int arrived = BytesWaiting(pty.Master());
    ASSERT_GT(queued, static_cast<std::size_t>(arrived));

    TRescue rescue(20s, [&] { pty.DrainNow(); });
    c.Fail();
    EXPECT_FALSE(rescue.Finish()) << "closing waited for the output";

    EXPECT_EQ(CommPort.State, PortOffline);
    EXPECT_EQ(OpenDescriptorsOn(pty.Path()), 0);
    EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{c.Message});
    // The device's side reports the end once everything left has been read.
    EXPECT_EQ(pty.Receive(queued, 10s).size(), static_cast<std::size_t>(arrived));
    WriteWaitLimitMs = saved_limit_;
  }
}

// Ending the connection on purpose gives the device everything it was sent,
// whether it reads slowly on while the port closes or only long after: a
// pseudo-terminal keeps it for its other side, so the close does not wait.
TEST_F(SerialPort, ClosingLeavesADeviceEverythingItWasSent) {
  const struct {
    const char* Name;
    bool ViaOtherDevice;  // CONNECT to another device instead of DISCONNECT
    int ReadEveryMs;      // the device's pace; 0: it reads only after the close
  } cases[] = {
      {"DISCONNECT, device reading 16 KiB/s", false, 16},
      {"connecting to another device, device reading 16 KiB/s", true, 16},
      {"DISCONNECT, device reading nothing", false, 0},
      {"connecting to another device, device reading nothing", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPty pty, other;
    Open(pty);
    const std::size_t queued = FillUntilFull(CommPort.Handle);
    ASSERT_GT(queued, 0u);

    std::atomic<bool> closed{false};
    std::atomic<std::size_t> read_before_close{0};
    std::string got;
    std::thread device([&] {
      if (c.ReadEveryMs == 0) WaitFor([&] { return closed.load(); });
      char buf[256];
      for (;;) {
        pollfd p{pty.Master(), POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = read(pty.Master(), buf, sizeof buf);
        if (n <= 0) break;  // the port has closed and everything was read
        got.append(buf, static_cast<std::size_t>(n));
        if (!closed) read_before_close = got.size();
        if (c.ReadEveryMs != 0) SleepMs(static_cast<uint32_t>(c.ReadEveryMs));  // its pace
      }
    });

    TRescue rescue(20s, [&] { pty.DrainNow(); });
    if (c.ViaOtherDevice)
      OpenCommPort(other.Path(), 9600, 8, 0, 1);
    else
      CloseCommPort();
    EXPECT_FALSE(rescue.Finish()) << "closing waited for the output";
    closed = true;
    device.join();

    EXPECT_LT(read_before_close.load(), queued) << "the close waited for the device";
    EXPECT_EQ(OpenDescriptorsOn(pty.Path()), 0);
    EXPECT_TRUE(TakeShownMessages().empty());
    EXPECT_EQ(got.size(), queued);
    EXPECT_EQ(got, std::string(queued, 'f'));
    CloseCommPort();
  }
}

// The rule by which a closing port and a paste waiting for room tell a
// device that still takes its output from one that has stopped: looks at how
// much it holds, at the times given.
TEST(OutputWatch, StalledOnlyAfterTheLimitWithoutTheQueueGoingDown) {
  struct Look {
    int Queued;
    uint64_t At;
    bool Stalled;
  };
  const struct {
    const char* Name;
    std::vector<Look> Looks;
  } cases[] = {
      {"a queue that never moves stalls at the limit after the first look",
       {{4000, 100, false}, {4000, 1000, false}, {4000, 2099, false}, {4000, 2100, true}}},
      {"every shrink starts the limit afresh",
       {{4000, 0, false},
        {3990, 1999, false},
        {3980, 3998, false},
        {3980, 5997, false},
        {3980, 5998, true}}},
      {"a slow but steady device never stalls, however long it takes",
       {{4096, 0, false},
        {3000, 1500, false},
        {2000, 3000, false},
        {1000, 4500, false},
        {1, 6000, false}}},
      {"output added meanwhile is no progress",
       {{100, 0, false}, {300, 1000, false}, {300, 1999, false}, {300, 2000, true}}},
      {"a device that cannot count (always 0) stalls at the limit",
       {{0, 50, false}, {0, 2049, false}, {0, 2050, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteWaitLimitMs = 2000;
    TOutputWatch watch;
    for (const Look& l : c.Looks)
      EXPECT_EQ(watch.Stalled(l.Queued, l.At), l.Stalled) << l.Queued << " at " << l.At;
  }
}

// The paste's way of writing: a full queue takes nothing and the call
// returns at once, with the port kept; room taken up again by the device is
// used; a device that has gone fails like any write.
TEST_F(SerialPort, WriteNowNeverWaitsForRoom) {
  TPty pty;
  Open(pty);
  EXPECT_FALSE(CommOutputFull());
  EXPECT_EQ(WriteCommPortNow(ShortString("")), 0);
  EXPECT_EQ(WriteCommPortNow(ShortString("abc")), 3);
  EXPECT_EQ(pty.Receive(3), "abc");

  // Full for writes of any size: what 4 KiB writes leave, single bytes fill.
  const std::size_t queued = pty.FillFrom(CommPort.Handle) + FillUntilFull(CommPort.Handle, 1);
  ASSERT_GT(queued, 0u);
  const uint64_t stamp = LastTxTime;
  TRescue rescue(20s, [&] { pty.DrainNow(); });
  EXPECT_TRUE(CommOutputFull());
  EXPECT_EQ(WriteCommPortNow(ShortString(std::string(255, 'n'))), 0);
  EXPECT_FALSE(rescue.Finish()) << "a write waited for room";
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_EQ(LastTxTime, stamp);
  EXPECT_TRUE(TakeShownMessages().empty());

  EXPECT_EQ(pty.Receive(queued).size(), queued);
  EXPECT_TRUE(WaitFor([] { return !CommOutputFull(); }));
  EXPECT_EQ(WriteCommPortNow(ShortString("xyz")), 3);
  EXPECT_EQ(pty.Receive(3), "xyz");

  pty.CloseMaster();
  EXPECT_FALSE(CommOutputFull()) << "a hang-up is left for the write to report";
  EXPECT_EQ(WriteCommPortNow(ShortString("gone")), 0);
  EXPECT_EQ(CommPort.State, PortOffline);
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{WriteError});
  EXPECT_FALSE(CommOutputFull());
}

}  // namespace
}  // namespace vistrel
