// The test hooks that make the Nth operation of the DOS layer fail, kill
// the process right after it, or have another program write to the drive
// right before it.
//
// For tests and for the reliability sweeps only, not for sysops.  Every
// operation of the layer counts (open, create, close, read, write, seek,
// size, position, truncate, erase, rename, make directory, search, sync,
// lock, run program).  KARN_FAIL_AT="N:ERROR" makes the Nth operation of the
// process fail with DOS error ERROR; KARN_FAIL_AT="N:kill" makes the process
// SIGKILL itself right after its Nth operation has taken effect.  When either
// fires, one line goes to standard error:
// "KARN_FAIL_AT: operation N: OPERATION PATH"; a sweep that sees no such line
// has gone past the last operation.
//
// KARN_WRITE_AT="N" with KARN_WRITER="PROGRAM ARGUMENTS" runs PROGRAM (its
// arguments split at blanks, no shell) and waits for it right before the
// Nth operation, as a host program that writes to the drive while a run
// works would; the operation then goes ahead.  Its line on standard error:
// "KARN_WRITE_AT: operation N: OPERATION PATH".  Both hooks count the same
// operations, and each process of a run (karn, each karncmd) counts its own.
#pragma once

#include <string>

namespace dos {

// The Nth operation from now (1 = the next) fails with `error`; 0 turns the
// hook off.  Replaces what KARN_FAIL_AT said.
void FailOperation(int n, int error);
// The process kills itself right after the Nth operation from now.
void KillAfterOperation(int n);
// Whether the operation the hook was last armed for has been reached; lets
// an in-process sweep know that it went past the last operation.
bool FaultFired();
// Runs `writer` (a program and its arguments, split at blanks) right
// before the Nth operation from now; 0 turns the hook off.  Replaces what
// KARN_WRITE_AT and KARN_WRITER said.
void WriteBeforeOperation(int n, const std::string& writer);
// Whether the writer armed last has run.
bool WriterRan();

// Ends the run with DOS error `number` at the innermost counted operation
// running now ("OPERATION PATH"), or at `otherwise` when none runs; for a
// failure found below an operation (a directory on its way that cannot be
// read), so that it names what the program was doing.
[[noreturn]] void FailInCurrentOperation(int number, const std::string& otherwise);

// One counted operation of the layer, for as long as it runs: construct it
// first, ask injected() before doing anything, and let it end after the
// operation has taken effect (the kill, when armed, happens then).
class CountedOperation {
 public:
  CountedOperation(const char* operation, const std::string& path);
  ~CountedOperation();
  CountedOperation(const CountedOperation&) = delete;
  CountedOperation& operator=(const CountedOperation&) = delete;
  // The DOS error number injected into this operation; 0 when none.
  int injected() const { return injected_; }
  // Ends the run with the injected error ("OPERATION PATH"), if any.
  void FailIfInjected() const;

 private:
  friend void FailInCurrentOperation(int number, const std::string& otherwise);

  const char* operation_;
  std::string path_;
  int injected_ = 0;
  bool killAfter_ = false;
  const CountedOperation* outer_;  // the operation this one runs within
};

}  // namespace dos
