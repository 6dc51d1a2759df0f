#pragma once
// The fake clock for a test, with the time stamps the program keeps on its
// scale. A stamp taken on one clock means nothing on the other: the real
// clock reads a few seconds on a machine just booted and billions of
// milliseconds after weeks, while a fake one reads whatever the test chose.
// So a test never carries a stamp from one clock to the other: FakeClock
// puts every stamp back with the real clock, and SwitchToRealClock moves the
// stamps along with the clock.
#include <cstdint>
#include <tuple>

#include "common/types.h"
#include "headless_terminal.h"
#include "platform/clock.h"

namespace vistrel::testing_support {

// Every variable that holds a reading of GetTickCount64.
inline auto ClockStamps() {
  return std::tie(LastRxTime, LastTxTime, LastEscTime, ConnectTime, PasteStartTick);
}

// Puts every stamp, and the paste duration measured between two of them,
// back as they were when it was made.
class SavedClockStamps {
 public:
  SavedClockStamps() = default;
  ~SavedClockStamps() {
    ClockStamps() = stamps_;
    LastPasteDuration = duration_;
  }
  SavedClockStamps(const SavedClockStamps&) = delete;
  SavedClockStamps& operator=(const SavedClockStamps&) = delete;

 private:
  decltype(CopyOf(ClockStamps())) stamps_ = ClockStamps();
  uint64_t duration_ = LastPasteDuration;
};

// While it lives GetTickCount64 reads StartMs and moves only when the test
// moves it. When destroyed the real clock is back, and every stamp as it was
// when the FakeClock was made.
class FakeClock {
 public:
  explicit FakeClock(uint64_t StartMs) { SetFakeTickCount(StartMs); }
  ~FakeClock() { ClearFakeTickCount(); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  // Goes on with the real clock: every stamp moves by the distance between
  // the two clocks, so each keeps its age (a device silent for 100 s stays
  // silent for 100 s). The sums wrap as the clock's own differences do.
  static void SwitchToRealClock() {
    const uint64_t fake = GetTickCount64();
    ClearFakeTickCount();
    const uint64_t shift = GetTickCount64() - fake;
    std::apply([shift](auto&... stamp) { ((stamp += shift), ...); }, ClockStamps());
  }

 private:
  SavedClockStamps saved_;
};

}  // namespace vistrel::testing_support
