// Open, read, write, seek, erase, rename and make, with DOS error numbers.
#include "common/dos/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/dos/directories.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/paths.h"

namespace dos {

namespace {

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file without write permission is read-only, as the DOS attribute is,
// even for a program running as root.
bool IsReadOnlyFile(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

}  // namespace

void MakeDirectory(const std::string& path) {
  CountOperation("make directory", path);
  std::string host = HostPath(path);
  BeforeEntryChange(host);
  if (::mkdir(host.c_str(), 0777) != 0) FailWithErrnoAt(errno, "make directory", path, host);
  AfterEntryChange(host, true);
}

int TryEraseFile(const std::string& path) {
  std::string host = HostPath(path);
  if (IsReadOnlyFile(host)) return kAccessDenied;
  if (IsDirectory(host)) return kAccessDenied;
  BeforeEntryChange(host);
  if (::unlink(host.c_str()) != 0) return DosErrorAt(errno, host);
  AfterEntryChange(host, false);
  return 0;
}

int CheckReplaceable(const std::string& path) {
  std::string host = HostPath(path);
  return IsReadOnlyFile(host) || IsDirectory(host) ? kAccessDenied : 0;
}

void EraseFile(const std::string& path) {
  CountOperation("erase", path);
  int error = TryEraseFile(path);
  if (error != 0) FailWithNumber(error, "erase", path);
}

void RenameFile(const std::string& from, const std::string& to) {
  CountOperation("rename", from);
  std::string hostFrom = HostPath(from), hostTo = HostPath(to);
  if (IsReadOnlyFile(hostTo)) FailWithNumber(kAccessDenied, "rename", to);
  BeforeEntryChange(hostFrom);
  BeforeEntryChange(hostTo);
  if (::rename(hostFrom.c_str(), hostTo.c_str()) != 0) FailWithErrnoAt(errno, "rename", from, hostFrom);
  AfterEntryChange(hostFrom, false);
  AfterEntryChange(hostTo, true);
}

int TryOpen(const std::string& path, OpenMode mode, File& file) {
  CountOperation(mode == OpenMode::kCreate ? "create" : "open", path);
  std::string host = HostPath(path);
  int flags = 0;
  switch (mode) {
    case OpenMode::kRead: flags = O_RDONLY; break;
    case OpenMode::kReadWrite:
    case OpenMode::kAppend: flags = O_RDWR; break;
    case OpenMode::kCreate: flags = O_RDWR | O_CREAT | O_TRUNC; break;
  }
  if (mode != OpenMode::kRead && IsReadOnlyFile(host)) return kAccessDenied;
  if (IsDirectory(host)) return kAccessDenied;
  if (mode == OpenMode::kCreate) BeforeEntryChange(host);
  int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return DosErrorAt(errno, host);
  if (mode == OpenMode::kCreate) AfterEntryChange(host, true);
  file.fd = fd;
  file.path = path;
  file.writable = mode != OpenMode::kRead;
  if (mode == OpenMode::kAppend) ::lseek(fd, 0, SEEK_END);
  return 0;
}

void Open(const std::string& path, OpenMode mode, File& file) {
  int error = TryOpen(path, mode, file);
  if (error != 0) FailWithNumber(error, mode == OpenMode::kCreate ? "create" : "open", path);
}

void Close(File& file) {
  if (file.fd < 0) return;
  int fd = file.fd;
  file.fd = -1;
  CountOperation("close", file.path);
  if (::close(fd) != 0) FailWithErrno(errno, "close", file.path);
}

void CloseQuietly(File& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

std::size_t Read(File& file, void* buffer, std::size_t size) {
  CountOperation("read", file.path);
  if (file.fd < 0) FailWithNumber(kReadError, "read", file.path);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(file.fd, static_cast<char*>(buffer) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithNumber(kReadError, "read", file.path);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void Write(File& file, const void* buffer, std::size_t size) {
  if (file.fd < 0 || !file.writable) FailWithNumber(kNotOpenForOutput, "write", file.path);
  CountOperation("write", file.path);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(file.fd, static_cast<const char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailWithNumber(kWriteError, "write", file.path);
    done += static_cast<std::size_t>(n);
  }
}

void Seek(File& file, int64_t offset) {
  if (::lseek(file.fd, offset, SEEK_SET) < 0) FailWithErrno(errno, "seek", file.path);
}

int64_t Position(File& file) {
  off_t at = ::lseek(file.fd, 0, SEEK_CUR);
  if (at < 0) FailWithErrno(errno, "seek", file.path);
  return at;
}

int64_t Size(File& file) {
  struct stat st;
  if (::fstat(file.fd, &st) != 0) FailWithErrno(errno, "read", file.path);
  return st.st_size;
}

void Truncate(File& file, int64_t size) {
  CountOperation("write", file.path);
  if (::ftruncate(file.fd, size) != 0) FailWithNumber(kWriteError, "write", file.path);
}

}  // namespace dos
