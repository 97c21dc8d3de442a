// Host errors turned into DOS error numbers, and the run-ending failures.
#include "common/dos/errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/failure.h"

namespace dos {

// The one table from host errors to DOS error numbers.
int DosErrorOf(int hostErrno) {
  switch (hostErrno) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case ENAMETOOLONG: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ELOOP:  // a symbolic link met where none may be followed
    case ETXTBSY: return kAccessDenied;
    case EMFILE:
    case ENFILE: return 4;       // too many open files
    case EXDEV: return 17;       // not the same device
    case ENOSPC:
    case EDQUOT: return 39;      // disk full
    case EBADF: return 6;        // invalid handle
    default: return 31;          // general failure
  }
}

int DosErrorAt(int hostErrno, const std::string& hostPath) {
  if (hostErrno != ENOENT) return DosErrorOf(hostErrno);
  // A missing file in an existing directory is 2; a missing directory on the
  // way is 3.
  std::size_t slash = hostPath.rfind('/');
  std::string parent = slash == std::string::npos || slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kFileNotFound : kPathNotFound;
}

void FailWithNumber(int number, const char* operation, const std::string& dosPath) {
  common::Fail(number, std::string(operation) + " " + dosPath);
}

void FailWithErrno(int hostErrno, const char* operation, const std::string& dosPath) {
  FailWithNumber(DosErrorOf(hostErrno), operation, dosPath);
}

void FailWithErrnoAt(int hostErrno, const char* operation, const std::string& dosPath, const std::string& hostPath) {
  FailWithNumber(DosErrorAt(hostErrno, hostPath), operation, dosPath);
}

}  // namespace dos
