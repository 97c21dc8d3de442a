// The system clock, or the fixed moment a test set.
#include "common/dos/clock.h"

#include <ctime>
#include <optional>

namespace dos {

namespace {
// Each reader returns its fixed value once one is set, and otherwise asks the host for local time.
std::optional<Date> testDate;
std::optional<Time> testTime;
}  // namespace

void SetClockForTest(const Date& date, const Time& time) {
  testDate = date;
  testTime = time;
}

Date ReadSystemDate() {
  if (testDate) return *testDate;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and month 1.
  return Date{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
              static_cast<uint16_t>(tm.tm_mday), static_cast<uint16_t>(tm.tm_wday)};
}

Time ReadSystemTime() {
  if (testTime) return *testTime;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  localtime_r(&now.tv_sec, &tm);
  // Whole hundredths, 0 to 99, cut off and not rounded: 987654321 ns gives 98.
  return Time{static_cast<uint16_t>(tm.tm_hour), static_cast<uint16_t>(tm.tm_min), static_cast<uint16_t>(tm.tm_sec),
              static_cast<uint16_t>(now.tv_nsec / 10000000)};
}

}  // namespace dos
