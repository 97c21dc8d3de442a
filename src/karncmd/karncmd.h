// karncmd: the command interpreter that COMSPEC names.  It runs the two
// archivers the program needs, pkzip -m and pkunzip -o, as built-in commands
// over the DOS layer and libzip, and refuses everything else.  Nothing is
// ever handed to a shell.
#pragma once

#include <string>
#include <vector>

namespace karncmd {

// Exit codes.
constexpr int kDone = 0;     // everything asked was done
constexpr int kFailed = 1;   // something asked could not be done; each failure has its line
constexpr int kRefused = 2;  // a command line this interpreter does not run

// argv as the command interpreter receives it: "/c", the command, its
// parameters (each argument is split again at blanks, as DOS hands a command
// tail over).  Returns the exit code.
int Main(int argc, const char* const* argv);

// ---- state of the one command a run carries out ---------------------------

// The parameters after the command's name.
extern std::vector<std::string> Parameters;
// How many failures the command has reported so far.
extern int FailureCount;
void ClearState();

// Writes a failure line (bell first, as every error line of the system) and
// counts it.
void ReportFailure(const std::string& text);

// Writes the line and ends the command with kRefused (throws common::EndRun).
[[noreturn]] void Refuse(const std::string& text);

// The operands of `command`: Parameters after the one option it takes
// (`option`, e.g. "-m", in any case), at least `least` of them.  Anything else
// is refused.
std::vector<std::string> Operands(const std::string& command, const std::string& option, std::size_t least);

// pkzip -m ARCHIVE FILES...: moves every ordinary file that FILES match into
// ARCHIVE under its bare name in capitals.
void RunPkzip();
// pkunzip -o ARCHIVES PATTERN... DIR: extracts from every archive that
// ARCHIVES match, in name order, the members whose bare names match a
// PATTERN into DIR, overwriting.
void RunPkunzip();

}  // namespace karncmd
