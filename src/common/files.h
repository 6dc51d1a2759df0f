#pragma once
// Files the user names (settings, palette, paste text, log) may turn out to
// be FIFOs, devices or pipes whose other end misbehaves. These routines open,
// read and write them so that the window thread never waits on such a file
// and no signal of its making ends the program. Any thread may call them.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vistrel {

// Owns one file descriptor; closes it once.
class TFd {
 public:
  explicit TFd(int Fd = -1) : fd_(Fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& O) noexcept : fd_(std::exchange(O.fd_, -1)) {}
  TFd& operator=(TFd&& O) noexcept {
    if (this != &O) {
      Close();
      fd_ = std::exchange(O.fd_, -1);
    }
    return *this;
  }
  ~TFd() { Close(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // False when close reports an error (data may not have reached the file).
  bool Close();

 private:
  int fd_;
};

// Opens Path with Flags (and Mode when creating) plus O_NONBLOCK, O_CLOEXEC
// and O_NOCTTY, again when a signal interrupts it. The open never waits: a
// FIFO without a reader fails for writing (ENXIO) and opens at once for
// reading. The descriptor stays non-blocking. Returns -1 with errno set on
// failure.
int OpenWithoutWaiting(const std::string& Path, int Flags, mode_t Mode = 0);

// Opens the regular file at Path (a symbolic link to one included) for
// reading and fills St from it, without ever opening anything else: the type
// is checked with stat() before the open, since opening a device node already
// acts on the device (a serial port raises DTR, which resets many boards), and
// after the open fstat() must show the same regular file, so that one swapped
// in between is refused. On failure the result is not Valid and errno says
// why (EINVAL for a file that is not regular).
TFd OpenRegularFile(const std::string& Path, struct stat& St);

// Writes Data to Fd as far as Fd takes it now: stops at the first byte it
// would have to wait for room for, and at the first error. A broken pipe is
// an error like any other (EPIPE); no SIGPIPE reaches the program for it.
// Returns the number of bytes written. Use a descriptor opened non-blocking
// where a full pipe must never make a write wait.
std::size_t WriteWithoutWaiting(int Fd, std::string_view Data);

}  // namespace vistrel
