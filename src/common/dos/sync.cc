// Syncing files and directories, and publishing a file by rename.
#include "common/dos/sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/dos/directories.h"
#include "common/dos/effects.h"
#include "common/dos/environment.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/filesinternal.h"
#include "common/dos/paths.h"

namespace dos {

namespace {

// The host directory a DOS directory path names ("" is the current one).
std::string HostDirectory(const std::string& directory) { return HostPath(directory.empty() ? "." : directory); }

// Runs `call` on a descriptor of the host directory; the host's errno on
// failure, 0 when it worked.
template <typename Call>
int OnDirectory(const std::string& host, Call call) {
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = call(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Gives the open unnamed file `fd` the host name `host`: 0, or the errno of
// the link (EEXIST when a name stands there).  Linking a descriptor itself
// needs a capability a sysop's account rarely has; its /proc name serves
// every owner of the file.
int LinkUnnamed(int fd, const std::string& host, const HeldDirectory* held) {
  const HostEntry entry(held, host);
  if (::linkat(fd, "", entry.dirFd, entry.name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  const std::string own = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, own.c_str(), entry.dirFd, entry.name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Whether the entry that lookup gave for a final name is still `expected`
// (always, when nothing is expected).
bool StillExpected(const std::string& hostFinal, const FileIdentity* expected) {
  if (!expected) return true;
  struct stat st;
  if (::lstat(hostFinal.c_str(), &st) != 0) return !expected->exists;
  return expected->exists && IdentityOfStat(st) == *expected;
}

// The rename of an unnamed temporary: a link of the open file, then its
// close; failures name `named` ("rename NAMED").  A file that stands under
// the final name is replaced in one step: the new one is linked under its
// temporary name and renamed over it.  With `expected`, false (the file
// left open and unnamed) when the final name no longer holds it.
bool RenameUnnamed(File& file, const std::string& finalPath, const std::string& named, HeldDirectory* held,
                   const FileIdentity* expected = nullptr) {
  CountedOperation counted("rename", named);
  if (counted.injected()) {
    CloseQuietly(file);
    counted.FailIfInjected();
  }
  bool finalFound;
  const std::string hostFinal = HostPathIn(held, finalPath, finalFound);
  if (!StillExpected(hostFinal, expected)) return false;
  if (finalFound && CheckReplaceableHost(hostFinal, held) != 0) {
    CloseQuietly(file);
    FailWithNumber(kAccessDenied, "rename", named);
  }
  const std::string& hostTemporary = file.hostPath;
  int error = finalFound ? EEXIST : LinkUnnamed(file.fd, hostFinal, held);
  if (error == 0) {
    AfterEntryChange(hostFinal, true);
    if (EffectsWatched()) RecordEffect(Effect{EffectKind::kRename, hostTemporary, hostFinal, 0, {}});
  } else if (error == EEXIST && expected && !expected->exists) {
    return false;  // made by another program a moment ago
  } else if (error == EEXIST) {
    error = LinkUnnamed(file.fd, hostTemporary, held);
    // What stands under the temporary's name is a dead run's leftover.
    const HostEntry leftover(held, hostTemporary);
    if (error == EEXIST && ::unlinkat(leftover.dirFd, leftover.name, 0) == 0)
      error = LinkUnnamed(file.fd, hostTemporary, held);
    if (error == 0) {
      AfterEntryChange(hostTemporary, true);
      try {
        RenameHost(hostTemporary, hostFinal, "rename", named, held);
        TakeCapitals(hostFinal, finalPath, "rename", held);
      } catch (...) {
        if (::unlinkat(leftover.dirFd, leftover.name, 0) == 0) AfterEntryChange(hostTemporary, false);
        CloseQuietly(file);
        throw;
      }
    }
  }
  if (error != 0) {
    CloseQuietly(file);
    FailWithErrnoAt(error, "rename", named, hostFinal);
  }
  file.unnamed = false;
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) FailWithErrno(errno, "close", file.path);
  return true;
}

// PublishClosed, with `expected` as for RenameUnnamed.
bool PublishClosedIf(const std::string& temporaryPath, const std::string& finalPath, const FileIdentity* expected) {
  // Failures name the file being published, as every failure of its writing
  // did.
  CountedOperation counted("rename", finalPath);
  counted.FailIfInjected();
  std::string hostTemporary, hostFinal;
  bool finalFound;
  HostPaths(temporaryPath, finalPath, hostTemporary, hostFinal, finalFound);
  if (!StillExpected(hostFinal, expected)) return false;
  if (finalFound && CheckReplaceableHost(hostFinal) != 0) FailWithNumber(kAccessDenied, "rename", finalPath);
  RenameHost(hostTemporary, hostFinal, "rename", finalPath);
  if (finalFound) TakeCapitals(hostFinal, finalPath, "rename");
  SyncDirectory(DirectoryPart(finalPath));
  return true;
}

}  // namespace

bool SyncEnabled() { return LookupEnvironment("KARN_SYNC") != "never"; }

void SyncFile(File& file) {
  CountedOperation counted("sync", file.path);
  counted.FailIfInjected();
  if (!SyncEnabled()) return;
  // fsync rather than fdatasync: a file written under a temporary has grown,
  // and its size is part of what must reach the disk.
  if (::fsync(file.fd) != 0) FailWithErrno(errno, "sync", file.path);
  if (EffectsWatched()) RecordEffect(Effect{EffectKind::kFsync, file.hostPath, {}, 0, {}});
}

void SyncDirectory(const std::string& directory) {
  CountedOperation counted("sync directory", directory);
  counted.FailIfInjected();
  if (!SyncEnabled()) return;
  std::string host = HostDirectory(directory);
  if (int error = OnDirectory(host, [](int fd) { return ::fsync(fd); }))
    FailWithErrnoAt(error, "sync directory", directory, host);
  if (EffectsWatched()) RecordEffect(Effect{EffectKind::kDirsync, host, {}, 0, {}});
}

void SyncClosedFile(const std::string& path) {
  CountedOperation counted("sync", path);
  counted.FailIfInjected();
  if (!SyncEnabled()) return;
  const std::string host = HostPath(path);
  const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) FailWithErrnoAt(errno, "sync", path, host);
  // fsync: the file may have grown since it was last synced, if ever.
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (error != 0) FailWithErrno(error, "sync", path);
  if (EffectsWatched()) RecordEffect(Effect{EffectKind::kFsync, host, {}, 0, {}});
}

void StartSync(File& file) {
  if (file.fd < 0 || !SyncEnabled()) return;
  ::sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void WaitStarted(File& file) {
  if (file.fd < 0 || !SyncEnabled()) return;
  ::sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

void SyncStarted(File& file, HeldDirectory* held) {
  CountedOperation counted("sync", file.path);
  counted.FailIfInjected();
  if (!SyncEnabled()) return;
  // fdatasync carries the size too: a new file's length is what reads it.
  if (file.fd >= 0) {
    if (::fdatasync(file.fd) != 0) FailWithErrno(errno, "sync", file.path);
  } else {
    const HostEntry entry(held, file.hostPath);
    int fd = ::openat(entry.dirFd, entry.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) FailWithErrnoAt(errno, "sync", file.path, file.hostPath);
    const int error = ::fdatasync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0) FailWithErrno(error, "sync", file.path);
  }
  if (EffectsWatched()) RecordEffect(Effect{EffectKind::kFsync, file.hostPath, {}, 0, {}});
}

void Publish(File& file, const std::string& temporaryPath, const std::string& finalPath) {
  FinishTemporary(file);
  PublishFinished(file, temporaryPath, finalPath);
}

void FinishTemporary(File& file) {
  SyncFile(file);
  CloseTemporary(file);
}

void CloseTemporary(File& file) {
  if (!file.unnamed) {
    Close(file);
    return;
  }
  // The close is counted where a named temporary's would be, and an
  // injected failure discards the file as a failed close loses it.
  CountedOperation counted("close", file.path);
  if (counted.injected()) {
    CloseQuietly(file);
    counted.FailIfInjected();
  }
}

void PublishFinished(File& file, const std::string& temporaryPath, const std::string& finalPath) {
  if (file.unnamed && file.fd >= 0) {
    RenameUnnamed(file, finalPath, finalPath, nullptr);
    SyncDirectory(DirectoryPart(finalPath));
    return;
  }
  PublishClosed(temporaryPath, finalPath);
}

void RenameTemporary(File& file, const std::string& temporaryPath, const std::string& finalPath, HeldDirectory* held) {
  if (file.unnamed && file.fd >= 0) {
    RenameUnnamed(file, finalPath, temporaryPath, held);
    return;
  }
  RenameFile(temporaryPath, finalPath, held);
}

void PublishClosed(const std::string& temporaryPath, const std::string& finalPath) {
  PublishClosedIf(temporaryPath, finalPath, nullptr);
}

bool PublishIfUnchanged(File& file, const std::string& temporaryPath, const std::string& finalPath,
                        const FileIdentity& expected) {
  FinishTemporary(file);
  if (file.unnamed && file.fd >= 0) {
    if (!RenameUnnamed(file, finalPath, finalPath, nullptr, &expected)) return false;
    SyncDirectory(DirectoryPart(finalPath));
    return true;
  }
  return PublishClosedIf(temporaryPath, finalPath, &expected);
}

}  // namespace dos
