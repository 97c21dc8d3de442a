// Kept apart from the other fixtures: it is the only one that needs the whole
// program linked in, and the tests of the DOS layer do without it.
#include <cstdlib>

#include "app/run.h"
#include "common/dos/clock.h"
#include "common/dos/faults.h"
#include "common/dos/paths.h"
#include "support/hosttree.h"

namespace testsupport {

void UseRoot(const std::string& root, int year, int month, int day, int hour, int minute, int dayOfWeek) {
  ::setenv("KARN_ROOT", root.c_str(), 1);
  dos::ResetDrives();
  dos::FailOperation(0, 0);
  dos::SetClockForTest(dos::Date{static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day),
                                 static_cast<uint16_t>(dayOfWeek)},
                       dos::Time{static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), 0, 0});
  app::ClearTables();
}

}  // namespace testsupport
