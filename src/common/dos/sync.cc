// Syncing files and directories, and publishing a file by rename.
#include "common/dos/sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

void SyncFileSystem(const std::string& directory) {
  CountedOperation counted("sync file system", directory);
  counted.FailIfInjected();
  if (!SyncEnabled()) return;
  std::string host = HostDirectory(directory);
  if (int error = OnDirectory(host, [](int fd) { return ::syncfs(fd); }))
    FailWithErrnoAt(error, "sync file system", directory, host);
  if (EffectsWatched()) RecordEffect(Effect{EffectKind::kSyncfs, host, {}, 0, {}});
}

void Publish(File& file, const std::string& temporaryPath, const std::string& finalPath) {
  SyncFile(file);
  Close(file);
  PublishClosed(temporaryPath, finalPath);
}

void PublishClosed(const std::string& temporaryPath, const std::string& finalPath) {
  // Failures name the file being published, as every failure of its writing
  // did.
  CountedOperation counted("rename", finalPath);
  counted.FailIfInjected();
  std::string hostTemporary, hostFinal;
  bool finalFound;
  HostPaths(temporaryPath, finalPath, hostTemporary, hostFinal, finalFound);
  if (finalFound && CheckReplaceableHost(hostFinal) != 0) FailWithNumber(kAccessDenied, "rename", finalPath);
  RenameHost(hostTemporary, hostFinal, "rename", finalPath);
  SyncDirectory(DirectoryPart(finalPath));
}

}  // namespace dos
