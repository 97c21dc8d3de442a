// Host errors turned into DOS error numbers, and the run-ending failures.
#include "common/dos/errors.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "common/dos/paths.h"
#include "common/failure.h"

namespace dos {

// The one table from host errors to DOS error numbers.
int DosErrorOf(int hostErrno) {
  switch (hostErrno) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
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
    case ENFILE: return 4;  // too many open files
    case EXDEV: return 17;  // not the same device
    case ENOSPC:
    case EDQUOT: return 39;  // disk full
    case EBADF: return 6;    // invalid handle
    default: return 31;      // general failure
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

namespace {

// The failure with what explains it: the host path the DOS path stands for
// and the host's errno where the number came from one.
[[noreturn]] void FailExplained(int number, const char* operation, const std::string& dosPath, int hostErrno,
                                const std::string& hostPath) {
  common::RunError error{number, std::string(operation) + " " + dosPath};
  error.path = dosPath;
  error.hostPath = hostPath;
  error.hostErrno = hostErrno;
  throw error;
}

// The host path for the explanation.  A lookup that fails on the way is
// no reason to end the run otherwise: the explanation gives the path as
// spelt instead (and a failing lookup's own failure does not look again).
std::string HostPathQuietly(const std::string& dosPath) {
  thread_local bool looking = false;
  if (looking) return std::string();
  looking = true;
  std::string host;
  try {
    host = HostPath(dosPath);
  } catch (const common::RunError&) {
    // A directory on the way cannot be read: the path as spelt, below its
    // drive's root.
    const bool lettered =
        dosPath.size() >= 2 && dosPath[1] == ':' && std::isalpha(static_cast<unsigned char>(dosPath[0]));
    const char letter = lettered ? static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0]))) : 'C';
    std::string rest = lettered ? dosPath.substr(2) : dosPath;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    host = DriveRoot(letter) + (rest.starts_with('/') ? "" : "/") + rest;
  }
  looking = false;
  return host;
}

}  // namespace

std::string ExplainedFailure(const common::RunError& error) {
  if (!error.hostPath.empty() || error.path.empty()) return common::RunErrorExplanation(error);
  common::RunError explained = error;
  explained.hostPath = HostPathQuietly(error.path);
  return common::RunErrorExplanation(explained);
}

void FailWithNumber(int number, const char* operation, const std::string& dosPath) {
  // The errno of the call that failed is still there when it gave this
  // number; otherwise the number is all there is.
  const int hostErrno = errno != 0 && DosErrorOf(errno) == number ? errno : 0;
  FailExplained(number, operation, dosPath, hostErrno, HostPathQuietly(dosPath));
}

void FailWithNumber(int number, const char* operation, const std::string& dosPath, int hostErrno) {
  FailExplained(number, operation, dosPath, hostErrno, HostPathQuietly(dosPath));
}

void FailWithErrno(int hostErrno, const char* operation, const std::string& dosPath) {
  FailExplained(DosErrorOf(hostErrno), operation, dosPath, hostErrno, HostPathQuietly(dosPath));
}

void FailWithErrnoAt(int hostErrno, const char* operation, const std::string& dosPath, const std::string& hostPath) {
  FailExplained(DosErrorAt(hostErrno, hostPath), operation, dosPath, hostErrno, hostPath);
}

}  // namespace dos
