/*
 * Splits a millisecond count into days, hours, minutes, seconds and leftover milliseconds, then
 * picks the text form from the largest unit that is not zero.
 */
#include "shell/time_routines.h"

#include <cstdio>

#include "platform/clock.h"

namespace vistrel {

std::string FormatDuration(int64_t Ms) {
  constexpr int64_t MsPerDay = 86'400'000;
  constexpr int64_t MsPerHour = 3'600'000;
  constexpr int64_t MsPerMinute = 60'000;
  constexpr int64_t MsPerSecond = 1000;

  // Days stays 64-bit until printed so that the remainder below is taken at
  // full width and always lies under one day.
  const int64_t days64 = Ms / MsPerDay;
  // Ms = 90061001 gives 1 day, then 1 hour, 1 minute, 1 second and 1 ms left: "1 day, 01h 01m
  // 01s".
  int64_t rest = Ms - days64 * MsPerDay;
  const auto days = static_cast<int32_t>(days64);
  const auto hours = static_cast<int32_t>(rest / MsPerHour);
  rest -= hours * MsPerHour;
  const auto minutes = static_cast<int32_t>(rest / MsPerMinute);
  rest -= minutes * MsPerMinute;
  const auto seconds = static_cast<int32_t>(rest / MsPerSecond);
  rest -= seconds * MsPerSecond;

  char buf[64];
  if (days == 1) {
    std::snprintf(buf, sizeof buf, "%d day, %.2dh %.2dm %.2ds", days, hours, minutes, seconds);
  } else if (days != 0) {
    std::snprintf(buf, sizeof buf, "%d days, %.2dh %.2dm %.2ds", days, hours, minutes, seconds);
  } else if (hours != 0) {
    std::snprintf(buf, sizeof buf, "%dh %.2dm %.2ds", hours, minutes, seconds);
  } else if (minutes != 0) {
    std::snprintf(buf, sizeof buf, "%dm %.2ds", minutes, seconds);
  } else if (seconds == 1) {
    // Singular wording needs its own text, so this case returns a literal.
    return "1 second";
  } else if (seconds != 0) {
    std::snprintf(buf, sizeof buf, "%d seconds", seconds);
  } else {
    // Reached only when Ms is under one second, e.g. 250 gives "250 ms".
    std::snprintf(buf, sizeof buf, "%lld ms", static_cast<long long>(rest));
  }
  return buf;
}

}  // namespace vistrel
