// The run-ending failure and its console line.
#include "common/failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace common {

// Failures travel as a thrown RunError, and the functions below only read the caught one to build
// its text. Neither form of Fail sets hostPath or hostErrno, so unless a catcher fills them in,
// the reason comes from the number alone.
void Fail(int number, const std::string& where) { throw RunError{number, where}; }

void Fail(int number, const std::string& operation, const std::string& path) {
  RunError error{number, operation + " " + path};
  error.path = path;
  throw error;
}

std::string RunErrorReason(const RunError& error) {
  // The host's errno is the more exact source and wins over the number: number 5 with EROFS gives
  // the text for EROFS, not the one for EACCES.
  if (error.hostErrno != 0) return std::strerror(error.hostErrno);
  switch (error.number) {
    case 2: return std::strerror(ENOENT);
    case 3: return std::string(std::strerror(ENOENT)) + " (a directory on the way is missing)";
    case 4: return std::strerror(EMFILE);
    case 5: return std::strerror(EACCES);
    case 6: return std::strerror(EBADF);
    case 17: return std::strerror(EXDEV);
    case 39: return std::strerror(ENOSPC);
    case 100: return "the file ends before a whole record, or holds none";
    case 101: return "the disk took less than was written";
    case 105: return "the file is not open for writing (it could not be opened for appending)";
    default: return "DOS error " + std::to_string(error.number);
  }
}

std::string RunErrorExplanation(const RunError& error) {
  // Both paths are needed for the "is" form; otherwise `where` stands in, which already holds the
  // operation and path joined by the second Fail.
  if (error.path.empty() || error.hostPath.empty()) return error.where + ": " + RunErrorReason(error);
  return error.path + " is " + error.hostPath + ": " + RunErrorReason(error);
}

std::string RunErrorLine(const RunError& error) {
  // Sixteen bytes hold any 32-bit int with its sign; %03d pads 5 to "005" and leaves 100 as it is.
  char digits[16];
  (void)std::snprintf(digits, sizeof digits, "%03d", error.number);
  return "Runtime error " + std::string(digits) + " at " + error.where + ".";
}

bool RerunCannotMend(const RunError& failure) {
  switch (failure.number) {
    case 2:
    case 3:
    case 5: return true;
    case 100: return failure.hostErrno == 0;
    default: return false;
  }
}

}  // namespace common
