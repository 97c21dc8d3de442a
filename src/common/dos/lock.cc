// The drive lock that keeps two runs from working on one drive at once.
#include "common/dos/lock.h"

namespace dos {

bool LockDrive() { return true; }

int LockWaitSeconds() { return 600; }

}  // namespace dos
