#pragma once
// Files the user names (settings, palette, paste text, log) may turn out to
// be FIFOs, devices or pipes whose other end misbehaves. These routines open,
// read and write them so that the window thread never waits on such a file
// and no signal of its making ends the program. Any thread may call them.
#include <fcntl.h>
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

// Opens the regular file at Path (a symbolic link to one included) with
// Flags (O_RDONLY, O_WRONLY or O_RDWR, nothing that creates) and fills St
// from it, without ever opening anything else: opening a device node already
// acts on the device (a serial port raises DTR, which resets many boards) and
// a FIFO's other end sees the open. So the path is first taken without opening
// what it names (O_PATH), that very file is checked, and only a regular file
// is then opened through /proc/self/fd, with the usual permission checks. A
// file swapped in at Path meanwhile is never the one opened. The descriptor
// closes on exec. On failure the result is not Valid and errno says why
// (ENOENT: nothing at Path; EINVAL: not a regular file; EACCES: the user may
// not open it so).
TFd OpenRegularFile(const std::string& Path, struct stat& St, int Flags = O_RDONLY);

// Writes Data to Fd as far as Fd takes it now: stops at the first byte it
// would have to wait for room for, and at the first error. A broken pipe is
// an error like any other (EPIPE); no SIGPIPE reaches the program for it.
// Returns the number of bytes written. Use a descriptor opened non-blocking
// where a full pipe must never make a write wait.
std::size_t WriteWithoutWaiting(int Fd, std::string_view Data);

}  // namespace vistrel
