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

}  // namespace common
