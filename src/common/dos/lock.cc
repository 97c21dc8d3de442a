// The drive lock that keeps two runs from working on one drive at once.
#include "common/dos/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/console.h"
#include "common/dos/effects.h"
#include "common/dos/environment.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/paths.h"

namespace dos {

namespace {

constexpr int kDefaultWaitSeconds = 600;
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// What is locked, in messages: the root directory of drive C: itself, so
// that the lock adds no file to the host's tree.
const std::string kLockName = "C:\\";

int lockFd = -1;

// A whole non-negative decimal number, or -1.
long WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Opens the drive's root directory, the thing that is locked.  Reading a
// directory needs no write permission, so every user's run can lock it.
int OpenLockDirectory(const std::string& host) { return ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Whether the drive is locked by anyone: a fresh open of the root cannot
// share the lock.
bool DriveLocked(const std::string& host) {
  const int probe = OpenLockDirectory(host);
  if (probe < 0) return false;
  const bool free = ::flock(probe, LOCK_SH | LOCK_NB) == 0;
  ::close(probe);
  return !free;
}

// Whether KARN_LOCK_FD names an open descriptor of this very directory that
// holds the lock already (handed down by the run that started us).  The
// drive must be found locked, and taking the lock through the descriptor
// must then succeed at once: only the holder's own open file can.  A
// descriptor that holds no lock is never used to take one.
bool InheritedLock(int ownFd, const std::string& host) {
  long inherited = WholeNumber(LookupEnvironment("KARN_LOCK_FD"));
  if (inherited < 0 || inherited == ownFd) return false;
  struct stat mine, theirs;
  int fd = static_cast<int>(inherited);
  if (::fstat(ownFd, &mine) != 0 || ::fstat(fd, &theirs) != 0) return false;
  if (mine.st_dev != theirs.st_dev || mine.st_ino != theirs.st_ino) return false;
  if (!DriveLocked(host)) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  lockFd = fd;
  return true;
}

}  // namespace

int LockWaitSeconds() {
  long seconds = WholeNumber(LookupEnvironment("KARN_LOCK_WAIT"));
  return seconds < 0 ? kDefaultWaitSeconds : static_cast<int>(seconds);
}

int LockDescriptor() { return lockFd; }

bool DriveLockHeld() {
  struct stat root;
  if (::stat(DriveRoot('C').c_str(), &root) != 0) return false;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return false;
  // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; a waiter has "->"
  // after the number.  The device is major:minor in hexadecimal.
  bool held = false;
  char line[256];
  while (!held && std::fgets(line, sizeof line, locks)) {
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    for (char* word = std::strtok(line, " \t\n"); word; word = std::strtok(nullptr, " \t\n")) {
      // The kernel's own fields; a word that is not "MAJOR:MINOR:INODE" is
      // passed over whatever it holds.
      if (std::sscanf(word, "%x:%x:%lu", &major, &minor, &inode) == 3) {  // NOLINT(cert-err34-c)
        held = major == ::major(root.st_dev) && minor == ::minor(root.st_dev) && inode == root.st_ino;
        break;
      }
    }
  }
  (void)std::fclose(locks);  // read only: nothing to lose
  return held;
}

bool LockDrive() {
  CountedOperation counted("lock", kLockName);
  counted.FailIfInjected();
  if (lockFd >= 0) return true;
  std::string host = DriveRoot('C');
  int fd = OpenLockDirectory(host);
  // A drive whose root is missing holds nothing to protect: the run goes on
  // and fails at its first file operation, as it would without the lock.
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
  if (fd < 0) FailWithErrnoAt(errno, "lock", kLockName, host);
  if (InheritedLock(fd, host)) {
    ::close(fd);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LockWaitSeconds());
  bool told = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lockFd = fd;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      int error = errno;
      ::close(fd);
      FailWithErrnoAt(error, "lock", kLockName, host);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return false;
    }
    // A wait of minutes says once why nothing happens yet.
    if (!told)
      common::WriteExplanation(
          "Drive C: is in use by another KARN run; waiting up to " + std::to_string(LockWaitSeconds()) + " seconds",
          common::Priority::kWarning);
    told = true;
    std::this_thread::sleep_for(kPollInterval);
  }
}

namespace {

// One record lock request on an open file description.
int RecordLockCall(int fd, short type, int64_t offset, int64_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
  return ::fcntl(fd, F_OFD_SETLK, &region);
}

}  // namespace

bool LockWholeFile(File& file) {
  CountedOperation counted("lock", file.path);
  counted.FailIfInjected();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LockWaitSeconds());
  for (;;) {
    if (::flock(file.fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) FailWithErrno(errno, "lock", file.path);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool LockRecord(File& file, int64_t offset, int64_t length) {
  CountedOperation counted("lock", file.path);
  counted.FailIfInjected();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LockWaitSeconds());
  for (;;) {
    if (RecordLockCall(file.fd, file.writable ? F_WRLCK : F_RDLCK, offset, length) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) FailWithErrno(errno, "lock", file.path);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void UnlockRecord(File& file, int64_t offset, int64_t length) {
  if (file.fd >= 0) RecordLockCall(file.fd, F_UNLCK, offset, length);
}

void ReleaseDrive() {
  if (lockFd < 0) return;
  ::flock(lockFd, LOCK_UN);
  ::close(lockFd);
  lockFd = -1;
}

void UnlockDriveForTest() {
  if (lockFd >= 0) ::close(lockFd);
  lockFd = -1;
}

void ForgetLockForTest() { lockFd = -1; }

}  // namespace dos
