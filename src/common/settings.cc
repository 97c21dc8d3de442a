// The program's environment settings and the values each one takes.
#include "common/settings.h"

#include "common/console.h"
#include "common/dos/environment.h"
#include "common/failure.h"

namespace common {

namespace {

// Checks every setting before acting on one, so a single run reports all the bad values together.
// SettingProblems only collects lines; CheckSettings prints them and throws EndRun, and it sets
// the console form only when the list is empty.
const std::string kDrivePrefix = "KARN_DRIVE_";

bool IsWholeNumber(const std::string& text) {
  // Nine digits reach 999999999, which fits a 32-bit int; ten could pass 2147483647.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

void CheckOneOf(const std::string& name, const std::string& allowed, bool good, std::vector<std::string>& problems) {
  const std::string value = dos::LookupEnvironment(name);
  // The callers work out `good` without regard to an unset value, for which it is false, so the
  // empty test here is what lets an unset setting pass.
  if (value.empty() || good) return;
  problems.push_back(name + "=" + value + ": " + name + " takes " + allowed);
}

}  // namespace

std::vector<std::string> SettingProblems() {
  std::vector<std::string> problems;
  const std::string sync = dos::LookupEnvironment("KARN_SYNC");
  CheckOneOf("KARN_SYNC", "always or never", sync == "always" || sync == "never", problems);
  CheckOneOf("KARN_LOCK_WAIT", "a whole number of seconds, 0 to 999999999",
             IsWholeNumber(dos::LookupEnvironment("KARN_LOCK_WAIT")), problems);
  const std::string console = dos::LookupEnvironment("KARN_CONSOLE");
  CheckOneOf("KARN_CONSOLE", "dos or journal", console == "dos" || console == "journal", problems);
  // A drive the program never looks up would be ignored in silence: the
  // letter is part of what is checked.
  for (const std::string& name : dos::EnvironmentNames(kDrivePrefix)) {
    const std::string value = dos::LookupEnvironment(name);
    const std::string letter = name.substr(kDrivePrefix.size());
    // The length is tested first, so a bare prefix, whose letter is empty, is refused before
    // letter[0] counts. KARN_DRIVE_d and KARN_DRIVE_DD are refused too, even with an empty value,
    // since here the name is at fault.
    if (letter.size() != 1 || letter[0] < 'D' || letter[0] > 'Z') {
      problems.push_back(name + "=" + value + ": the drives are KARN_DRIVE_D to KARN_DRIVE_Z (a capital letter); " +
                         "drive C: is KARN_ROOT");
    } else if (!value.empty() && value[0] != '/') {
      problems.push_back(name + "=" + value + ": " + name + " takes an absolute host directory, beginning with /");
    }
  }
  return problems;
}

void CheckSettings(int code) {
  const std::vector<std::string> problems = SettingProblems();
  for (const std::string& problem : problems) WriteFailureLine(std::string(1, kBell) + problem);
  // Thrown only after the loop has written every problem, and before SetConsoleForm, so those
  // lines appear in the form already in force.
  if (!problems.empty()) throw EndRun{code};
  // Only "journal" or "dos" or an empty value can get this far, so the else branch covers both
  // "dos" and unset.
  SetConsoleForm(dos::LookupEnvironment("KARN_CONSOLE") == "journal" ? ConsoleForm::kJournal : ConsoleForm::kDos);
}

}  // namespace common
