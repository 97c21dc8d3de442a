// One run at a time per drive C:.
#pragma once

namespace dos {

// Takes the exclusive lock of drive C: for the rest of the process, waiting
// up to KARN_LOCK_WAIT seconds (default 600) for another run to end.  A
// process started by a run that holds it shares it.  Returns false when the
// wait ran out; the caller then ends with its line and code 10.
bool LockDrive();
// Seconds LockDrive waits, for the caller's line.
int LockWaitSeconds();
// The exit code of a run that gave up waiting for the lock.
constexpr int kLockBusyExit = 10;

}  // namespace dos
