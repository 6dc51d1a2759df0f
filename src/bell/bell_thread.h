#pragma once
// The bell thread: plays one tone per queued bell (BellCount) at the volume
// set in BellVolume, so that the window thread never waits for sound. The
// two atomic bytes of common/types.h are all it shares with the rest.
#include <cstddef>
#include <cstdint>

namespace vistrel {

constexpr int32_t BellToneHz = 420;
constexpr int32_t BellToneMs = 102;
constexpr uint32_t BellIdleSleepMs = 100;
constexpr size_t BellThreadStackSize = 0x400000;        // 4 MiB
constexpr const char* BellThreadName = "vistrel-bell";  // as ps and debuggers show it

// What one poll of the bell queue did.
enum class TBellPoll {
  Idle,    // nothing queued: slept BellIdleSleepMs
  Silent,  // one bell taken at volume 0, without sound
  Played,  // one bell taken and its tone played (attempted: without a device it is silent)
};

// One round of the bell thread: when BellCount is above 0, plays the bell
// tone at BellVolume (unless that is 0), then takes one from BellCount by a
// single atomic update that never goes below 0; bells queued meanwhile stay
// queued. Otherwise sleeps BellIdleSleepMs. Blocks while a tone plays. Bell
// thread, or a test driving the queue in place of it.
TBellPoll BellPollStep();

// The body of the bell thread; has no state of its own.
class TCheckThread {
 public:
  // Polls the bell queue forever; never returns.
  [[noreturn]] static void Execute();
};

// Starts Routine(Arg) on a new detached thread with a stack of StackSize
// bytes. Returns false, starting nothing, when the thread cannot be created.
// Any thread.
bool StartDetachedThread(void* (*Routine)(void*), void* Arg, size_t StackSize);

// Starts the bell thread (TCheckThread::Execute on a detached thread with a
// 4 MiB stack, never stopped or joined) the first time it is called; later
// calls do nothing. Returns whether the bell thread is running. Window
// thread, at window creation.
bool StartBellThread();

}  // namespace vistrel
