// karncmd: the command interpreter that COMSPEC names.  It runs the two
// archivers the program needs, pkzip -m and pkunzip -o, as built-in commands
// over the DOS layer and libzip, and refuses everything else.  Nothing is
// ever handed to a shell.
#pragma once

#include <string>
#include <vector>

#include "common/failure.h"

namespace karncmd {

// Exit codes.
constexpr int kDone = 0;     // everything asked was done
constexpr int kFailed = 1;   // something asked could not be done; each failure has its line
constexpr int kRefused = 2;  // a command line this interpreter does not run
// A bag or a member was refused for what it is (not a ZIP, cut, a bad CRC,
// too large, a name or kind no DOS system could take): the input's fault,
// each with its line.  Everything else asked was done; a failure of the
// archiver's own beside it makes the code kFailed.
constexpr int kInputRefused = 3;
// dos::kLockBusyExit (10): another run held the drive; nothing was done.

// argv as the command interpreter receives it: "/c", the command, its
// parameters (each argument is split again at blanks, as DOS hands a command
// tail over).  Returns the exit code.
int Main(int argc, const char* const* argv);

// ---- state of the one command a run carries out ---------------------------

// The archiver being run ("pkzip" or "pkunzip"), which starts its lines.
extern std::string Command;
// The parameters after the command's name.
extern std::vector<std::string> Parameters;
// How many failures the command has reported so far.
extern int FailureCount;
// The bags that a refusal was reported of, in the order of their first one.
extern std::vector<std::string> RefusedBags;
void ClearState();

// Writes a failure line (bell first, as every error line of the system) and
// counts it.
void ReportFailure(const std::string& text);

// Writes the line of a bag or member refused for what it is (bell first)
// and notes the bag as refused; it is not counted as a failure.
void ReportRefusal(const std::string& bag, const std::string& text);

// A failed file operation as the archiver's failure line:
// "pkzip: Runtime error NNN at WHERE." followed by `after`.
std::string FailureLine(const common::RunError& error, const std::string& after = std::string());
// Writes and counts that line.
void ReportFailure(const common::RunError& error, const std::string& after = std::string());

// Writes the line and ends the command with kRefused (throws common::EndRun).
[[noreturn]] void Refuse(const std::string& text);

// Takes the drive lock for the rest of the run, before the archiver touches
// the first file; when another run holds it longer than KARN_LOCK_WAIT
// allows, writes the line and ends with dos::kLockBusyExit (throws
// common::EndRun).  Called once a command line is known not to be refused,
// so that a refused one touches nothing.
void LockDrive();

// The operands of the Command: Parameters after the one option it takes
// (`option`, e.g. "-m", in any case, before the first operand), at least
// `least` of them.  Anything else is refused.
std::vector<std::string> Operands(const std::string& option, std::size_t least);

}  // namespace karncmd
