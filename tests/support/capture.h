// Runs one operation in-process with its console captured and its way of
// ending caught, as main() would catch it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/console.h"
#include "common/failure.h"

namespace testsupport {

struct Outcome {
  std::string console;
  int runError = 0;   // number of a RunError, 0 when none
  std::string where;  // and its place
  int endCode = -1;   // code of an EndRun, -1 when none
};

template <typename Operation>
Outcome Capture(Operation&& operation) {
  Outcome outcome;
  testing::internal::CaptureStdout();
  try {
    std::forward<Operation>(operation)();
  } catch (const common::RunError& error) {
    outcome.runError = error.number;
    outcome.where = error.where;
  } catch (const common::EndRun& end) {
    outcome.endCode = end.code;
  }
  common::FlushConsole();
  outcome.console = testing::internal::GetCapturedStdout();
  return outcome;
}

}  // namespace testsupport
