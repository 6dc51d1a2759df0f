#pragma once
// A pseudo-terminal pair standing in for a serial device: the program opens
// the slave by its path through OpenCommPort, the test plays the device on the
// master. Every wait polls with a deadline.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vistrel::testing_support {

// Bytes that can be read from Fd now.
inline int BytesWaiting(int Fd) {
  int n = -1;
  ioctl(Fd, FIONREAD, &n);
  return n;
}

// Writes through Fd, Chunk bytes at a time, until the kernel takes nothing
// more; returns how many bytes it took. A pseudo-terminal that refuses a
// large write may still take smaller ones.
inline std::size_t FillUntilFull(int Fd, std::size_t Chunk = 4096) {
  const int flags = fcntl(Fd, F_GETFL);
  fcntl(Fd, F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(Chunk, 'f');
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = write(Fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  fcntl(Fd, F_SETFL, flags);
  return total;
}

// Calls `step` until `done` holds or the deadline passes; true when done.
inline bool PollUntil(const std::function<bool()>& done, const std::function<void()>& step,
                      int timeout_ms = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    step();
  }
  return true;
}

class PtyDevice {
 public:
  PtyDevice() {
    char name[256] = {};
    int slave = -1;
    if (openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
      path_ = name;
      // The program opens the slave itself; the master keeps the pair alive.
      close(slave);
    }
  }
  ~PtyDevice() { CloseMaster(); }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  bool ok() const { return master_ >= 0 && !path_.empty(); }
  const std::string& path() const { return path_; }
  int master() const { return master_; }

  // The device vanishes: its node in /dev/pts goes with the master.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  bool Send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Sends what the kernel takes now of bytes without waiting for room;
  // returns how many bytes that was.
  std::size_t SendSome(std::string_view bytes) const {
    const ssize_t n = send_nonblocking(bytes);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  // Reads what the program sent until `want` bytes arrived or the deadline.
  std::string Receive(size_t want, int timeout_ms = 3000) const {
    std::string got;
    const auto deadline = Now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < want) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // Fills the device's side through the program's descriptor ProgramFd and
  // waits until the kernel has moved towards the device all it will, so that
  // no room opens up until the device reads. Returns the bytes written; 0
  // when the kernel did not settle within the deadline.
  std::size_t FillFrom(int ProgramFd) const {
    std::size_t total = 0;
    int seen = -1;
    const bool settled = PollUntil(
        [&] {
          const std::size_t took = FillUntilFull(ProgramFd);
          total += took;
          const int now = BytesWaiting(master_);
          const bool stuck = took == 0 && now == seen && now > 0;
          seen = now;
          return stuck;
        },
        [] { usleep(1000); }, 10000);
    return settled ? total : 0;
  }

  // Reads everything waiting at the master without waiting for more;
  // returns how many bytes that was.
  std::size_t DrainNow() const {
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    std::size_t total = 0;
    char buf[65536];
    for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
    fcntl(master_, F_SETFL, flags);
    return total;
  }

  // True when the program has written nothing that waits at the master.
  bool NothingArrived() const {
    pollfd p{master_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

  // Reads until the text ends with `marker`; returns what came before it.
  // Proves that nothing else arrived without waiting for a quiet period.
  std::string ReceiveUntil(std::string_view marker, int timeout_ms = 3000) const {
    std::string got;
    const auto deadline = Now() + std::chrono::milliseconds(timeout_ms);
    while (!(got.size() >= marker.size() &&
             got.compare(got.size() - marker.size(), marker.size(), marker) == 0)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Now());
      if (left.count() <= 0) return "<timeout: " + got + ">";
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char c;
      if (read(master_, &c, 1) != 1) return "<eof: " + got + ">";
      got += c;
    }
    return got.substr(0, got.size() - marker.size());
  }

 private:
  ssize_t send_nonblocking(std::string_view bytes) const {
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    fcntl(master_, F_SETFL, flags);
    return n;
  }
  static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
  int master_ = -1;
  std::string path_;
};

}  // namespace vistrel::testing_support
