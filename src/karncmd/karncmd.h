// karncmd: the command interpreter that COMSPEC names.  It runs the two
// archivers the program needs, pkzip -m and pkunzip -o, as built-in commands
// over the DOS layer and libzip, and refuses everything else.
#pragma once

namespace karncmd {

// argv as the command interpreter receives it: "/c", the command, its
// parameters.  Returns the exit code.
int Main(int argc, const char* const* argv);

}  // namespace karncmd
