// A fixture for tests of single DOS-layer operations: drive C: on a fresh
// temporary directory, the fault hook off.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/dos/directories.h"
#include "common/dos/effects.h"
#include "common/dos/faults.h"
#include "common/dos/paths.h"
#include "support/hosttree.h"

namespace testsupport {

class DriveCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KARN_ROOT", root.path().c_str(), 1);
    dos::ResetDrives();
    dos::FailOperation(0, 0);
  }
  void TearDown() override {
    dos::FailOperation(0, 0);
    dos::SetEffectObserver({});
    dos::ResetDrives();
  }
  // The host path of `relative` ("/" separated) below drive C:.
  std::string Host(const std::string& relative) const { return root / relative; }

  TempDir root;
};

// The descriptors this process holds open, the kept listings of directories
// dropped first (they hold descriptors of their own): what a failure that
// leaves a file open makes grow.
inline std::size_t OpenDescriptors() {
  dos::ForgetDirectories();
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace testsupport
