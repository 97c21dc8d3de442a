// Child programs, run and waited for.
#pragma once

#include <string>

namespace dos {

// What RunProgram returns when the program could not be started (or was
// killed).
constexpr int kProgramNotStarted = -1;
// What RunProgram returns when the program ran but its end could not be
// collected: nothing tells whether it did its work, so it counts as failed.
constexpr int kProgramEndUnknown = -2;

// Runs `program` (a host path, or a name looked up on PATH) with the tail
// split at blanks, never through a shell, and waits for it.  Our standard
// output is flushed first, so the child's lines fall in place.  Returns the
// child's exit code, kProgramNotStarted or kProgramEndUnknown.  SIGCHLD has
// its default disposition while the child runs, whatever the program's
// parent left it at.  For a child that a signal ended, a value that
// EndingSignal turns into the signal.
//
// With `notes`, the child finds in KARN_NOTES_FD a descriptor to write lines
// for its caller on (karncmd names the bags it refused there); what it wrote
// comes back in `notes`.
int RunProgram(const std::string& program, const std::string& tail, std::string* notes = nullptr);

// Why `program` cannot be started, as the system would say when it is
// looked up as RunProgram looks it up ("No such file or directory",
// "Permission denied"); empty when it is there and may be run.
std::string ProgramProblem(const std::string& program);

// The name of the variable that gives a child the descriptor for its notes.
inline constexpr const char* kNotesVariable = "KARN_NOTES_FD";
// In the child: appends `text` to the notes descriptor its caller gave it.
// Best effort: a caller that cannot read them only names less.
void WriteNotes(int fd, const std::string& text);

// The signal that ended the child whose RunProgram returned `result`; 0
// when it ended by itself or never started.
int EndingSignal(int result);

}  // namespace dos
