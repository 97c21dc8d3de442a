#include "karn/housekeeping.h"

#include <cstdint>

#include "common/console.h"
#include "common/daynumber.h"
#include "common/dos/search.h"
#include "config/runstate.h"
#include "karn/karnfiles.h"
#include "karn/workdirs.h"

namespace karn {

void EraseMailKarns() {
  // Karns belong in the working directories only; one lying in a mail
  // directory would travel again or be unpacked twice.
  common::WriteLine();
  common::WriteLine("Erasing Karns from mailin ...");
  EraseKarns(kMailIn);
  common::WriteLine();
  common::WriteLine("Erasing Karns from mailout ...");
  EraseKarns(kMailOut);
  common::WriteLine();
}

namespace {
// A Karn is old when its file date plus MaxBagAge lies before the run's
// day.  The sum wraps in 16 bits and is compared signed, as every day
// number of the program is.
bool IsOldKarn(const dos::DirEntry& karn) {
  dos::FileTime date = dos::UnpackFileTime(karn.packedTime);
  int16_t fileDay = common::DayNumber(date.year, date.month, date.day);
  auto keptUntil = static_cast<int16_t>(static_cast<uint16_t>(fileDay) + static_cast<uint16_t>(config::MaxBagAge));
  return keptUntil < config::EchoDay;
}
}  // namespace

void EraseOldKarns() {
  common::WriteLine("Erasing old Karns ...");
  EraseKarns(kKarnOut, IsOldKarn);
  common::WriteLine();
}

}  // namespace karn
