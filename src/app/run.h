// The run of the program from banner to elapsed time.
#pragma once

#include <cstdint>

#include "common/dos/clock.h"
#include "common/dos/environment.h"

namespace app {

// Empties every run-wide table and value of every subsystem.
void ClearTables();
// \KARNOUT, \KARNIN and \KARNWORK at the root of the drive, made where
// missing; leftovers of a run that died while writing are removed.
void CreateWorkDirectories();
// The whole run on the command line given to dos::SetCommandLine; returns
// the exit code.  Failures come back as exceptions of common/failure.h.
int Run();
// The program: the command line set, Run(), and the failures turned into
// their lines and exit codes.
int Main(int argc, const char* const* argv);

// Seconds from `start` to `end`, hundredths ignored.  Within a day in the
// 16-bit arithmetic of the second-of-day values; a run that passed midnight
// gets its true length.
long ElapsedSeconds(const dos::Time& start, const dos::Time& end);

}  // namespace app
