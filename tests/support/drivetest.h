// The fixture of a test that calls KARN's operations in-process on a fresh
// drive C:.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/runstate.h"
#include "support/drivec.h"
#include "support/hosttree.h"

namespace testsupport {

// The moment the DOS layer's clock shows during the test.
struct Clock {
  int year = 1992, month = 3, day = 7, hour = 9, minute = 5, dayOfWeek = 6;  // Saturday 7 March 1992, 9.05
};

// The DOS layer's drive C: fixture with the whole program on top: the
// clock fixed, every table of the program cleared, and C:\BBS as the host's
// configuration directory (ZIRARU).  A subclass that overrides SetUp calls
// DriveTest::SetUp first.
class DriveTest : public DriveCTest {
 protected:
  explicit DriveTest(Clock clock = {}) : clock_(clock) {}

  void SetUp() override {
    DriveCTest::SetUp();
    UseRoot(root.path(), clock_.year, clock_.month, clock_.day, clock_.hour, clock_.minute, clock_.dayOfWeek);
    config::ConfigPath = "C:\\BBS";
  }

 private:
  Clock clock_;
};

}  // namespace testsupport
