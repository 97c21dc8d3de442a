// pkzip in a tree shared through a group: the host BBS (one user) owns the
// outbound directory and its bags, KARN (another user) packs into them, and
// the host's tosser must still read and remove every bag.  Runs the built
// karncmd as those users, so it needs root; skipped with the reason
// elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "bags.h"
#include "support/hosttree.h"
#include "support/identity.h"

namespace {

using testsupport::Identity;
using testsupport::kHostUser;
using testsupport::kKarnGroup;
using testsupport::kKarnUser;
using testsupport::kSharedGroup;
using testsupport::OwnershipOf;
using testsupport::SetOwnership;
using testsupport::WriteFile;

class SharedGroupTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testsupport::WhyNoUsers(); !why.empty()) GTEST_SKIP() << "skipped: " << why;
    // The tree as the host keeps it: its own user, the shared group,
    // writable by the group, no setgid bit.
    SetOwnership(root.path(), kHostUser, kSharedGroup, 0775);
    for (const char* directory : {"MAILOUT", "KARNWORK"}) {
      std::filesystem::create_directories(root / directory);
      SetOwnership(root / directory, kHostUser, kSharedGroup, 0775);
    }
  }
  // A Karn waiting in \KARNWORK, KARN's as BAG copies it there.
  // Outside the group KARN can write the directories only when others may.
  void OpenDirectoriesTo(const Identity& who) {
    mode_t mode = who.groups.empty() ? 0777 : 0775;
    for (const char* directory : {"MAILOUT", "KARNWORK"}) SetOwnership(root / directory, kHostUser, kSharedGroup, mode);
  }
  void WaitingKarn(const std::string& name) {
    WriteFile(root / ("KARNWORK/" + name), "Echomail routing report " + name + "\r\n");
    SetOwnership(root / ("KARNWORK/" + name), kKarnUser, kKarnGroup, 0664);
  }
  testsupport::RunResult Pack(const std::optional<Identity>& who) {
    std::vector<std::string> args = {"/c", "pkzip", "-m", "\\MAILOUT\\G0003045.120", "\\KARNWORK\\*.*"};
    std::map<std::string, std::string> env = {{"KARN_ROOT", root.path()}, {"KARN_SYNC", "never"}};
    if (!who) return testsupport::RunProgram(testsupport::KarncmdBinary(), args, env, root.path());
    return testsupport::RunProgramAs(*who, testsupport::KarncmdBinary(), args, env, root.path());
  }
  testsupport::TempDir root;
};

// The host's bag G0003045.120, host:shared with the mode of the row, gets
// one more Karn.  Before, the new bag was KARN's user and KARN's own group
// with KARN's umask, a new file the tosser could not always read.
TEST_F(SharedGroupTest, ABagPkzipReplacesKeepsItsGroupAndModeAndItsOwnerWherePermitted) {
  struct Case {
    const char* who;
    std::optional<Identity> identity;  // none: root
    mode_t mode;
    uid_t owner;  // the new bag's
    gid_t group;
  } cases[] = {
      {"KARN in the shared group", testsupport::KarnInSharedGroup(), 0664, kKarnUser, kSharedGroup},
      {"KARN in the shared group, a bag for the group alone", testsupport::KarnInSharedGroup(), 0660, kKarnUser,
       kSharedGroup},
      {"root", std::nullopt, 0640, kHostUser, kSharedGroup},
      // Outside the group KARN cannot give the bag that group: it stays
      // KARN's own, and the mode is kept.
      {"KARN outside the shared group", testsupport::KarnAlone(), 0666, kKarnUser, kKarnGroup},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.who);
    const std::string bag = root / "MAILOUT/G0003045.120";
    WriteFile(bag, bagtest::StoredZip({{"K1500001.E05", "first\r\n"}}));
    SetOwnership(bag, kHostUser, kSharedGroup, test.mode);
    const ino_t before = OwnershipOf(bag).inode;
    OpenDirectoriesTo(test.identity.value_or(testsupport::KarnInSharedGroup()));
    WaitingKarn("K1500002.E05");

    testsupport::RunResult run = Pack(test.identity);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "Updating ZIP: \\MAILOUT\\G0003045.120\n  Adding: K1500002.E05\n");
    testsupport::Ownership now = OwnershipOf(bag);
    EXPECT_NE(now.inode, before) << "a new bag, written whole and renamed";
    EXPECT_EQ(now.user, test.owner);
    EXPECT_EQ(now.group, test.group);
    EXPECT_EQ(now.mode, test.mode);
    std::map<std::string, std::string> members{{"K1500001.E05", "first\r\n"},
                                               {"K1500002.E05", "Echomail routing report K1500002.E05\r\n"}};
    EXPECT_EQ(bagtest::Members(bag), members);
  }
}

// A bag made new takes the group of its directory, as a setgid directory
// would give it, with the mode of the night's umask (0002); outside the
// group it stays KARN's own.
TEST_F(SharedGroupTest, ANewBagTakesTheGroupOfItsDirectory) {
  struct Case {
    const char* who;
    Identity identity;
    gid_t group;
  } cases[] = {
      {"KARN in the shared group", testsupport::KarnInSharedGroup(), kSharedGroup},
      {"KARN outside the shared group", testsupport::KarnAlone(), kKarnGroup},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.who);
    std::filesystem::remove(root / "MAILOUT/G0003045.120");
    OpenDirectoriesTo(test.identity);
    WaitingKarn("K1500003.E05");

    testsupport::RunResult run = Pack(test.identity);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    testsupport::Ownership made = OwnershipOf(root / "MAILOUT/G0003045.120");
    EXPECT_EQ(made.user, kKarnUser);
    EXPECT_EQ(made.group, test.group);
    EXPECT_EQ(made.mode, 0664u);
  }
}

}  // namespace
