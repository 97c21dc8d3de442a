// The system date and time, as DOS gives them.
#pragma once

#include <cstdint>

namespace dos {

struct Date {
  uint16_t year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
};
struct Time {
  uint16_t hour, minute, second, hundredths;
};

// Today's local date; never fails.
Date ReadSystemDate();
// The local time of day, to the hundredth; never fails.
Time ReadSystemTime();

// Makes the clock read a fixed moment for the rest of the process; tests of
// single operations use it instead of a preloaded fake clock.
void SetClockForTest(const Date& date, const Time& time);

}  // namespace dos
