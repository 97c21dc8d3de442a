// The run of the program from banner to elapsed time.
#pragma once

namespace app {

// Empties every run-wide table and value of every subsystem.
void ClearTables();
void CreateWorkDirectories();
// The whole run; returns the exit code.  Failures come back as exceptions of
// common/failure.h, which main() turns into their lines and codes.
int Run(int argc, const char* const* argv);
// Run() with the failures turned into their lines and exit codes.
int Main(int argc, const char* const* argv);

}  // namespace app
