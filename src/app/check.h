// karn --check: the host's configuration read as GEN, BAG and DIST read it,
// and every mistake that would make a night go wrong or do less than the
// sysop meant listed before the night, with nothing created, written or
// locked.
#pragma once

namespace app {

// Exit codes of the check.
constexpr int kCheckClean = 0;       // nothing found
constexpr int kCheckFound = 1;       // at least one finding
constexpr int kCheckCannotLook = 2;  // the configuration could not be found at all

// Reads the configuration named by the environment and the switches after
// "--check" (parameters 2 on, as for a mode) and writes one line per finding
// on standard output, each naming the file by its DOS and its host path and
// the line or record; returns the exit code.
int RunCheck();

}  // namespace app
