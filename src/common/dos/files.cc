// Open, read, write, seek, erase, rename and make, with DOS error numbers.
#include "common/dos/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/dos/directories.h"
#include "common/dos/effects.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/filesinternal.h"
#include "common/dos/ownership.h"
#include "common/dos/paths.h"
#include "common/text.h"
#include "common/workdirectories.h"

namespace dos {

namespace {

// A file without write permission is read-only, as the DOS attribute is,
// even for a program running as root.
bool IsReadOnlyFile(const std::string& hostPath, const HeldDirectory* held) {
  struct stat st;
  const HostEntry entry(held, hostPath);
  return ::fstatat(entry.dirFd, entry.name, &st, 0) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

void RecordPathEffect(EffectKind kind, const std::string& hostPath, const std::string& secondPath = {}) {
  if (EffectsWatched()) RecordEffect(Effect{kind, hostPath, secondPath, 0, {}});
}

void RecordWrite(File& file, int64_t offset, const void* buffer, std::size_t size) {
  RecordEffect(
      Effect{EffectKind::kWrite, file.hostPath, {}, offset, std::string_view(static_cast<const char*>(buffer), size)});
}

// Writes all it can; false when the disk takes less (errno tells why).
bool WriteAll(int fd, const void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool IsInWorkDirectory(const std::string& hostPath) {
  // Only the work directory whose name the path's first component spells
  // (case-blind) can hold it, so only that one is resolved.
  const std::string& root = DriveRoot('C');
  if (hostPath.size() <= root.size() + 1 || hostPath.compare(0, root.size(), root) != 0 || hostPath[root.size()] != '/')
    return false;
  std::size_t end = hostPath.find('/', root.size() + 1);
  if (end == std::string::npos) return false;
  std::string first = common::UpperCase(std::string_view(hostPath).substr(root.size() + 1, end - root.size() - 1));
  const std::string spelt = hostPath.substr(root.size() + 1, end - root.size() - 1);
  for (const std::string* directory : {&common::kKarnOut, &common::kKarnIn, &common::kKarnWork, &common::kMailOut}) {
    if (directory->substr(1) != first) continue;
    // Spelt in capitals, as the directory's own name is: the path was
    // resolved to it just now, so the directory resolves to it too.
    if (spelt == first) return true;
    std::string host = HostPath("C:" + *directory);
    if (hostPath.size() > host.size() && hostPath.compare(0, host.size(), host) == 0 && hostPath[host.size()] == '/')
      return true;
  }
  return false;
}

HostEntry::HostEntry(const HeldDirectory* held, const std::string& hostPath) : dirFd(AT_FDCWD), name(hostPath.c_str()) {
  if (IsInHeld(held, hostPath)) {
    dirFd = HeldDescriptor(held);
    name = hostPath.c_str() + hostPath.rfind('/') + 1;
  }
}

int OpenHostFile(const std::string& hostPath, int flags, bool creates, const HeldDirectory* held) {
  const HostEntry entry(held, hostPath);
  int fd;
  do fd = ::openat(entry.dirFd, entry.name, flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0 && creates) {
    TakeDirectoryGroup(fd, hostPath);
    AfterEntryChange(hostPath, true);
    RecordPathEffect(EffectKind::kCreate, hostPath);
  }
  return fd;
}

void NoteErased(const std::string& hostPath) {
  AfterEntryChange(hostPath, false);
  RecordPathEffect(EffectKind::kErase, hostPath);
}

void RenameHost(const std::string& hostFrom, const std::string& hostTo, const char* operation, const std::string& named,
                const HeldDirectory* held) {
  const HostEntry from(held, hostFrom), to(held, hostTo);
  if (::renameat(from.dirFd, from.name, to.dirFd, to.name) != 0) {
    const int error = errno;
    // A missing name is the file renamed or the directory it goes to; which
    // one tells a missing file (2) from a missing path (3).
    struct stat st;
    const bool fromThere = error == ENOENT && ::fstatat(from.dirFd, from.name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    FailWithErrnoAt(error, operation, named, fromThere ? hostTo : hostFrom);
  }
  AfterEntryRename(hostFrom, hostTo);
  RecordPathEffect(EffectKind::kRename, hostFrom, hostTo);
}

void TakeCapitals(const std::string& hostTo, const std::string& dosPath, const char* operation,
                  const HeldDirectory* held) {
  const std::string asked = NamePart(dosPath);
  const std::size_t slash = hostTo.rfind('/');
  const std::string spelt = hostTo.substr(slash + 1);
  if (asked.empty() || spelt == asked || asked != common::UpperCase(asked) || common::UpperCase(spelt) != asked) return;
  RenameHost(hostTo, hostTo.substr(0, slash + 1) + asked, operation, dosPath, held);
}

FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity identity;
  identity.exists = true;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
  identity.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return identity;
}

FileIdentity IdentifyFile(File& file) {
  CountedOperation counted("stat", file.path);
  counted.FailIfInjected();
  struct stat st;
  if (::fstat(file.fd, &st) != 0) FailWithErrno(errno, "stat", file.path);
  return IdentityOfStat(st);
}

std::size_t ReserveDescriptors(std::size_t wanted) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    wanted = std::min<std::size_t>(wanted, static_cast<std::size_t>(limit.rlim_cur / 4));
  // A descriptor that high grows the table to hold it; closing it leaves
  // the table grown.
  int high = ::fcntl(2, F_DUPFD_CLOEXEC, static_cast<int>(wanted + 64));
  if (high >= 0) ::close(high);
  return wanted;
}

void MakeDirectory(const std::string& path) {
  CountedOperation counted("make directory", path);
  counted.FailIfInjected();
  std::string host = HostPath(path);
  if (::mkdir(host.c_str(), 0777) != 0) FailWithErrnoAt(errno, "make directory", path, host);
  TakeDirectoryGroup(-1, host);
  AfterEntryChange(host, true);
  RecordPathEffect(EffectKind::kMkdir, host);
}

int TryRemoveDirectory(const std::string& path) {
  CountedOperation counted("remove directory", path);
  if (counted.injected()) return counted.injected();
  std::string host = HostPath(path);
  struct stat st;
  // A link is never followed to what it names, nor taken away.
  if (::lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return kAccessDenied;
  if (::rmdir(host.c_str()) != 0) return DosErrorAt(errno, host);
  AfterEntryChange(host, false);
  RecordPathEffect(EffectKind::kRmdir, host);
  return 0;
}

int TryEraseFile(const std::string& path, HeldDirectory* held) {
  CountedOperation counted("erase", path);
  if (counted.injected()) return counted.injected();
  bool found, wasSeen = false;
  struct stat st;
  const std::string host = held ? HostPathIn(held, path, found) : HostPath(path, found, st, wasSeen);
  const HostEntry entry(held, host);
  // A name just seen missing could only fail to be unlinked as missing.
  if (!found && wasSeen) return kFileNotFound;
  // The lookup's look at the entry serves unless it is a link, whose
  // target decides (a link to a read-only file is read-only).
  bool known = found && wasSeen && !S_ISLNK(st.st_mode);
  if ((known || ::fstatat(entry.dirFd, entry.name, &st, 0) == 0) &&
      ((S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) || S_ISDIR(st.st_mode)))
    return kAccessDenied;
  if (::unlinkat(entry.dirFd, entry.name, 0) != 0) return DosErrorAt(errno, host);
  NoteErased(host);
  return 0;
}

void EraseQuietly(const std::string& path) {
  std::string host = HostPath(path);
  if (::unlink(host.c_str()) == 0) NoteErased(host);
}

int CheckReplaceable(const std::string& path, HeldDirectory* held) {
  bool found;
  std::string host = HostPathIn(held, path, found);
  if (!found) return 0;  // just seen missing
  return CheckReplaceableHost(host, held);
}

int CheckReplaceableHost(const std::string& host, const HeldDirectory* held) {
  struct stat st;
  const HostEntry entry(held, host);
  if (::fstatat(entry.dirFd, entry.name, &st, 0) != 0) return 0;
  return (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) || S_ISDIR(st.st_mode) ? kAccessDenied : 0;
}

void EraseFile(const std::string& path, HeldDirectory* held) {
  int error = TryEraseFile(path, held);
  if (error != 0) FailWithNumber(error, "erase", path);
}

void RenameFile(const std::string& from, const std::string& to, HeldDirectory* held) {
  CountedOperation counted("rename", from);
  counted.FailIfInjected();
  std::string hostFrom, hostTo;
  bool toFound;
  HostPathsIn(held, from, to, hostFrom, hostTo, toFound);
  if (toFound && IsReadOnlyFile(hostTo, held)) FailWithNumber(kAccessDenied, "rename", to);
  RenameHost(hostFrom, hostTo, "rename", from, held);
  if (toFound) TakeCapitals(hostTo, to, "rename", held);
}

namespace {

// Opens the host file `host` that `path` resolved to (`found` and `wasSeen`
// as HostPath tells them, `st` the lstat it made) into `file`.
int OpenResolved(const std::string& path, const std::string& host, OpenMode mode, bool found, struct stat& st,
                 bool wasSeen, File& file) {
  int flags = 0;
  switch (mode) {
    case OpenMode::kRead: flags = O_RDONLY; break;
    case OpenMode::kReadWrite:
    case OpenMode::kAppend: flags = O_RDWR; break;
    case OpenMode::kCreate: flags = O_RDWR | O_CREAT | O_TRUNC; break;
  }
  // A read-only file written to, a directory, or a link planted in a work
  // directory (it would carry what the program writes to wherever it
  // points) are all denied; one look at the entry tells which, unless it
  // is a link that may be followed.
  bool guarded = mode != OpenMode::kRead && IsInWorkDirectory(host);
  // An entry just seen missing is not looked for again, and opening it
  // could only fail as the open of a missing file in an existing directory.
  if (!found && wasSeen && mode != OpenMode::kCreate) {
    file.path = path;
    file.hostPath = host;
    return kFileNotFound;
  }
  // An entry just found missing, or just looked at, is not looked at again.
  found = found && (wasSeen || ::lstat(host.c_str(), &st) == 0);
  if (found && S_ISLNK(st.st_mode)) {
    if (guarded) return kAccessDenied;
    found = ::stat(host.c_str(), &st) == 0;
  }
  if (found && mode != OpenMode::kRead && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return kAccessDenied;
  if (found && S_ISDIR(st.st_mode)) return kAccessDenied;
  if (guarded) flags |= O_NOFOLLOW;
  int fd = OpenHostFile(host, flags, mode == OpenMode::kCreate);
  if (fd < 0) {
    // What a caller that creates the file next needs of the lookup.
    if (errno == ENOENT) {
      file.path = path;
      file.hostPath = host;
    }
    return DosErrorAt(errno, host);
  }
  file.fd = fd;
  file.path = path;
  file.hostPath = host;
  file.writable = mode != OpenMode::kRead;
  if (mode == OpenMode::kAppend) ::lseek(fd, 0, SEEK_END);
  return 0;
}

}  // namespace

int TryOpen(const std::string& path, OpenMode mode, File& file) {
  CountedOperation counted(mode == OpenMode::kCreate ? "create" : "open", path);
  if (counted.injected()) return counted.injected();
  bool found, wasSeen;
  struct stat st;
  std::string host = HostPath(path, found, st, wasSeen);
  return OpenResolved(path, host, mode, found, st, wasSeen, file);
}

int TryOpenIn(HeldDirectory* held, const std::string& path, File& file) {
  if (!held || !IsHeld(*held)) return TryOpen(path, OpenMode::kRead, file);
  CountedOperation counted("open", path);
  if (counted.injected()) return counted.injected();
  bool found;
  const std::string host = HostPathIn(held, path, found);
  struct stat st;
  if (!IsInHeld(held, host)) return OpenResolved(path, host, OpenMode::kRead, found, st, false, file);
  file.path = path;
  file.hostPath = host;
  if (!found) return kFileNotFound;
  const int fd = OpenHostFile(host, O_RDONLY, false, held);
  if (fd < 0) return DosErrorAt(errno, host);
  // A directory is no file to read, as TryOpen refuses it.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  file.fd = fd;
  file.writable = false;
  return 0;
}

void CreateWhereMissing(File& file) {
  CountedOperation counted("create", file.path);
  counted.FailIfInjected();
  struct stat st;
  int error = OpenResolved(file.path, file.hostPath, OpenMode::kCreate, false, st, false, file);
  if (error != 0) FailWithNumber(error, "create", file.path);
}

void Open(const std::string& path, OpenMode mode, File& file) {
  int error = TryOpen(path, mode, file);
  if (error != 0) FailWithNumber(error, mode == OpenMode::kCreate ? "create" : "open", path);
}

namespace {

// A temporary without a name is gone once its descriptor is: the journal
// tells it as the erasure of the name it was known by.
void NoteUnnamedGone(File& file) {
  if (!file.unnamed) return;
  file.unnamed = false;
  RecordPathEffect(EffectKind::kErase, file.hostPath);
}

}  // namespace

void Close(File& file) {
  if (file.fd < 0) return;
  CountedOperation counted("close", file.path);
  int fd = file.fd;
  file.fd = -1;
  NoteUnnamedGone(file);
  if (counted.injected()) {
    ::close(fd);
    counted.FailIfInjected();
  }
  if (::close(fd) != 0 && errno != EINTR) FailWithErrno(errno, "close", file.path);
}

File::File(File&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      path(std::move(other.path)),
      writable(other.writable),
      hostPath(std::move(other.hostPath)),
      unnamed(std::exchange(other.unnamed, false)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    CloseQuietly(*this);
    fd = std::exchange(other.fd, -1);
    path = std::move(other.path);
    writable = other.writable;
    hostPath = std::move(other.hostPath);
    unnamed = std::exchange(other.unnamed, false);
  }
  return *this;
}

File::~File() { CloseQuietly(*this); }

void CloseQuietly(File& file) {
  if (file.fd >= 0) {
    ::close(file.fd);
    NoteUnnamedGone(file);
  }
  file.fd = -1;
}

std::size_t Read(File& file, void* buffer, std::size_t size) {
  CountedOperation counted("read", file.path);
  counted.FailIfInjected();
  if (file.fd < 0) FailWithNumber(kReadError, "read", file.path);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(file.fd, static_cast<char*>(buffer) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // DOS reports any failed read as 100; the errno goes with it, so
      // that an I/O error is not taken for a file that is not whole.
      FailWithNumber(kReadError, "read", file.path, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void Write(File& file, const void* buffer, std::size_t size) {
  if (file.fd < 0 || !file.writable) FailWithNumber(kNotOpenForOutput, "write", file.path);
  CountedOperation counted("write", file.path);
  counted.FailIfInjected();
  int64_t offset = EffectsWatched() ? ::lseek(file.fd, 0, SEEK_CUR) : 0;
  if (!WriteAll(file.fd, buffer, size)) FailWithNumber(kWriteError, "write", file.path);
  if (EffectsWatched()) RecordWrite(file, offset, buffer, size);
}

void WriteQuietly(File& file, const void* buffer, std::size_t size) {
  if (file.fd < 0 || !file.writable || size == 0) return;
  int64_t offset = EffectsWatched() ? ::lseek(file.fd, 0, SEEK_CUR) : 0;
  if (WriteAll(file.fd, buffer, size) && EffectsWatched()) RecordWrite(file, offset, buffer, size);
}

void Seek(File& file, int64_t offset) {
  CountedOperation counted("seek", file.path);
  counted.FailIfInjected();
  if (::lseek(file.fd, offset, SEEK_SET) < 0) FailWithErrno(errno, "seek", file.path);
}

int64_t Position(File& file) {
  CountedOperation counted("position", file.path);
  counted.FailIfInjected();
  off_t at = ::lseek(file.fd, 0, SEEK_CUR);
  if (at < 0) FailWithErrno(errno, "seek", file.path);
  return at;
}

int64_t Size(File& file) {
  CountedOperation counted("size", file.path);
  counted.FailIfInjected();
  struct stat st;
  if (::fstat(file.fd, &st) != 0) FailWithErrno(errno, "read", file.path);
  return st.st_size;
}

void Truncate(File& file, int64_t size) {
  CountedOperation counted("truncate", file.path);
  counted.FailIfInjected();
  if (::ftruncate(file.fd, size) != 0) FailWithNumber(kWriteError, "write", file.path);
  if (EffectsWatched()) RecordEffect(Effect{EffectKind::kTruncate, file.hostPath, {}, size, {}});
}

}  // namespace dos
