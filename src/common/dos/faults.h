// The test hook that makes the Nth operation of the DOS layer fail.
//
// For tests and for the reliability sweeps only, not for sysops: with
// KARN_FAIL_AT="N:ERROR" in the environment (or FailOperation from a test)
// the Nth operation from then on fails with DOS error ERROR.
#pragma once

#include <string>

namespace dos {

// The Nth operation from now (1 = the next) fails with `error`; 0 turns the
// hook off.  Replaces what KARN_FAIL_AT said.
void FailOperation(int n, int error);

// Counts one operation; ends the run with the injected error when it is the
// Nth.
void CountOperation(const char* operation, const std::string& path);

}  // namespace dos
