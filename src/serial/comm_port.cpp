#include "serial/comm_port.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/major.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "serial/rx_dump.h"

namespace vistrel {

bool ReadBusy = false;
bool WriteBusy = false;

// Two seconds: the window is frozen while a write waits, so the wait ends
// before the desktop takes the window for hung. A device that works makes
// room much sooner: writes wait only once the kernel's output buffer is full,
// and from 2400 baud up two seconds move more than a full write of 255 bytes.
// The receive loop cannot run meanwhile, and a real port holds only about
// 4 KiB of received data before it throttles the adapter (which, without
// flow control, then drops bytes), so every wait also risks received data.
int32_t WriteWaitLimitMs = 2000;

namespace {

uint64_t WriteLimit() {
  return static_cast<uint64_t>(std::max<int32_t>(WriteWaitLimitMs, 0));
}

// Over a longer stretch, writes may hold the window at most a tenth of the
// time. A device that takes its data just before each write's limit would
// otherwise freeze the window nearly all the time without ever failing a
// write. A tenth keeps nine pings in ten answered within half a second
// however the waits fall: the worst is one wait of the full limit each time
// the budget has grown back, 2 s of every 20 s.
constexpr uint64_t WaitShare = 10;

// Time waited for the device, in a bucket that holds WriteWaitLimitMs and
// leaks one millisecond in every WaitShare. A write may wait only for what is
// left, so writes in a row that keep waiting end the connection after about
// WriteWaitLimitMs of waiting in all, as one stuck write would.
struct TWaitBudget {
  uint64_t Waited = 0;
  uint64_t Since = 0;  // when the leak was last counted

  void Reset(uint64_t Now) {
    Waited = 0;
    Since = Now;
  }

