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
};

// An operation ended the run on purpose, after printing its own line.
struct EndRun {
  int code;
};

[[noreturn]] void Fail(int number, const std::string& where);

// The console line that a RunError stands for, without the line end.
std::string RunErrorLine(const RunError& error);

// True for a DOS error that running again cannot mend, since it says what is
// on the drive or in a setting: 2 file not found, 3 path not found, 5 access
// denied (a read-only file, a directory or a link where a file belongs), 100
// a file that is not a whole number of records or has none.  Every other
// number (29 write fault, 30 read fault, 31 general failure, 39 disk full,
// 101 a write that could not write everything, 4 too many open files, ...)
// is one that the next run may not meet again: such a failure loses nothing.
bool RerunCannotMend(int number);

}  // namespace common
