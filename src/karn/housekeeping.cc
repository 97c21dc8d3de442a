#include "karn/housekeeping.h"

#include "common/console.h"
#include "common/dos/search.h"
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

void EraseOldKarns() {
  common::WriteLine("Erasing old Karns ...");
  EraseKarns(kKarnOut, IsOldKarn);
  common::WriteLine();
}

}  // namespace karn
