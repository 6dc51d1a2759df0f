// The received-data dump, written to the real standard output of the test
// process: descriptor 1 is pointed at a file, a pipe or a dead end for each
// case and put back after.
#include "serial/rx_dump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/types.h"
#include "live_pty.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "serial/comm_port.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;

TTimeOfDay FixedTime;
TTimeOfDay ReadFixedTime() {
  return FixedTime;
}

// Points descriptor 1 at Target for the life of the object.
class TStdoutRedirect {
 public:
  explicit TStdoutRedirect(int Target) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (Target >= 0) {
      dup2(Target, STDOUT_FILENO);
    } else {
      close(STDOUT_FILENO);
    }
  }
  ~TStdoutRedirect() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  TStdoutRedirect(const TStdoutRedirect&) = delete;
  TStdoutRedirect& operator=(const TStdoutRedirect&) = delete;

 private:
  int saved_ = -1;
};

// What Action writes to standard output.
std::string CaptureStdout(const std::function<void()>& Action) {
  const int file = memfd_create("vistrel-stdout", 0);
  {
    TStdoutRedirect redirect(file);
    Action();
  }
  std::string out;
  char buf[4096];
  ssize_t n;
  lseek(file, 0, SEEK_SET);
  while ((n = read(file, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(file);
  return out;
}

class RxDump : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_source_ = TimeOfDaySource;
    TimeOfDaySource = ReadFixedTime;
  }
  void TearDown() override { TimeOfDaySource = saved_source_; }

  TTimeOfDay (*saved_source_)() = nullptr;
};

TEST_F(RxDump, ThreeLinesPerRead) {
  struct Case {
    TTimeOfDay Time;
    std::string Bytes;
    std::string Expected;
  };
  const Case cases[] = {
      {{14, 5, 9, 123},
       "A\r\n\x9B",
       "14h 05m 09s 0123ms   4 bytes\n"
       "A<CR><LF><9B>\n\n"},
      {{0, 0, 0, 5}, "x", "00h 00m 00s 0005ms   1 bytes\nx\n\n"},
      {{23, 59, 59, 999},
       std::string("\x00\xFF~ ", 4),
       "23h 59m 59s 0999ms   4 bytes\n"
       "<00><FF>~ \n\n"},
      {{9, 30, 0, 40},
       "\x07\x08\x09\x0A\x0D\x1B\x7F",
       "09h 30m 00s 0040ms   7 bytes\n"
       "<BEL><BS><TAB><LF><CR><ESC><DEL>\n\n"},
      // The neighbours of the named controls and the high half go as hex,
      // with upper-case digits.
      {{12, 0, 0, 0},
       "\x01\x06\x0B\x0C\x0E\x1A\x1C\x1F\x80\xAB\xFE",
       "12h 00m 00s 0000ms   11 bytes\n"
       "<01><06><0B><0C><0E><1A><1C><1F><80><AB><FE>\n\n"},
      {{1, 2, 3, 4}, " !<}~", "01h 02m 03s 0004ms   5 bytes\n !<}~\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    FixedTime = c.Time;
    EXPECT_EQ(CaptureStdout([&] { DumpRxData(c.Bytes); }), c.Expected);
    std::string formatted = "kept:";
    FormatRxDump(c.Bytes, c.Time, formatted);
    EXPECT_EQ(formatted, "kept:" + c.Expected);
  }
}

TEST_F(RxDump, EveryByteValueHasItsOwnForm) {
  const std::vector<std::pair<uint8_t, std::string>> named = {
      {0x07, "<BEL>"}, {0x08, "<BS>"},  {0x09, "<TAB>"}, {0x0A, "<LF>"},
      {0x0D, "<CR>"},  {0x1B, "<ESC>"}, {0x7F, "<DEL>"},
  };
  for (int b = 0; b < 256; ++b) {
    std::string expected;
    for (const auto& [byte, name] : named) {
      if (byte == b) expected = name;
    }
    if (expected.empty()) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      expected = (b >= 0x20 && b <= 0x7E) ? std::string(1, static_cast<char>(b)) : hex;
    }
    std::string out;
    FormatRxDump(std::string(1, static_cast<char>(b)), {10, 20, 30, 400}, out);
    EXPECT_EQ(out, "10h 20m 30s 0400ms   1 bytes\n" + expected + "\n\n") << b;
  }
}

TEST_F(RxDump, FullReadOfEscapes) {
  FixedTime = {7, 8, 9, 10};
  const std::string out = CaptureStdout([] { DumpRxData(std::string(250, '\x1B')); });
  std::string line;
  for (int i = 0; i < 250; ++i) line += "<ESC>";
  ASSERT_EQ(line.size(), 1250u);
  EXPECT_EQ(out, "07h 08m 09s 0010ms   250 bytes\n" + line + "\n\n");
}

// The real clock gives local time, not UTC: checked in a zone 5 h 30 min
// east of UTC against the UTC reading of the same second.
TEST(RxDumpClock, TimeOfDayIsLocal) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved_tz = old_tz ? old_tz : "";
  setenv("TZ", "XYZ-5:30", 1);
  tzset();
  // Read again should the second turn between the readings.
  auto utc_now = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  TTimeOfDay t;
  time_t before, after;
  do {
    before = utc_now();
    t = LocalTimeOfDay();
    after = utc_now();
  } while (before != after);
  if (old_tz) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  tm utc{};
  gmtime_r(&before, &utc);
  EXPECT_EQ(t.Hour * 60 + t.Minute, (utc.tm_hour * 60 + utc.tm_min + 330) % 1440);
  EXPECT_EQ(t.Second, utc.tm_sec);
  EXPECT_GE(t.Millisecond, 0);
  EXPECT_LE(t.Millisecond, 999);
}