  // Milliseconds the next write may wait, counted at Now.
  uint64_t Left(uint64_t Now) {
    const uint64_t leaked = (Now - Since) / WaitShare;
    if (leaked >= Waited) {
      Reset(Now);
    } else {
      Waited -= leaked;
      Since += leaked * WaitShare;  // the rest of a millisecond keeps counting
    }
    const uint64_t limit = WriteLimit();
    return Waited < limit ? limit - Waited : 0;
  }
};

TWaitBudget WaitBudget;

// How often a closing port looks whether its output has gone out.
constexpr uint32_t DrainPollMs = 10;

// The wait of a paste for room at the device: when the queue was last looked
// at and whether it still moves.
TOutputWatch RoomWatch;
uint64_t LastRoomLook = 0;

// Bytes the device has been given and not sent yet, as its driver counts
// them; 0 when it cannot say (a pseudo-terminal never can).
int OutputQueued(int Fd) {
  int queued = 0;
  return ioctl(Fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

struct TSpeed {
  int32_t Baud;
  speed_t Code;
};

constexpr TSpeed SpeedTable[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
};

// B38400 for a speed the table does not know.
speed_t SpeedCode(int32_t Baud) {
  for (const auto& s : SpeedTable) {
    if (s.Baud == Baud) return s.Code;
  }
  return B38400;
}

tcflag_t CharSizeBits(int32_t DataBits) {
  switch (DataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

tcflag_t ParityBits(int32_t Parity) {
  switch (Parity) {
    case 1: return PARENB | PARODD;
    case 2: return PARENB;
    default: return 0;
  }
}

// Holds a busy flag for the whole run of a routine, its error box included.
class TBusy {
 public:
  explicit TBusy(bool& Flag) : flag_(Flag) { flag_ = true; }
  ~TBusy() { flag_ = false; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  bool& flag_;
};

// Drops the output the device has not taken yet. Linux otherwise sends it
// first: close() waits up to the port's closing_wait (30 s by default) and a
// break waits without any limit.
void DiscardOutput(int Fd) {
  ioctl(Fd, TCFLSH, TCOFLUSH);  // a device that refuses has nothing to drop
}

// Lets queued output reach the line while it keeps going out: a device at a
// low speed may need many seconds for a full queue, and what it is still
// taking is worth the wait. A device that has taken nothing for
// WriteWaitLimitMs is not waited for any longer, and no close waits past
// ClosingWaitMs. A device that cannot say how much it holds has nothing worth
// waiting for. Timed on the machine's own monotonic clock rather than
// GetTickCount64, so the wait stays bounded whatever a test does with that.
void LetOutputDrain(int Fd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  TOutputWatch watch;
  for (;;) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const int queued = OutputQueued(Fd);
    if (queued <= 0 || waited.count() >= ClosingWaitMs ||
        watch.Stalled(queued, static_cast<uint64_t>(waited.count())))
      return;
    SleepMs(DrainPollMs);
  }
}

// A pseudo-terminal's other side still reads what was written here after
// this side has closed, and its close does not wait for that: its output
// neither needs waiting for nor dropping.
bool KeepsOutputAfterClose(int Fd) {
  struct stat st {};
  if (fstat(Fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m == PTY_SLAVE_MAJOR ||
         (m >= UNIX98_PTY_SLAVE_MAJOR && m < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT);
}

enum TClosing { DiscardAtOnce, DrainFirst };

void CloseHandle(TClosing How) {
  if (How == DiscardAtOnce || !KeepsOutputAfterClose(CommPort.Handle)) {
    if (How == DrainFirst) LetOutputDrain(CommPort.Handle);
    DiscardOutput(CommPort.Handle);
  }
  // Exclusive use is for while we hold the device. A pseudo-terminal keeps the
  // flag after its last close, as long as its other side lives, and would
  // shut everyone else out; a real port forgets it anyway.
  ioctl(CommPort.Handle, TIOCNXCL);
  close(CommPort.Handle);  // nothing useful can be done about a failing close
  CommPort.Handle = -1;
}

// After a failed read or write the device is gone or stuck: nothing it still
// holds can be sent.
void DropPort() {
  CommPort.State = PortOffline;
  CloseHandle(DiscardAtOnce);
}

void ShowFramed(std::string_view Text) {
  ShowMessage(FrameMessage({std::string(Text)}));
}

void FailWrite() {
  DropPort();
  ShowFramed("Error writing data to comm port");
}

// Runs Write (a callable taking nothing and returning the write's result)
// with Fd non-blocking, only for this call: the descriptor otherwise stays as
// opened, for everyone else who uses Handle. errno is Write's. -1 when the
// mode cannot be changed.
template <typename F>
ssize_t WithoutBlocking(int Fd, F Write) {
  const int flags = fcntl(Fd, F_GETFL);
  if (flags < 0) return -1;
  if (fcntl(Fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  const ssize_t result = Write();
  const int saved_errno = errno;
  fcntl(Fd, F_SETFL, flags);
  errno = saved_errno;
  return result;
}

// Hands Data to the device as one blocking write would, but waits for a
// device without room for at most WriteWaitLimitMs, and no longer than
// WaitBudget has left. Returns the number of bytes taken, or -1 (errno set;
// ETIMEDOUT when the time ran out). Like a blocking write, an error after some
// bytes were taken reports those bytes.
ssize_t WriteWithinLimit(int Fd, const char* Data, std::size_t Len) {
  const uint64_t start = GetTickCount64();
  const uint64_t allowed = WaitBudget.Left(start);
  bool waited = false;
  std::size_t sent = 0;
  ssize_t result = 0;
  for (;;) {
    const ssize_t n = write(Fd, Data + sent, Len - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      if (sent == Len) {
        result = static_cast<ssize_t>(sent);
        break;
      }
      continue;
    }
    if (n < 0 && errno != EAGAIN) {
      result = sent > 0 ? static_cast<ssize_t>(sent) : -1;
      break;
    }
    int64_t left = static_cast<int64_t>(allowed) - TicksSince(start);
    if (left > 0) {
      waited = true;
      pollfd p{Fd, POLLOUT, 0};
      poll(&p, 1, static_cast<int>(left));  // the next write tells what happened
      // Room that comes only once the time is up does not count.
      left = static_cast<int64_t>(allowed) - TicksSince(start);
    }
    if (left <= 0) {
      errno = ETIMEDOUT;
      result = -1;
      break;
    }
  }
  if (waited) WaitBudget.Waited += static_cast<uint64_t>(std::max<int64_t>(TicksSince(start), 0));
  return result;
}

}  // namespace

bool TOutputWatch::Stalled(int NowQueued, uint64_t Now) {
  if (Queued < 0 || NowQueued < Queued) MovedAt = Now;
  Queued = NowQueued;
  return Now - MovedAt >= WriteLimit();
}

bool BaudSupported(int32_t Baud) {
  for (const auto& s : SpeedTable) {
    if (s.Baud == Baud) return true;
  }
  return false;
}

termios RawCommSettings(int32_t Baud, int32_t DataBits, int32_t Parity, int32_t StopBits) {
  termios t;
  std::memset(&t, 0, sizeof t);
  const speed_t code = SpeedCode(Baud);
  t.c_cflag = code | CREAD | CLOCAL | CharSizeBits(DataBits) | ParityBits(Parity) |
              (StopBits == 2 ? CSTOPB : 0);
  t.c_ispeed = code;
  t.c_ospeed = code;
  return t;
}

void OpenCommPort(const std::string& DevicePath, int32_t Baud, int32_t DataBits, int32_t Parity,
                  int32_t StopBits) {
  const int32_t was = CommPort.State;
  CommPort.State = PortOffline;
  if (was == PortOnline) CloseHandle(DrainFirst);

  // Close-on-exec keeps the device, and its exclusive use, from leaking into
  // any program started from here. The open itself must not wait: a port
  // whose last settings still watch the carrier would block a plain open
  // until a device raises it, freezing the window. Once open, the descriptor
  // blocks as usual; the raw settings below stop watching the carrier.
  CommPort.Handle = open(DevicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  if (CommPort.Handle < 0) {
    CommPort.Handle = -1;
    ShowFramed("Failed to open " + DevicePath);
    return;
  }
  const int flags = fcntl(CommPort.Handle, F_GETFL);
  if (flags != -1) fcntl(CommPort.Handle, F_SETFL, flags & ~O_NONBLOCK);

  ioctl(CommPort.Handle, TIOCEXCL);  // best effort: the port works without it

  const termios settings = RawCommSettings(Baud, DataBits, Parity, StopBits);
  if (ioctl(CommPort.Handle, TCFLSH, TCIOFLUSH) == -1) {
    CloseHandle(DiscardAtOnce);
    ShowFramed("Failed to flush " + DevicePath);
    return;
  }
  if (tcsetattr(CommPort.Handle, TCSANOW, &settings) == -1) {
    CloseHandle(DiscardAtOnce);
    ShowFramed("Failed to configure " + DevicePath);
    return;
  }

  const uint64_t now = GetTickCount64();
  LastRxTime = now;
  LastTxTime = now;
  LastEscTime = now;
  ConnectTime = now;
  WaitBudget.Reset(now);
  RoomWatch = TOutputWatch{};
  CommPort.ConnectedPortName = DevicePath;
  CommPort.ConnectedBaud = Baud;
  CommPort.PortName = DevicePath;
  CommPort.PortBaud = Baud;
  CommPort.State = PortOnline;
}

bool ReadCommPort(ShortString& Buf, int MaxBytes) {
  if (ReadBusy || CommPort.State != PortOnline || MaxBytes < 1) return false;
  TBusy busy(ReadBusy);

  char bytes[MaxReadBytes];
  const ssize_t n =
      read(CommPort.Handle, bytes, static_cast<size_t>(std::min(MaxBytes, MaxReadBytes)));
  if (n < 0) {
    DropPort();
    ShowFramed("Error reading data from comm port");
    return false;
  }
  if (n == 0) return false;

  Buf.clear();
  Buf.Append(std::string_view(bytes, static_cast<std::size_t>(n)));
  LastRxTime = GetTickCount64();
  if (DiagMode == DiagRxData) DumpRxData(Buf.view());
  return true;
}

bool WriteCommPort(const ShortString& Data) {
  if (WriteBusy || CommPort.State != PortOnline) return false;
  // An empty string is a no-op that reports nothing sent; the device is not
  // asked, so a hung-up line does not turn it into an error.
  if (Data.empty()) return false;
  TBusy busy(WriteBusy);

  const ssize_t n = WithoutBlocking(
      CommPort.Handle, [&] { return WriteWithinLimit(CommPort.Handle, Data.data(), Data.size()); });
  if (n < 0) {
    FailWrite();
    return false;
  }
  LastTxTime = GetTickCount64();
  return true;
}

bool CommOutputFull() {
  if (WriteBusy || CommPort.State != PortOnline) return false;
  TBusy busy(WriteBusy);

  const uint64_t now = GetTickCount64();
  if (now - LastRoomLook > WriteLimit()) RoomWatch = TOutputWatch{};
  LastRoomLook = now;
  // Anything but "no room" (an error or a hang-up too) is left for the write
  // to report.
  pollfd p{CommPort.Handle, POLLOUT, 0};
  if (poll(&p, 1, 0) != 0) {
    RoomWatch = TOutputWatch{};
    return false;
  }
  // A real port keeps no room until its queue is nearly empty, which at a low
  // speed takes seconds; a queue that goes down meanwhile shows the device
  // taking data. Without a count (a pseudo-terminal), no room is no progress.
  if (RoomWatch.Stalled(OutputQueued(CommPort.Handle), now)) FailWrite();
  return true;
}

int32_t WriteCommPortNow(const ShortString& Data) {
  if (WriteBusy || CommPort.State != PortOnline || Data.empty()) return 0;
  TBusy busy(WriteBusy);

  const ssize_t n = WithoutBlocking(
      CommPort.Handle, [&] { return write(CommPort.Handle, Data.data(), Data.size()); });
  if (n < 0 && errno == EAGAIN) return 0;
  if (n < 0) {
    FailWrite();
    return 0;
  }
  if (n > 0) LastTxTime = GetTickCount64();
  return static_cast<int32_t>(n);
}

bool RepliesAllowed() {
  return CommPort.State == PortOnline && !PasteRunning();
}

void SendReply(const ShortString& Reply) {
  if (RepliesAllowed()) WriteCommPort(Reply);
}

void CloseCommPort() {
  if (CommPort.State != PortOnline) return;
  CommPort.State = PortOffline;
  CloseHandle(DrainFirst);
}

void DiscardCommOutput() {
  if (CommPort.State == PortOnline) DiscardOutput(CommPort.Handle);
}

}  // namespace vistrel
