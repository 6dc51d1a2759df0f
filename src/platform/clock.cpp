#include "platform/clock.h"

#include <time.h>

#include <atomic>

namespace vistrel {

namespace {
std::atomic<bool> fake_set{false};
std::atomic<uint64_t> fake_value{0};
}  // namespace

uint64_t GetTickCount64() {
  if (fake_set.load(std::memory_order_relaxed)) return fake_value.load(std::memory_order_relaxed);
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int64_t TicksSince(uint64_t T) {
  // Unsigned subtraction wraps instead of overflowing; the cast then gives the
  // signed distance, negative for a stamp in the future.
  return static_cast<int64_t>(GetTickCount64() - T);
}

void SetFakeTickCount(uint64_t ms) {
  fake_value = ms;
  fake_set = true;
}

void AdvanceFakeTickCount(uint64_t ms) {
  fake_value += ms;
}

void ClearFakeTickCount() {
  fake_set = false;
}

void SleepMs(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace vistrel
