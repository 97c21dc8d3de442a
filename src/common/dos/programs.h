// Child programs, run and waited for.
#pragma once

#include <string>

namespace dos {

// Runs `program` (a host path, or a name looked up on PATH) with the tail
// split at blanks, never through a shell, and waits for it.  Our standard
// output is flushed first, so the child's lines fall in place.  Returns the
// child's exit code, or -1 when it could not be started (or was killed).
int RunProgram(const std::string& program, const std::string& tail);

}  // namespace dos
