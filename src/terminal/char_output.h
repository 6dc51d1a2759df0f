#pragma once
// Character output: C0 controls, the deferred wrap, insert mode, the bell
// queue and the log. Window thread only, except where noted.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vistrel {

// The log of the shown text: plain bytes, buffered, flushed to the kernel
// after every CR and on close. Keeps its file name after closing, so that it
// can be reopened for appending under the same name.
class TLogFile {
 public:
  TLogFile() = default;
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;
  ~TLogFile() { Close(); }

  // Takes Path as the file name (kept even when opening fails), closes what
  // was open, then creates the file anew (truncating it) or opens it for
  // appending. Never waits: a FIFO without a reader cannot be opened. False,
  // with errno set, when the file cannot be opened.
  bool Open(const std::string& Path, bool Append);
  // Buffers one byte; false when the buffer had to be written out and that
  // failed.
  bool Put(uint8_t Ch);
  // Writes the buffered bytes to the file; false on failure. Never waits and
  // never raises SIGPIPE: a FIFO or pipe that cannot take all of them now, or
  // whose reader has gone, fails the write.
  bool Flush();
  // Flushes and closes; false when either failed or nothing was open. The
  // file is closed in every case and the name is kept.
  bool Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
  std::size_t used_ = 0;
  uint8_t buf_[4096];
};

extern uint8_t LastRxChar;  // the last byte given to WriteTextChar
extern bool Logging;        // the log is open and WriteTextChar writes to it
extern TLogFile LogFile;

// Starts logging to Path: created anew, or appended to when Append is set.
// Sets Logging on success; on failure Logging stays off, the file is closed,
// LogFile keeps Path as its name and the result is false (errno tells why),
// so that the caller can show its own message. An empty Path always fails
// (no log file has been chosen yet).
bool LogOpen(const std::string& Path, bool Append);

// Stops logging: clears Logging, then flushes and closes LogFile. False when
// the flush or the close failed or nothing was open; callers may ignore it.
bool LogClose();

// One line down, scrolling the scroll region when the cursor leaves its
// bottom row; the column is kept. Used by LF, VT, FF and the wrap.
void LineFeedStep();

// Puts one byte on the text screen as a terminal does: executes BEL, BS, TAB,
// LF, VT, FF and CR, ignores the other C0 controls, writes every byte from
// 0x20 up at the cursor with a deferred wrap after column 80, and copies BS,
// TAB, LF, CR and 0x20..0x7E to the log while logging. A failed log write
// ends logging silently.
void WriteTextChar(uint8_t Ch);

}  // namespace vistrel
