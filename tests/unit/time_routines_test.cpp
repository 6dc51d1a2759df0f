#include "shell/time_routines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace vistrel {
namespace {

TEST(FormatDuration, LargestNonZeroUnitDecidesTheText) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "0 ms"},
      {1, "1 ms"},
      {999, "999 ms"},
      {1000, "1 second"},
      {1999, "1 second"},
      {2000, "2 seconds"},
      {59'999, "59 seconds"},
      {60'000, "1m 00s"},
      {61'500, "1m 01s"},
      {3'599'999, "59m 59s"},
      {3'600'000, "1h 00m 00s"},
      {36'061'000, "10h 01m 01s"},
      {86'399'999, "23h 59m 59s"},
      {86'400'000, "1 day, 00h 00m 00s"},
      {90'061'001, "1 day, 01h 01m 01s"},
      {172'800'000, "2 days, 00h 00m 00s"},
      {2'160'000'000, "25 days, 00h 00m 00s"},
      {2'610'000'000, "30 days, 05h 00m 00s"},
      // Far beyond 32 bits of milliseconds the hours still stay below a day.
      {1'000LL * 86'400'000 + 3'723'000, "1000 days, 01h 02m 03s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.ms), c.text) << c.ms;
}

class TicksSinceTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFakeTickCount(); }
};

TEST_F(TicksSinceTest, DistanceFromStampToNow) {
  const struct {
    uint64_t now;
    uint64_t stamp;
    int64_t since;
  } cases[] = {
      {5000, 5000, 0},         {5000, 1000, 4000}, {1000, 1500, -500},  // a stamp in the future
      {5, UINT64_MAX - 4, 10},  // the counter wrapped between
      {UINT64_MAX, 0, -1},      // wraps instead of trapping
  };
  for (const auto& c : cases) {
    SetFakeTickCount(c.now);
    EXPECT_EQ(TicksSince(c.stamp), c.since) << c.now << " " << c.stamp;
  }
}

TEST_F(TicksSinceTest, RealClockMovesForward) {
  const uint64_t stamp = GetTickCount64();
  const int64_t first = TicksSince(stamp);
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 1000);
  // Poll until the monotonic clock has moved on by at least 2 ms.
  int64_t later = first;
  while (later < 2) later = TicksSince(stamp);
  EXPECT_GE(later, first);
}

}  // namespace
}  // namespace vistrel
