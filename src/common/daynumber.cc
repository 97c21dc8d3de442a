// Day numbers counted from 1 January 1987.
#include "common/daynumber.h"

namespace common {

namespace {
const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
bool IsLeapYear(unsigned year) { return year % 4 == 0; }
}  // namespace

int16_t DayNumber(uint16_t year, uint16_t month, uint16_t day) {
  // Counted in unsigned 16-bit arithmetic, wrapping as a DOS word does; the
  // result is read as a signed number.
  uint16_t days = 0;
  for (unsigned y = 1987; y < year; ++y) days = static_cast<uint16_t>(days + (IsLeapYear(y) ? 366 : 365));
  if (month >= 1 && month <= 12) days = static_cast<uint16_t>(days + kDaysBeforeMonth[month - 1]);
  if (month > 2 && IsLeapYear(year)) days = static_cast<uint16_t>(days + 1);
  days = static_cast<uint16_t>(days + day - 1);
  return static_cast<int16_t>(days);
}

}  // namespace common
