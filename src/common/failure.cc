// The run-ending failure and its console line.
#include "common/failure.h"

#include <cstdio>

namespace common {

void Fail(int number, const std::string& where) { throw RunError{number, where}; }

std::string RunErrorLine(const RunError& error) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", error.number);
  return "Runtime error " + std::string(digits) + " at " + error.where + ".";
}

bool RerunCannotMend(int number) { return number == 2 || number == 3 || number == 5 || number == 100; }

}  // namespace common
