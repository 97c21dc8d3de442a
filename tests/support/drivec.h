// A fixture for tests of single DOS-layer operations: drive C: on a fresh
// temporary directory, the fault hook off.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/dos.h"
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

}  // namespace testsupport
