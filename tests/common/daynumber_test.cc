#include "common/daynumber.h"

#include <gtest/gtest.h>

namespace {

struct DayCase {
  uint16_t year, month, day;
  int16_t expected;
};

class DayNumberTest : public testing::TestWithParam<DayCase> {};

TEST_P(DayNumberTest, CountsDaysFromFirstOfJanuary1987) {
  const DayCase& c = GetParam();
  EXPECT_EQ(common::DayNumber(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, DayNumberTest,
                         testing::Values(DayCase{1987, 1, 1, 0}, DayCase{1987, 12, 31, 364}, DayCase{1988, 1, 1, 365},
                                         DayCase{1988, 2, 29, 424}, DayCase{1988, 3, 1, 425}, DayCase{1991, 3, 1, 1520},
                                         DayCase{1992, 3, 7, 1892}, DayCase{2000, 1, 1, 4748},
                                         DayCase{2000, 3, 1, 4808}, DayCase{2076, 9, 17, 32767}));

// Leap days count from March on, in every year divisible by 4.
INSTANTIATE_TEST_SUITE_P(LeapDays, DayNumberTest,
                         testing::Values(DayCase{1988, 2, 28, 423}, DayCase{1989, 2, 28, 789}, DayCase{1989, 3, 1, 790},
                                         DayCase{1992, 2, 29, 1885}, DayCase{1992, 3, 1, 1886}));

// Before 1987 no years are added: the day within the date's own year.
INSTANTIATE_TEST_SUITE_P(BeforeTheEpoch, DayNumberTest,
                         testing::Values(DayCase{1986, 12, 31, 364}, DayCase{1984, 3, 1, 60}, DayCase{1980, 1, 1, 0},
                                         DayCase{1984, 12, 31, 365}, DayCase{0, 1, 1, 0}));

// Damaged file stamps: months outside 1 to 12 add no month days, day 0
// subtracts one; the signed 16-bit result runs on past 17 September 2076
// (1 March 2100 is 41333 days, read as 41333 - 65536).
INSTANTIATE_TEST_SUITE_P(EdgesOfTheRange, DayNumberTest,
                         testing::Values(DayCase{1988, 0, 1, 365}, DayCase{1988, 13, 1, 366}, DayCase{1987, 15, 10, 9},
                                         DayCase{1988, 1, 0, 364}, DayCase{1987, 1, 0, -1},
                                         DayCase{2076, 9, 18, -32768}, DayCase{2100, 3, 1, 41333 - 65536},
                                         DayCase{2100, 2, 28, 41331 - 65536}));

}  // namespace
