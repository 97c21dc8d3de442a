// A sweep that fails each DOS operation of a piece of work in turn and
// checks that no failure leaves a file open.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/dos/faults.h"
#include "support/capture.h"
#include "support/drivec.h"

namespace testsupport {

// Runs `prepare` and then `work` (which returns its Outcome) with the Nth
// operation failing with a general failure (31), for N = 1, 2, ... until
// the fault no longer fires; after each run the process holds no more
// descriptors than before it.  Returns how many runs ended with the failure.
template <typename Prepare, typename Work>
int FailEachOperationLeavingNoFileOpen(Prepare prepare, Work work) {
  int failures = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    prepare();
    const std::size_t before = OpenDescriptors();
    dos::FailOperation(n, 31);
    const Outcome out = work();
    const bool fired = dos::FaultFired();
    dos::FailOperation(0, 0);
    if (!fired) break;
    failures += out.runError != 0;
    EXPECT_EQ(OpenDescriptors(), before);
    if (n >= 200) {
      ADD_FAILURE() << "the fault still fires after 200 operations";
      break;
    }
  }
  return failures;
}

}  // namespace testsupport
