#pragma once
// FIFOs for the tests of files that must never make the window wait, a way
// to run a step that may wait on one without hanging the test run, and a
// watch on whether a step opens a file at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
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

// Whether Path (the file it names, through links) was opened while Step ran,
// as inotify sees it. Taking a path without opening the file (O_PATH) does
// not count.
inline bool OpenedDuring(const std::string& Path, const std::function<void()>& Step) {
  const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0 || inotify_add_watch(in, Path.c_str(), IN_OPEN) < 0) {
    ADD_FAILURE() << "cannot watch " << Path;
    if (in >= 0) close(in);
    return true;
  }
  Step();
  alignas(inotify_event) char buf[4096];
  const bool opened = read(in, buf, sizeof buf) > 0;
  close(in);
  return opened;
}

}  // namespace vistrel
