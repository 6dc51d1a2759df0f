#include "terminal/char_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/files.h"
#include "common/types.h"
#include "terminal/screen.h"

namespace vistrel {

uint8_t LastRxChar = 0;
bool Logging = false;
TLogFile LogFile;

// ---- the log ----

bool TLogFile::Open(const std::string& Path, bool Append) {
  Close();
  name_ = Path;
  if (Path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Never waits: a FIFO without a reader fails like a file that cannot be
  // made, and the descriptor stays non-blocking for the writes.
  fd_ = OpenWithoutWaiting(Path, O_WRONLY | O_CREAT | (Append ? O_APPEND : O_TRUNC), 0666);
  return fd_ >= 0;
}

bool TLogFile::Flush() {
  if (fd_ < 0) return false;
  const std::size_t want = std::exchange(used_, 0);
  return WriteWithoutWaiting(fd_, {reinterpret_cast<const char*>(buf_), want}) == want;
}

bool TLogFile::Put(uint8_t Ch) {
  if (fd_ < 0) return false;
  if (used_ == sizeof buf_ && !Flush()) return false;
  buf_[used_++] = Ch;
  return true;
}

bool TLogFile::Close() {
  if (fd_ < 0) return false;
  const bool flushed = Flush();
  // A close interrupted by a signal has still released the descriptor.
  const bool closed = ::close(fd_) == 0 || errno == EINTR;
  fd_ = -1;
  return flushed && closed;
}

bool LogOpen(const std::string& Path, bool Append) {
  Logging = false;
  if (LogFile.Open(Path, Append)) {
    Logging = true;
    return true;
  }
  const int err = errno;
  LogFile.Close();
  errno = err;
  return false;
}

bool LogClose() {
  Logging = false;
  return LogFile.Close();
}

// ---- the screen ----

void LineFeedStep() {
  ++CursorRow;
  if (CursorRow == ScrollBottom + 1) {
    ScrollTextArea(1, ScrollTop, ScreenCols, ScrollBottom, 1);
    CursorRow = ScrollBottom;
  }
  if (CursorRow > ScreenRows) CursorRow = ScreenRows;
}

namespace {

constexpr uint8_t BEL = 0x07, BS = 0x08, TAB = 0x09, LF = 0x0A, VT = 0x0B, FF = 0x0C, CR = 0x0D;

// The bell thread counts down concurrently; the compare-exchange makes the
// limit test and the increment one update, so neither side loses a change.
void QueueBell() {
  uint8_t n = BellCount.load(std::memory_order_relaxed);
  while (n < BellQueueLimit && !BellCount.compare_exchange_weak(n, static_cast<uint8_t>(n + 1),
                                                                std::memory_order_relaxed)) {
  }
}

// A character or TAB after column 80 starts the next line first.
void WrapIfPending() {
  if (CursorCol > ScreenCols) {
    CursorCol = 1;
    LineFeedStep();
  }
}

void Tab() {
  WrapIfPending();
  do {
    DrawCharAt(CursorCol, CursorRow, ' ');
    ++CursorCol;
  } while ((CursorCol - 1) % 8 != 0);
}

void PutPrintable(uint8_t Ch) {
  WrapIfPending();
  if (InsertMode && CursorCol < ScreenCols) ShiftTextLine(CursorCol, ScreenCols, CursorRow, 1);
  DrawCharAt(CursorCol, CursorRow, Ch);
  ++CursorCol;
}

// Bytes that move the cursor visibly and go to the log.
bool ShowsAndLogs(uint8_t Ch) {
  return Ch == BS || Ch == TAB || Ch == LF || Ch == CR || (Ch >= 0x20 && Ch <= 0x7E);
}

void LogChar(uint8_t Ch) {
  bool ok = LogFile.Put(Ch);
  if (ok && Ch == CR) ok = LogFile.Flush();
  if (!ok) {
    // The user sees logging stop on the status line; a message box would
    // stall the screen in the middle of the data.
    LogFile.Close();
    Logging = false;
  }
}

}  // namespace

void WriteTextChar(uint8_t Ch) {
  LastRxChar = Ch;
  if (Ch >= 0x20) {
    PutPrintable(Ch);
  } else {
    switch (Ch) {
      case BEL: QueueBell(); break;
      case BS:
        if (CursorCol != 1) --CursorCol;
        break;
      case TAB: Tab(); break;
      case LF:
      case VT:
      case FF: LineFeedStep(); break;
      case CR: CursorCol = 1; break;
      default: break;
    }
  }
  if (!ShowsAndLogs(Ch)) return;
  MarkCursorMoved();
  if (Logging) LogChar(Ch);
}

}  // namespace vistrel
