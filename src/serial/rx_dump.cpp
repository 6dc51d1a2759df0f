#include "serial/rx_dump.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace vistrel {

namespace {

struct TByteName {
  uint8_t Byte;
  std::string_view Name;
};

// The controls a reader of the dump meets most, shown by name.
constexpr TByteName NamedBytes[] = {
    {0x07, "<BEL>"}, {0x08, "<BS>"},  {0x09, "<TAB>"}, {0x0A, "<LF>"},
    {0x0D, "<CR>"},  {0x1B, "<ESC>"}, {0x7F, "<DEL>"},
};

void AppendDumpByte(uint8_t b, std::string& Out) {
  if (b >= 0x20 && b <= 0x7E) {
    Out += static_cast<char>(b);
    return;
  }
  for (const auto& n : NamedBytes) {
    if (n.Byte == b) {
      Out += n.Name;
      return;
    }
  }
  static constexpr char Hex[] = "0123456789ABCDEF";
  Out += '<';
  Out += Hex[b >> 4];
  Out += Hex[b & 0x0F];
  Out += '>';
}

}  // namespace

// Diagnostics must never cost the user anything: text that standard output
// cannot take right now is dropped rather than holding up the window thread
// (and with it reception), and a broken pipe must not kill the terminal, so
// SIGPIPE is held back for this thread while writing and one raised by our
// own write is taken off the queue before it is let through again.
void WriteDiagnosticText(std::string_view Text) {
  sigset_t pipe_only, old_mask, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool pipe_was_pending = sigismember(&pending, SIGPIPE) == 1;

  bool broken_pipe = false;
  std::size_t done = 0;
  while (done < Text.size()) {
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    // Full or closed: drop the rest.
    if (poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) break;
    const ssize_t n = write(STDOUT_FILENO, Text.data() + done, Text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      broken_pipe = n < 0 && errno == EPIPE;
      break;
    }
  }

  if (broken_pipe && !pipe_was_pending) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

TTimeOfDay LocalTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int32_t>(now.tv_nsec / 1000000)};
}

TTimeOfDay (*TimeOfDaySource)() = LocalTimeOfDay;

void FormatRxDump(std::string_view Bytes, const TTimeOfDay& Time, std::string& Out) {
  char header[96];
  const int len =
      std::snprintf(header, sizeof header, "%.2dh %.2dm %.2ds %.4dms   %zu bytes\n", Time.Hour,
                    Time.Minute, Time.Second, Time.Millisecond, Bytes.size());
  Out.append(header, static_cast<std::size_t>(len));
  for (char c : Bytes) AppendDumpByte(static_cast<uint8_t>(c), Out);
  Out += "\n\n";
}

void DumpRxData(std::string_view Bytes) {
  // Kept between calls so that a dump allocates nothing once warmed up.
  static std::string text;
  text.clear();
  FormatRxDump(Bytes, TimeOfDaySource(), text);
  WriteDiagnosticText(text);
}

}  // namespace vistrel
