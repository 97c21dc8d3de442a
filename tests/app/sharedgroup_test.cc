// A night in a tree that the host BBS, the mailer and KARN share through a
// group, KARN running as its own user with the night unit's umask (0002):
// the work directories, the Karns and the bag KARN makes take the group of
// the directory they are made in, so the host's programs read and remove
// them.  Needs root to run as two users and a group; skipped with the
// reason elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/hosttree.h"
#include "support/identity.h"

namespace {

using testsupport::kHostUser;
using testsupport::kKarnUser;
using testsupport::kSharedGroup;
using testsupport::OwnershipOf;

TEST(SharedGroupNight, WhatKarnMakesTakesTheGroupOfItsDirectory) {
  if (std::string why = testsupport::WhyNoUsers(); !why.empty()) GTEST_SKIP() << "skipped: " << why;
  testsupport::TempDir root;
  testsupport::BuildSponsorTree(root.path());
  // Everything the host's, shared with the group, no setgid directory.
  namespace fs = std::filesystem;
  testsupport::SetOwnership(root.path(), kHostUser, kSharedGroup, 0775);
  for (const auto& entry : fs::recursive_directory_iterator(root.path()))
    testsupport::SetOwnership(entry.path(), kHostUser, kSharedGroup, entry.is_directory() ? 0775 : 0664);

  auto night = [&](const char* mode) {
    testsupport::RunResult run =
        testsupport::RunProgramAs(testsupport::KarnInSharedGroup(), testsupport::KarnBinary(), {mode},
                                  testsupport::KarnEnvironment(root.path(), "1992-03-01 02:05:00"), root.path());
    EXPECT_EQ(run.exitCode, 0) << mode << "\n" << run.output;
  };
  auto expectMade = [&](const std::string& path, mode_t mode) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(fs::exists(root / path));
    testsupport::Ownership now = OwnershipOf(root / path);
    EXPECT_EQ(now.user, kKarnUser);
    EXPECT_EQ(now.group, kSharedGroup);
    EXPECT_EQ(now.mode, mode);
  };

  night("GEN");
  expectMade("KARNIN", 0775);
  expectMade("KARNWORK", 0775);
  int karns = 0;
  for (const auto& entry : fs::directory_iterator(root / "KARNOUT")) {
    if (entry.path().filename() == "KARN.CTL") continue;
    expectMade("KARNOUT/" + entry.path().filename().string(), 0664);
    ++karns;
  }
  EXPECT_EQ(karns, 1) << "GEN on the 1st makes the sponsored conference's Karn";
  // The message is appended to the host's files, which stay the host's.
  for (const char* appended : {"ECHO/E05012/MESSAGE.CTL", "ECHO/E05012/ROZURU/00001.MES"}) {
    SCOPED_TRACE(appended);
    EXPECT_EQ(OwnershipOf(root / appended).user, kHostUser);
    EXPECT_EQ(OwnershipOf(root / appended).group, kSharedGroup);
  }

  night("BAG");
  expectMade("MAILOUT/G0001003.012", 0664);  // the bag for 012/003
}

}  // namespace
