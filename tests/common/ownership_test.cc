// Owner, group and mode of what the DOS layer makes, in a tree that several
// users share through a group: a new entry takes its directory's group, a
// replacing file the attributes of the file it replaces.  As root, which may
// give any group and any owner; skipped elsewhere.
#include "common/dos/ownership.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/dos/files.h"
#include "common/dos/sync.h"
#include "common/dos/temporaries.h"
#include "support/drivec.h"
#include "support/identity.h"

using testsupport::kHostUser;
using testsupport::kKarnGroup;
using testsupport::kSharedGroup;
using testsupport::OwnershipOf;
using testsupport::SetOwnership;
using testsupport::WriteFile;

namespace {

class OwnershipTest : public testsupport::DriveCTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give directories another group than the process's";
    DriveCTest::SetUp();
    // The host's directory: its owner and the shared group, not setgid.
    std::filesystem::create_directories(Host("OUT"));
    SetOwnership(Host("OUT"), kHostUser, kSharedGroup, 0775);
  }
};

// Every way the layer makes an entry.  Before, each kept the process's
// group (root's 0 here), which the host's users could not read through.
TEST_F(OwnershipTest, EveryNewFileAndDirectoryTakesTheGroupOfItsDirectory) {
  struct Way {
    const char* name;
    std::function<std::string()> make;  // returns the host path made
  } ways[] = {
      {"a file created by name",
       [&] {
         dos::File file;
         dos::Open("\\OUT\\NEW.TXT", dos::OpenMode::kCreate, file);
         dos::Close(file);
         return Host("OUT/NEW.TXT");
       }},
      {"a named temporary",
       [&] {
         dos::AllowUnnamedTemporaries(false);
         dos::File file;
         std::string temporary = dos::CreateTemporary("\\OUT\\K1.E05", file);
         dos::AllowUnnamedTemporaries(true);
         dos::Publish(file, temporary, "\\OUT\\K1.E05");
         return Host("OUT/K1.E05");
       }},
      {"an unnamed temporary",
       [&] {
         dos::File file;
         std::string temporary = dos::CreateTemporary("\\OUT\\K2.E05", file, nullptr, true);
         dos::Publish(file, temporary, "\\OUT\\K2.E05");
         return Host("OUT/K2.E05");
       }},
      {"a directory",
       [&] {
         dos::MakeDirectory("\\OUT\\WORK");
         return Host("OUT/WORK");
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    std::string made = way.make();
    EXPECT_EQ(OwnershipOf(made).group, kSharedGroup);
    EXPECT_EQ(OwnershipOf(made).user, 0u) << "made by root, and root's";
  }
}

// A file the host owns that is truncated and written again is no new
// file: it keeps its group; a setgid directory's group is left to the
// kernel, which gives it (and the setgid bit to a new directory).
TEST_F(OwnershipTest, AnOldFileKeepsItsGroupAndASetgidDirectoryIsLeftToTheKernel) {
  WriteFile(Host("OUT/OLD.TXT"), "old");
  SetOwnership(Host("OUT/OLD.TXT"), kHostUser, kKarnGroup, 0664);
  dos::File file;
  dos::Open("\\OUT\\OLD.TXT", dos::OpenMode::kCreate, file);
  dos::Close(file);
  EXPECT_EQ(OwnershipOf(Host("OUT/OLD.TXT")).group, kKarnGroup);

  SetOwnership(Host("OUT"), kHostUser, kSharedGroup, 02775);
  dos::MakeDirectory("\\OUT\\SUB");
  EXPECT_EQ(OwnershipOf(Host("OUT/SUB")).group, kSharedGroup);
  EXPECT_EQ(OwnershipOf(Host("OUT/SUB")).mode & 02000, 02000u);
}

// The bits of the replaced file's mode and its owner and group pass to the
// file written to replace it; with nothing at the name, the new file keeps
// what it was made with.
TEST_F(OwnershipTest, AReplacingFileTakesTheOwnerGroupAndModeOfTheFileItReplaces) {
  struct Case {
    mode_t mode;
  } cases[] = {{0640}, {0664}, {0604}, {0660}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.mode);
    WriteFile(Host("OUT/BAG"), "old bag");
    SetOwnership(Host("OUT/BAG"), kHostUser, kSharedGroup, test.mode);
    dos::File file;
    std::string temporary = dos::CreateTemporary("\\OUT\\BAG", file, nullptr, true);
    dos::KeepAttributesOf(file, "\\OUT\\BAG");
    dos::Publish(file, temporary, "\\OUT\\BAG");
    testsupport::Ownership now = OwnershipOf(Host("OUT/BAG"));
    EXPECT_EQ(now.user, kHostUser);
    EXPECT_EQ(now.group, kSharedGroup);
    EXPECT_EQ(now.mode, test.mode);
  }

  const mode_t mask = ::umask(0022);
  ::umask(mask);
  dos::File file;
  std::string temporary = dos::CreateTemporary("\\OUT\\FRESH", file, nullptr, true);
  dos::KeepAttributesOf(file, "\\OUT\\FRESH");
  dos::Publish(file, temporary, "\\OUT\\FRESH");
  EXPECT_EQ(OwnershipOf(Host("OUT/FRESH")).mode, 0666 & ~mask);
  EXPECT_EQ(OwnershipOf(Host("OUT/FRESH")).user, 0u);
}

}  // namespace
