// DOS error numbers, and the failures of the DOS layer that end the run.
#pragma once

#include <string>

#include "common/failure.h"

namespace dos {

// DOS error numbers that callers look at.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kNoMoreFiles = 18;
// Run-time errors of the file layer.
constexpr int kReadError = 100;   // a read that gets less than asked, or past the end
constexpr int kWriteError = 101;  // a write that cannot write everything
constexpr int kNotOpenForOutput = 105;

// The DOS error number of a host errno: 2, 3, 4 (too many open files), 5, 6
// (invalid handle), 17 (not the same device), 39 (disk full), else 31
// (general failure).
int DosErrorOf(int hostErrno);
// As DosErrorOf, but a missing `hostPath` gives 2 when its directory exists
// and 3 when a directory on the way is missing.
int DosErrorAt(int hostErrno, const std::string& hostPath);

// The explanation of a failure for standard error, as
// common::RunErrorExplanation gives it, with the host path looked up where
// the failure did not carry it.
std::string ExplainedFailure(const common::RunError& error);

// Ends the run with `number` at "OPERATION PATH" (throws common::RunError).
[[noreturn]] void FailWithNumber(int number, const char* operation, const std::string& dosPath);
// Ends the run with `number` at "OPERATION PATH", carrying `hostErrno` as
// its cause where the number does not tell it (a read the kernel failed is
// 100 as DOS reports it, yet an I/O error and no short file).
[[noreturn]] void FailWithNumber(int number, const char* operation, const std::string& dosPath, int hostErrno);
// Ends the run with the DOS error of a host errno (DosErrorOf).
[[noreturn]] void FailWithErrno(int hostErrno, const char* operation, const std::string& dosPath);
// Ends the run with the DOS error of a failed call on `hostPath` (DosErrorAt).
[[noreturn]] void FailWithErrnoAt(int hostErrno, const char* operation, const std::string& dosPath,
                                  const std::string& hostPath);

}  // namespace dos
