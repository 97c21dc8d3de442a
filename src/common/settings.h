// The program's own environment settings (KARN_SYNC, KARN_LOCK_WAIT,
// KARN_CONSOLE, KARN_DRIVE_X) checked against the values the manual lists,
// so that a mistyped one ends the run before anything is touched instead of
// falling back in silence.
#pragma once

#include <string>
#include <vector>

namespace common {

// One line per setting whose value the manual does not list, naming the
// setting, its value and the values allowed; empty when every one is good.
// An empty value counts as unset.
std::vector<std::string> SettingProblems();

// Checks the settings as SettingProblems does, writes each problem as a bell
// line and ends the run with `code` (throws EndRun) when there is one; else
// puts KARN_CONSOLE into effect.
void CheckSettings(int code);

}  // namespace common
