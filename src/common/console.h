// Every line the program writes goes to standard output: byte for byte as
// DOS writes it, or, for the journal, as text with its priority.  Standard
// error carries the explanations of failures (host paths, the system's
// reasons) beside the unchanged console lines.
#pragma once

#include <string_view>

namespace common {

// How standard output is written.  kDos: the bytes as they are (code page
// 437, bells included).  kJournal: each line converted to UTF-8, bells
// dropped, and prefixed with its syslog priority as systemd reads it: <3> a
// failure line, <4> another bell line, <6> the rest.
enum class ConsoleForm { kDos, kJournal };
void SetConsoleForm(ConsoleForm form);
ConsoleForm CurrentConsoleForm();
// The name that starts every line on standard error ("karn", "karncmd").
void SetProgramName(std::string_view name);

// Writes text to standard output as it is (kJournal: held to its line end).
void Write(std::string_view text);
// Writes text and a line end.
void WriteLine(std::string_view text = {});
// Writes the line that reports a failure (of the run or of a part of it); in
// the DOS form the same bytes as WriteLine.
void WriteFailureLine(std::string_view text);

// The priority of a line on standard error in the journal form.
enum class Priority { kError, kWarning };
// "PROGRAM: text" as one line on standard error, after what standard output
// holds so far.
void WriteExplanation(std::string_view text, Priority priority = Priority::kError);

// Hands what is buffered to the host, before a child program writes.  A
// journal line not yet ended stays held.
void FlushConsole();
// At the program's end: a journal line not yet ended is ended; everything
// is handed to the host.
void FinishConsole();

// The byte that begins every error line the program writes itself.
constexpr char kBell = '\x07';

}  // namespace common
