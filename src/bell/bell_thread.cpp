#include "bell/bell_thread.h"

#include <pthread.h>

#include <mutex>

#include "bell/tone.h"
#include "common/types.h"
#include "platform/clock.h"

namespace vistrel {

namespace {

void* BellThreadMain(void*) {
  pthread_setname_np(pthread_self(), BellThreadName);
  TCheckThread::Execute();
}

// Takes one bell off the queue. The window thread only ever adds to the
// count or sets it to 1, so it is at least 1 here; a count that reached 0
// some other way must not wrap to 255 queued bells.
void TakeOneBell() {
  uint8_t count = BellCount.load();
  while (count > 0 && !BellCount.compare_exchange_weak(count, count - 1)) {
  }
}

}  // namespace

TBellPoll BellPollStep() {
  if (BellCount.load() == 0) {
    SleepMs(BellIdleSleepMs);
    return TBellPoll::Idle;
  }
  TBellPoll result = TBellPoll::Silent;
  if (BellVolume.load() != 0) {
    // The result is not needed: without a device the bell counts as rung.
    PlayTone(BellToneHz, BellToneMs, BellVolume.load(), true);
    result = TBellPoll::Played;
  }
  TakeOneBell();
  return result;
}

void TCheckThread::Execute() {
  for (;;) BellPollStep();
}

bool StartDetachedThread(void* (*Routine)(void*), void* Arg, size_t StackSize) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, StackSize) == 0 &&
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
  pthread_t thread;
  ok = ok && pthread_create(&thread, &attr, Routine, Arg) == 0;
  pthread_attr_destroy(&attr);
  return ok;
}

bool StartBellThread() {
  static std::once_flag once;
  static bool running = false;
  std::call_once(
      once, [] { running = StartDetachedThread(BellThreadMain, nullptr, BellThreadStackSize); });
  return running;
}

}  // namespace vistrel
