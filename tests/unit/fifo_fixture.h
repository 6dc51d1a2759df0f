#pragma once
// FIFOs for the tests of files that must never make the window wait, and a
// way to run a step that may wait on one without hanging the test run.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace vistrel {

// Runs Step on a thread of its own. When it has not finished within 10 s,
// Rescue runs on this thread, again and again until it has (it must free
// whatever holds Step, such as reading the FIFO Step writes), and the result
// is false: Step waited.
inline bool FinishesPromptly(const std::function<void()>& Step,
                             const std::function<void()>& Rescue) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    Step();
    done = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool prompt = done;
  while (!done) {
    Rescue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  return prompt;
}

// Frees a writer stuck opening Path: a reader that comes and stays open, and
// reads whatever arrives. Keep Fd open until the stuck step has finished.
struct TFifoReader {
  explicit TFifoReader(std::string P) : Path(std::move(P)) {}
  ~TFifoReader() {
    if (Fd >= 0) close(Fd);
  }
  void Drain() {
    if (Fd < 0) Fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char buf[65536];
    while (Fd >= 0 && read(Fd, buf, sizeof buf) > 0) {
    }
  }
  std::string Path;
  int Fd = -1;
};

}  // namespace vistrel
