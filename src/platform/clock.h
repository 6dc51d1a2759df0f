#pragma once
// The program's one time base: milliseconds of the monotonic clock.
#include <cstdint>
#include <optional>

namespace vistrel {

// Milliseconds of CLOCK_MONOTONIC (seconds * 1000 + nanoseconds / 1000000),
// or the fake clock's value while a test has set one. Any thread.
uint64_t GetTickCount64();

// Milliseconds from the stamp T to now: one clock reading, no clamping. A
// stamp later than now gives a negative value; the subtraction wraps modulo
// 2^64 and never traps. Any thread.
int64_t TicksSince(uint64_t T);

// Test seam: while set, GetTickCount64 returns this value instead of reading
// the clock. Reset with ClearFakeTickCount. Window thread / test thread only.
void SetFakeTickCount(uint64_t ms);
void AdvanceFakeTickCount(uint64_t ms);
void ClearFakeTickCount();

// Blocks the calling thread for the given number of milliseconds.
void SleepMs(uint32_t ms);

}  // namespace vistrel
