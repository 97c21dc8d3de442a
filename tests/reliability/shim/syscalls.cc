// A library the tests preload into karn and karncmd: it records the syncs,
// renames and links the programs really make, and can make the kernel's
// answers worse than a healthy disk gives them (every write short, one
// call failing as a full disk fails it, one read failing as a failing
// device fails it).  The programs' own journal says
// what they meant to do; this says what the kernel was asked.
//
// Settings, from the environment:
//   KARN_SHIM_LOG=PATH    one line per successful call, appended:
//                           fsync PATH | fdatasync PATH | dirsync DIR |
//                           syncfs DIR | rename FROM TO | link FROM TO
//                         (TAB between fields, absolute paths as the kernel
//                         names them; an unnamed file is "DIR/#INODE (deleted)"),
//                         "failed KIND PATH PROGRAM" for each call made to fail,
//                         "short PATH" for each write made short.
//   KARN_SHIM_SHORT=1     every write of more than one byte to a regular
//                         file writes half of it (the journal and the
//                         console, opened for appending or below 3, stay whole).
//   KARN_SHIM_FAIL=KIND:N the Nth call of KIND on a file or directory below
//                         KARN_ROOT, counted across every process
//                         of the run in the file KARN_SHIM_COUNTER, fails
//                         with ENOSPC.  KIND: write (it writes half and
//                         returns that; the next write of any file fails),
//                         fsync (a file's fsync or fdatasync), dirsync,
//                         syncfs, rename, link, create (open with O_CREAT
//                         or O_TMPFILE), mkdir, close (the descriptor is
//                         closed all the same, as Linux does); and read (a
//                         regular file's, failing with EIO, an I/O error).
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Bytes to a descriptor without passing through this library's write.
void RawWrite(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    long n = syscall(SYS_write, fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string FdPath(int fd) {
  if (fd == AT_FDCWD) {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "?";
  }
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return "?";
  return std::string(target, static_cast<std::size_t>(n));
}

// A path as the kernel resolves it from `dirfd`: absolute, "/proc/self/fd/N"
// read through to the file it names.
std::string PathAt(int dirfd, const char* path) {
  std::string p = path ? path : "";
  if (p.starts_with("/proc/self/fd/")) return FdPath(std::atoi(p.c_str() + 14));
  if (p.starts_with("/")) return p;
  return FdPath(dirfd) + "/" + p;
}

void Log(const std::string& line) {
  static const std::string path = Setting("KARN_SHIM_LOG");
  if (path.empty()) return;
  int fd =
      static_cast<int>(syscall(SYS_openat, AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (fd < 0) return;
  RawWrite(fd, line + "\n");
  syscall(SYS_close, fd);
}

// Whether this call of `kind` is the one KARN_SHIM_FAIL names: the count
// is kept in a file, so that karn and the karncmd it starts count as one.
bool Fails(const char* kind, const std::string& path) {
  static const std::string fail = Setting("KARN_SHIM_FAIL");
  if (fail.empty()) return false;
  const std::size_t colon = fail.find(':');
  if (fail.compare(0, colon, kind) != 0) return false;
  // Only the drive's files: a failing call elsewhere (the tests' own
  // files) tells nothing of the programs.
  static const std::string root = Setting("KARN_ROOT");
  if (root.empty() || !path.starts_with(root + "/")) return false;
  const long wanted = std::atol(fail.c_str() + colon + 1);
  static const std::string counter = Setting("KARN_SHIM_COUNTER");
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, counter.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (fd < 0) return false;
  flock(fd, LOCK_EX);
  char text[32] = {0};
  syscall(SYS_pread64, fd, text, sizeof text - 1, 0);
  const long count = std::atol(text) + 1;
  const std::string now = std::to_string(count) + "\n";
  syscall(SYS_pwrite64, fd, now.data(), now.size(), 0);
  flock(fd, LOCK_UN);
  syscall(SYS_close, fd);
  if (count != wanted) return false;
  // Which program it failed in: karn, or the karncmd it started.
  char name[32] = {0};
  int comm = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/proc/self/comm", O_RDONLY | O_CLOEXEC));
  if (comm >= 0) {
    syscall(SYS_read, comm, name, sizeof name - 1);
    syscall(SYS_close, comm);
  }
  std::string program = name;
  while (!program.empty() && program.back() == '\n') program.pop_back();
  Log(std::string("failed\t") + kind + "\t" + path + "\t" + program);
  return true;
}

bool IsDirectory(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// A regular file other than the standard descriptors: one the programs
// read as data.
bool IsRegular(int fd) {
  struct stat st;
  return fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A descriptor whose writes the shim may shorten or fail: a regular file
// the programs write as data, not the console or the journal.
bool IsDataFile(int fd) {
  struct stat st;
  if (fd <= 2 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) == 0;
}

bool writeFull = false;  // after the write made short by KARN_SHIM_FAIL=write

int SyncCall(int fd, int (*real)(int), const char* name) {
  const bool directory = IsDirectory(fd);
  const std::string path = FdPath(fd);
  if (Fails(directory ? "dirsync" : "fsync", path)) {
    errno = ENOSPC;
    return -1;
  }
  const int result = real(fd);
  if (result == 0) Log(std::string(directory ? "dirsync" : name) + "\t" + path);
  return result;
}

bool CreateFails(int dirfd, const char* path, int flags) {
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return false;
  return Fails("create", PathAt(dirfd, path));
}

// The mode an open passes after its flags: only one that creates passes
// one, so it is read only then (va_start stays in each open itself).
mode_t ModeOf(int flags, va_list args) {
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return 0;
  return static_cast<mode_t>(va_arg(args, int));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t size) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  static const bool shortWrites = Setting("KARN_SHIM_SHORT") == "1";
  if ((shortWrites || writeFull || !Setting("KARN_SHIM_FAIL").empty()) && size > 0 && IsDataFile(fd)) {
    if (writeFull) {
      writeFull = false;
      errno = ENOSPC;
      return -1;
    }
    if (Fails("write", FdPath(fd))) {
      writeFull = true;
      if (size == 1) {
        errno = ENOSPC;
        return -1;
      }
      return real(fd, buffer, size / 2);
    }
    if (shortWrites && size > 1) {
      Log("short\t" + FdPath(fd));
      return real(fd, buffer, size / 2);
    }
  }
  return real(fd, buffer, size);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (!Setting("KARN_SHIM_FAIL").empty() && size > 0 && IsRegular(fd) && Fails("read", FdPath(fd))) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, size);
}

int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  return SyncCall(fd, real, "fsync");
}

int fdatasync(int fd) {
  static auto real = Next<int (*)(int)>("fdatasync");
  return SyncCall(fd, real, "fdatasync");
}

int syncfs(int fd) {
  static auto real = Next<int (*)(int)>("syncfs");
  const std::string path = FdPath(fd);
  if (Fails("syncfs", path)) {
    errno = ENOSPC;
    return -1;
  }
  const int result = real(fd);
  if (result == 0) Log("syncfs\t" + path);
  return result;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  static auto real = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const std::string fromPath = PathAt(fromDir, from), toPath = PathAt(toDir, to);
  if (Fails("rename", toPath)) {
    errno = ENOSPC;
    return -1;
  }
  const int result = real(fromDir, from, toDir, to, flags);
  if (result == 0) Log("rename\t" + fromPath + "\t" + toPath);
  return result;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  return renameat2(fromDir, from, toDir, to, 0);
}

int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  const std::string fromPath = (flags & AT_EMPTY_PATH) != 0 && from[0] == 0 ? FdPath(fromDir) : PathAt(fromDir, from);
  const std::string toPath = PathAt(toDir, to);
  if (Fails("link", toPath)) {
    errno = ENOSPC;
    return -1;
  }
  const int result = real(fromDir, from, toDir, to, flags);
  if (result == 0) Log("link\t" + fromPath + "\t" + toPath);
  return result;
}

int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

int openat(int dirfd, const char* path, int flags, ...) {
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (CreateFails(dirfd, path, flags)) {
    errno = ENOSPC;
    return -1;
  }
  return real(dirfd, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return openat(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return openat(AT_FDCWD, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return openat(dirfd, path, flags, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  static auto real = Next<int (*)(int, const char*, mode_t)>("mkdirat");
  if (Fails("mkdir", PathAt(dirfd, path))) {
    errno = ENOSPC;
    return -1;
  }
  return real(dirfd, path, mode);
}

int mkdir(const char* path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }

int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  // Only the programs' own files: a close of another descriptor failing
  // tells nothing of the disk.
  if (!Setting("KARN_SHIM_FAIL").empty() && IsDataFile(fd) && Fails("close", FdPath(fd))) {
    real(fd);
    errno = ENOSPC;
    return -1;
  }
  return real(fd);
}

}  // extern "C"
