// The two ways a run ends before its natural end.
//
// Every operation of the program may end the run, yet none of them calls
// exit(): they throw one of these and only main() catches them.  That keeps
// every operation callable from a test, and keeps the one place that turns a
// failure into a console line and an exit code.
#pragma once

#include <string>

namespace common {

// A file or directory operation failed and no caller handles it.  main()
// prints "Runtime error NNN at WHERE." and exits with NNN.
struct RunError {
  int number;
  std::string where;
  // For the explanation on standard error: the DOS path the operation was
  // on (empty when none), the host path it stands for, and the host's
  // errno (0 when the number is all there is).
  std::string path = {};
  std::string hostPath = {};
  int hostErrno = 0;
};

// An operation ended the run on purpose, after printing its own line.
struct EndRun {
  int code;
};

[[noreturn]] void Fail(int number, const std::string& where);
// Fail at "OPERATION PATH", the DOS path kept apart for the explanation.
[[noreturn]] void Fail(int number, const std::string& operation, const std::string& path);

// The console line that a RunError stands for, without the line end.
std::string RunErrorLine(const RunError& error);
// What the system says of the failure: the host's text of its errno, or of
// the DOS number when there is no errno ("No such file or directory").
std::string RunErrorReason(const RunError& error);
// The explanation of a failure for standard error: "C:\BBS\ROUTING.BBS is
// /srv/bbs/BBS/ROUTING.BBS: No such file or directory"; "WHERE: reason"
// when no path is known.
std::string RunErrorExplanation(const RunError& error);

// True for a failure that running again cannot mend, since it says what is
// on the drive or in a setting: DOS error 2 file not found, 3 path not
// found, 5 access denied (a read-only file, a directory or a link where a
// file belongs), 100 a file that is not a whole number of records or has
// none.  A 100 that carries a host errno is a read the kernel failed (an I/O
// error): the device's fault, not the file's, so a rerun may mend it.  Every
// other number (29 write fault, 30 read fault, 31 general failure, 39 disk
// full, 101 a write that could not write everything, 4 too many open files,
// ...) is one that the next run may not meet again: such a failure loses
// nothing.
bool RerunCannotMend(const RunError& failure);

}  // namespace common