// Reception with the dump on: the port and the read that feeds the dump.
class DumpedReception : public RxDump {
 protected:
  void SetUp() override {
    RxDump::SetUp();
    saved_port_ = CommPort;
    saved_diag_ = DiagMode;
    saved_rx_ = LastRxTime;
    ASSERT_TRUE(device_.ok());
    OpenCommPort(device_.path(), 115200, 8, 0, 1);
    ASSERT_EQ(CommPort.State, PortOnline);
  }
  void TearDown() override {
    CloseCommPort();
    TakeShownMessages();
    CommPort = saved_port_;
    DiagMode = saved_diag_;
    LastRxTime = saved_rx_;
    RxDump::TearDown();
  }

  // Lets the device send Bytes and waits until they are there to be read.
  void DeviceSends(const std::string& Bytes) {
    ASSERT_EQ(write(device_.master(), Bytes.data(), Bytes.size()),
              static_cast<ssize_t>(Bytes.size()));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int waiting = 0;
    while (ioctl(CommPort.Handle, FIONREAD, &waiting) == 0 &&
           waiting < static_cast<int>(Bytes.size()) &&
           std::chrono::steady_clock::now() < deadline) {
      SleepMs(1);
    }
    ASSERT_EQ(waiting, static_cast<int>(Bytes.size()));
  }

  testing_support::PtyDevice device_;
  TCommPort saved_port_;
  int32_t saved_diag_ = DiagOff;
  uint64_t saved_rx_ = 0;
};

TEST_F(DumpedReception, OnlyTheRxDataSettingDumps) {
  struct Case {
    int32_t Mode;
    bool Dumped;
  };
  const Case cases[] = {{DiagOff, false}, {DiagRxData, true}, {DiagCodes, false}};
  FixedTime = {16, 45, 1, 2};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    DiagMode = c.Mode;
    DeviceSends("ok\r\n");
    ShortString buf;
    bool got = false;
    const std::string out = CaptureStdout([&] { got = ReadCommPort(buf); });
    EXPECT_TRUE(got);
    EXPECT_EQ(buf.str(), "ok\r\n");
    EXPECT_EQ(out, c.Dumped ? "16h 45m 01s 0002ms   4 bytes\nok<CR><LF>\n\n" : "");
  }
}

// Fills a pipe to the brim and turns it back to blocking, as a reader that
// stopped reading leaves it.
void FillPipe(int WriteEnd) {
  const int flags = fcntl(WriteEnd, F_GETFL);
  fcntl(WriteEnd, F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(4096, 'p');
  while (write(WriteEnd, chunk.data(), chunk.size()) > 0) {
  }
  while (write(WriteEnd, "p", 1) > 0) {
  }
  fcntl(WriteEnd, F_SETFL, flags);
}

// Standard output that cannot take the dump must not hold up reception, kill
// the program (SIGPIPE) or leave the read guard set. Should a read hang on a
// full pipe, draining the pipe after a deadline frees it and the test fails.
TEST_F(DumpedReception, UnwritableStdoutDoesNotStopReception) {
  struct Case {
    const char* Name;
    std::function<int(int& Keep)> Target;  // descriptor for stdout, -1 for closed
  };
  const Case cases[] = {
      {"closed", [](int&) { return -1; }},
      {"failing device", [](int&) { return open("/dev/full", O_WRONLY); }},
      {"pipe without reader",
       [](int&) {
         int p[2];
         if (pipe(p) != 0) return -2;
         close(p[0]);
         return p[1];
       }},
      {"pipe whose reader stopped",
       [](int& Keep) {
         int p[2];
         if (pipe(p) != 0) return -2;
         Keep = p[0];
         FillPipe(p[1]);
         return p[1];
       }},
  };
  DiagMode = DiagRxData;
  FixedTime = {3, 4, 5, 6};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int reader = -1;
    const int target = c.Target(reader);
    ASSERT_NE(target, -2);

    std::mutex m;
    std::condition_variable cv;
    bool finished = false, rescued = false;
    std::thread rescue([&] {
      std::unique_lock lock(m);
      if (!cv.wait_for(lock, 10s, [&] { return finished; }) && reader >= 0) {
        rescued = true;
        char buf[65536];
        while (!finished) {
          lock.unlock();
          pollfd p{reader, POLLIN, 0};
          if (poll(&p, 1, 10) == 1) (void)!read(reader, buf, sizeof buf);
          lock.lock();
        }
      }
    });

    std::vector<std::string> got;
    std::vector<bool> busy_after;
    {
      TStdoutRedirect redirect(target);
      for (const char* chunk : {"first", "second"}) {
        DeviceSends(chunk);
        ShortString buf;
        if (ReadCommPort(buf)) got.push_back(buf.str());
        busy_after.push_back(ReadBusy);
      }
    }
    {
      std::lock_guard lock(m);
      finished = true;
    }
    cv.notify_one();
    rescue.join();
    if (target >= 0) close(target);
    if (reader >= 0) close(reader);

    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "a SIGPIPE waits to be delivered";
    EXPECT_FALSE(rescued) << "the dump blocked the read";
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(busy_after, (std::vector<bool>{false, false}));
    EXPECT_EQ(CommPort.State, PortOnline);
    EXPECT_TRUE(TakeShownMessages().empty());
  }
}

}  // namespace
}  // namespace vistrel
