// Day numbers: whole days counted from 1 January 1987 (day 0), in signed
// 16-bit arithmetic.  Every year divisible by 4 is a leap year, and a date
// before 1987 adds no years, so it counts from the start of its own year.
#pragma once

#include <cstdint>

namespace common {

// The day number of a date (year with four digits).
int16_t DayNumber(uint16_t year, uint16_t month, uint16_t day);

}  // namespace common
