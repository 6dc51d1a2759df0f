#include "common/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace vistrel {

bool TFd::Close() {
  if (fd_ < 0) return true;
  return ::close(std::exchange(fd_, -1)) == 0;
}

namespace {

// open(), tried again when a signal interrupted it.
int OpenUninterrupted(const char* Path, int Flags, mode_t Mode = 0) {
  int fd;
  do {
    fd = ::open(Path, Flags, Mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int OpenWithoutWaiting(const std::string& Path, int Flags, mode_t Mode) {
  return OpenUninterrupted(Path.c_str(), Flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, Mode);
}

TFd OpenRegularFile(const std::string& Path, struct stat& St, int Flags) {
  const TFd place(OpenUninterrupted(Path.c_str(), O_PATH | O_CLOEXEC));
  if (!place.Valid()) return TFd();
  if (::fstat(place.Get(), &St) != 0) return TFd();
  if (!S_ISREG(St.st_mode)) {
    errno = EINVAL;
    return TFd();
  }
  // The link in /proc leads to the file the O_PATH descriptor holds, not to
  // whatever bears its name by now.
  const std::string self = "/proc/self/fd/" + std::to_string(place.Get());
  TFd fd(OpenUninterrupted(self.c_str(), (Flags & O_ACCMODE) | O_CLOEXEC | O_NOCTTY));
  // Without /proc the file cannot be opened safely; it is there all the same.
  if (!fd.Valid() && errno == ENOENT) errno = ENOTSUP;
  return fd;
}

namespace {

// Holds SIGPIPE back for this thread while it lives; one that a write of ours
// raised meanwhile is taken off the queue before it is let through again, so
// that a broken pipe only fails the write. (A SIGPIPE that was already
// pending before is left for its owner.)
class TSigpipeHeld {
 public:
  TSigpipeHeld() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &old_mask_);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~TSigpipeHeld() {
    if (raised_ && !was_pending_) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_only_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  TSigpipeHeld(const TSigpipeHeld&) = delete;
  TSigpipeHeld& operator=(const TSigpipeHeld&) = delete;
  void Raised() { raised_ = true; }

 private:
  sigset_t pipe_only_, old_mask_;
  bool was_pending_ = false;
  bool raised_ = false;
};

}  // namespace

std::size_t WriteWithoutWaiting(int Fd, std::string_view Data) {
  TSigpipeHeld held;
  std::size_t done = 0;
  while (done < Data.size()) {
    pollfd p{Fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) break;
    const ssize_t n = ::write(Fd, Data.data() + done, Data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno == EPIPE) held.Raised();
      break;
    }
  }
  return done;
}

}  // namespace vistrel
