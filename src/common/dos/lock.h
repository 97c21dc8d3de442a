// One run at a time per drive C:.
//
// The lock is an exclusive flock on the host directory that is the root of
// drive C: (KARN_ROOT) itself, so it adds no file to the host's tree; the
// kernel lets go of it when the process ends, however it ends, so a killed
// run never blocks the next.
//
// karn hands it to the karncmd that COMSPEC runs, and to nothing else, as
// far as karn can arrange it: the descriptor is close-on-exec everywhere
// but in the one exec of the interpreter (KARN_LOCK_FD names it there), and
// karncmd marks it close-on-exec again at once.  A process that the
// interpreter leaves behind may still hold a copy of the descriptor, so
// karn lets go of the lock itself at the end of its run (ReleaseDrive):
// the lock belongs to the open file, and letting go through one copy lets
// go for all.  KARN_LOCK_FD is honoured only for a descriptor that already
// holds the lock (the drive found locked, and taken through that descriptor
// at once): a descriptor of the root that a caller opened itself can never
// take a lock that outlives karncmd.
#pragma once

#include <cstdint>

#include "common/dos/files.h"

namespace dos {

// Takes the exclusive lock of drive C: for the rest of the process, waiting
// up to KARN_LOCK_WAIT seconds (default 600) for another run to end.  A
// process started by a run that holds it shares it.  Returns false when the
// wait ran out; the caller then ends with its line and code 10.  A root
// that cannot be opened for another reason than its absence ends the run
// ("lock C:\": 5).
bool LockDrive();
// Seconds LockDrive waits, for the caller's line: KARN_LOCK_WAIT, or 600
// when it is not a whole number; 0 does not wait at all.
int LockWaitSeconds();
// Whether some process holds a lock on drive C:'s root, as the kernel's
// list of locks (/proc/locks) shows it; looked at without taking the lock,
// so that nothing waits for the one who asks.  False when it cannot tell.
bool DriveLockHeld();
// Lets go of the lock, for every copy of its descriptor, and closes it; for
// the end of a karn run.  Never called by a process that shares a lock
// handed down to it.
void ReleaseDrive();
// The descriptor that holds the lock; -1 before LockDrive took it.
int LockDescriptor();
// Lets go of the lock; for tests that take it more than once.
void UnlockDriveForTest();
// Forgets the lock's descriptor without closing it, as a child that
// inherited it starts out; for tests that fork.
void ForgetLockForTest();
// Takes an exclusive advisory lock (flock) on the whole open file, which a
// host program that honours such locks waits for, waiting up to
// LockWaitSeconds() for one that holds it; false when the wait ran out.  It
// goes with the file's closing.  Fails as a lock does ("lock PATH").
bool LockWholeFile(File& file);
// Takes a write lock on `length` bytes of `file` from `offset` (an open
// file description's record lock, which the record locks of DOS programs
// sharing the drive meet), waiting up to LockWaitSeconds() for a host
// program that holds one there; false when the wait ran out.  The lock goes
// with UnlockRecord or with the file's closing.  Fails as a lock does ("lock
// PATH": 5, 6).
bool LockRecord(File& file, int64_t offset, int64_t length);
// Lets go of a lock LockRecord took (nothing when there is none).
void UnlockRecord(File& file, int64_t offset, int64_t length);

// The exit code of a run that gave up waiting for the lock.
constexpr int kLockBusyExit = 10;

}  // namespace dos
