// The command line of the interpreter: "/c", one of the two archivers, its
// parameters.  A program that runs through COMSPEC may name the archiver with
// a directory or an extension, in any case; every other command is refused.
#include "karncmd/karncmd.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "common/console.h"
#include "common/dos/environment.h"
#include "common/dos/errors.h"
#include "common/dos/lock.h"
#include "common/dos/paths.h"
#include "common/dos/programs.h"
#include "common/failure.h"
#include "common/settings.h"
#include "common/text.h"
#include "common/version.h"
#include "karncmd/pkunzip.h"
#include "karncmd/pkzip.h"

namespace karncmd {

std::string Command;
std::vector<std::string> Parameters;
int FailureCount = 0;
std::vector<std::string> RefusedBags;

void ClearState() {
  Command.clear();
  Parameters.clear();
  FailureCount = 0;
  RefusedBags.clear();
}

void ReportRefusal(const std::string& bag, const std::string& text) {
  common::WriteLine(std::string(1, common::kBell) + text);
  if (std::find(RefusedBags.begin(), RefusedBags.end(), bag) == RefusedBags.end()) RefusedBags.push_back(bag);
}

void ReportFailure(const std::string& text) {
  common::WriteFailureLine(std::string(1, common::kBell) + text);
  ++FailureCount;
}

std::string FailureLine(const common::RunError& error, const std::string& after) {
  return Command + ": " + common::RunErrorLine(error) + after;
}

void ReportFailure(const common::RunError& error, const std::string& after) {
  ReportFailure(FailureLine(error, after));
  common::WriteExplanation(dos::ExplainedFailure(error));
}

void Refuse(const std::string& text) {
  common::WriteFailureLine(std::string(1, common::kBell) + text);
  throw common::EndRun{kRefused};
}

// Another run on the drive may be moving the same files: wait for it, or
// give up having touched nothing.  A karn that runs us holds the lock
// already and shares it.
void LockDrive() {
  if (dos::LockDrive()) return;
  common::WriteFailureLine(std::string(1, common::kBell) + "Drive C: is in use by another KARN run; gave up after " +
                           std::to_string(dos::LockWaitSeconds()) + " seconds");
  common::WriteExplanation("C:\\ is " + dos::DriveRoot('C') + ": another KARN run holds its lock");
  throw common::EndRun{dos::kLockBusyExit};
}

std::vector<std::string> Operands(const std::string& option, std::size_t least) {
  const std::string& command = Command;
  const std::string usage =
      command == "pkzip" ? "usage: pkzip -m ARCHIVE FILES" : "usage: pkunzip -o ARCHIVES PATTERN DIR";
  std::vector<std::string> operands;
  bool optionGiven = false;
  for (const std::string& word : Parameters) {
    if (operands.empty() && word[0] == '-') {
      if (common::UpperCase(word) != common::UpperCase(option))
        Refuse(command + ": option " + word + " is not supported; " + usage);
      optionGiven = true;
    } else {
      operands.push_back(word);
    }
  }
  if (!optionGiven) Refuse(command + " runs here only with " + option + "; " + usage);
  if (operands.size() < least) Refuse(usage);
  return operands;
}

namespace {

// "PKZIP" for "pkzip", "C:\UTIL\PKZIP.EXE" and the like.
std::string ProgramName(const std::string& word) {
  std::string name = common::UpperCase(dos::NamePart(word));
  for (const std::string suffix : {".EXE", ".COM"})
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      name.resize(name.size() - suffix.size());
  return name;
}

void RunCommand() {
  if (common::UpperCase(dos::CommandLineParameter(1)) != "/C" || dos::ParameterCount() < 2)
    Refuse("karncmd runs only \"/c pkzip -m ARCHIVE FILES\" and \"/c pkunzip -o ARCHIVES PATTERN DIR\"");
  for (int i = 3; i <= dos::ParameterCount(); ++i) Parameters.push_back(dos::CommandLineParameter(i));
  std::string program = ProgramName(dos::CommandLineParameter(2));
  if (program == "PKZIP") {
    Command = "pkzip";
  } else if (program == "PKUNZIP") {
    Command = "pkunzip";
  } else {
    Refuse("Bad command or file name: " + dos::CommandLineParameter(2) + " (karncmd runs only pkzip and pkunzip)");
  }
  if (Command == "pkzip")
    RunPkzip();
  else
    RunPkunzip();
}

// A mistyped setting is a command that cannot be done: nothing is touched.
void SettingsChecked() {
  const std::vector<std::string> problems = common::SettingProblems();
  for (const std::string& problem : problems) ReportFailure(problem);
  if (!problems.empty()) throw common::EndRun{kFailed};
  common::SetConsoleForm(dos::LookupEnvironment("KARN_CONSOLE") == "journal" ? common::ConsoleForm::kJournal
                                                                             : common::ConsoleForm::kDos);
}

bool IsOnlyParameter(const char* word) { return dos::ParameterCount() == 1 && dos::CommandLineParameter(1) == word; }

void WriteUsage() {
  common::WriteLine(std::string("KARNCMD  ") + common::kVersion);
  common::WriteLine();
  common::WriteLine("Usage: karncmd /c pkzip -m ARCHIVE FILES");
  common::WriteLine("       karncmd /c pkunzip -o ARCHIVES PATTERN DIR");
  common::WriteLine();
  common::WriteLine("  pkzip -m      FILES added to the ZIP bag ARCHIVE, erased once it is written");
  common::WriteLine("  pkunzip -o    the members of ARCHIVES matching PATTERN extracted into DIR");
  common::WriteLine("Every other command is refused; nothing is handed to a shell.");
  common::WriteLine();
  common::WriteLine("Environment: KARN_ROOT and KARN_DRIVE_X (drives), KARN_LOCK_WAIT (seconds to");
  common::WriteLine("wait for another run, default 600), KARN_SYNC (always or never).");
  common::WriteLine("Exit codes: 0 done, 1 something failed (each failure has its line), 2 a refused");
  common::WriteLine("command line, 3 a bag or member refused for what it is (the rest was done),");
  common::WriteLine("10 the drive in use by another run longer than KARN_LOCK_WAIT (nothing done).");
}

// The caller that asked for notes learns the refused bags, one a line, so
// that it can name them; nobody else is told anything there.
void TellRefusedBags() {
  const std::string variable = dos::LookupEnvironment(dos::kNotesVariable);
  if (variable.empty() || RefusedBags.empty()) return;
  char* end = nullptr;
  const long fd = std::strtol(variable.c_str(), &end, 10);
  if (*end != '\0' || fd < 0 || fd > INT32_MAX) return;
  std::string notes;
  for (const std::string& bag : RefusedBags) notes += bag + "\n";
  dos::WriteNotes(static_cast<int>(fd), notes);
}

}  // namespace

int Main(int argc, const char* const* argv) {
  ClearState();
  common::SetProgramName("karncmd");
  int code = kDone;
  try {
    dos::SetCommandLine(argc, argv);
    // Asking the program what it is must not touch the host's files.
    if (IsOnlyParameter("--version"))
      common::WriteLine(std::string("KARNCMD  ") + common::kVersion);
    else if (IsOnlyParameter("--help"))
      WriteUsage();
    else {
      SettingsChecked();
      RunCommand();
    }
  } catch (const common::EndRun& end) {
    code = end.code;
  } catch (const common::RunError& error) {
    // A failure no step of the archiver stopped at: the archiver's line when
    // one was running.
    ReportFailure(Command.empty() ? common::RunErrorLine(error) : FailureLine(error));
    common::WriteExplanation(dos::ExplainedFailure(error));
  } catch (const std::bad_alloc&) {
    ReportFailure("karncmd: out of memory");
  }
  common::FinishConsole();
  if (code == kDone && FailureCount > 0) code = kFailed;
  if (code == kDone && !RefusedBags.empty()) code = kInputRefused;
  TellRefusedBags();
  return code;
}

}  // namespace karncmd
