#include "common/dos/helddirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "common/dos/directories.h"
#include "common/dos/files.h"
#include "common/dos/paths.h"
#include "common/dos/temporaries.h"
#include "support/drivec.h"

using testsupport::FileExists;
using testsupport::WriteFile;

namespace {

class HeldDirectoryTest : public testsupport::DriveCTest {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    ASSERT_EQ(::mkdir(Host("KARNIN").c_str(), 0777), 0);
    WriteFile(Host("KARNIN/K1.E05"), "one");
  }
  // What HostPath answers with no listing kept: the truth of the disk.
  std::string Plain(const std::string& dosPath, bool& found) {
    dos::ForgetDirectories();
    struct stat seen;
    bool wasSeen;
    return dos::HostPath(dosPath, found, seen, wasSeen);
  }
  void ExpectAsPlain(dos::HeldDirectory& held, const std::string& dosPath) {
    bool heldFound = false, plainFound = false;
    std::string viaHold = dos::HostPathIn(&held, dosPath, heldFound);
    std::string plain = Plain(dosPath, plainFound);
    EXPECT_EQ(viaHold, plain) << dosPath;
    EXPECT_EQ(heldFound, plainFound) << dosPath;
  }
};

// Another program changes the drive between two lookups through the hold:
// every change is seen, and one that the hold cannot follow ends it.
TEST_F(HeldDirectoryTest, SeesWhatAnotherProgramDoes) {
  struct Case {
    const char* what;
    std::function<void(const std::string& r)> change;  // r: drive C:'s host directory
    bool staysHeld;
  } cases[] = {
      {"nothing", [](const std::string&) {}, true},
      {"a case variant made beside a name",
       [](const std::string& r) { WriteFile((r + "/KARNIN/k2.e05"), "lower"); }, true},
      {"a file removed", [](const std::string& r) { ::unlink((r + "/KARNIN/K1.E05").c_str()); }, true},
      {"a file renamed within",
       [](const std::string& r) { std::rename((r + "/KARNIN/K1.E05").c_str(), (r + "/KARNIN/k2.E05").c_str()); },
       true},
      {"the directory's own spelling made beside it",
       [](const std::string& r) {
         ::mkdir((r + "/karnin").c_str(), 0777);
         WriteFile((r + "/karnin/K2.E05"), "other");
       },
       false},
      {"the directory renamed and another put in its place",
       [](const std::string& r) {
         std::rename((r + "/KARNIN").c_str(), (r + "/OLD").c_str());
         ::mkdir((r + "/KARNIN").c_str(), 0777);
       },
       false},
      {"another name of its capitals beside it, which does not change what it resolves to",
       [](const std::string& r) { ::mkdir((r + "/Karnin").c_str(), 0777); }, false},
      {"an unrelated directory made beside it", [](const std::string& r) { ::mkdir((r + "/OTHER").c_str(), 0777); },
       true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    dos::HeldDirectory held;
    dos::HoldDirectory("\\karnin", held);
    ASSERT_TRUE(dos::IsHeld(held));
    ExpectAsPlain(held, "\\karnin\\K1.E05");
    test.change(root.path());
    for (const char* path : {"\\karnin\\K1.E05", "\\karnin\\K2.E05", "\\karnin\\k2.e05", "\\karnin\\NEW.E05"})
      ExpectAsPlain(held, path);
    EXPECT_EQ(dos::IsHeld(held), test.staysHeld);
    // Put the drive back for the next case.
    ReleaseDirectory(held);
    for (const auto& entry : std::filesystem::directory_iterator(root.path())) std::filesystem::remove_all(entry);
    ASSERT_EQ(::mkdir(Host("KARNIN").c_str(), 0777), 0);
    WriteFile(Host("KARNIN/K1.E05"), "one");
  }
}

// The program's own creates and renames through the hold are seen by the
// next lookup, as the plain resolution sees them.
TEST_F(HeldDirectoryTest, FollowsTheProgramsOwnChanges) {
  dos::HeldDirectory held;
  dos::HoldDirectory("\\karnin", held);
  ASSERT_TRUE(dos::IsHeld(held));
  dos::File file;
  std::string temporary = dos::CreateTemporary("\\karnin\\K3.E05", file, &held);
  dos::Close(file);
  EXPECT_EQ(temporary, "\\karnin\\~KRN0000.$$$");
  ExpectAsPlain(held, temporary);
  EXPECT_EQ(dos::CheckReplaceable("\\karnin\\K3.E05", &held), 0);
  dos::RenameFile(temporary, "\\karnin\\K3.E05", &held);
  ExpectAsPlain(held, temporary);
  ExpectAsPlain(held, "\\karnin\\K3.E05");
  EXPECT_TRUE(FileExists(Host("KARNIN/K3.E05")));
  // A read-only file of the name is refused through the hold as without it.
  ::chmod(Host("KARNIN/K3.E05").c_str(), 0444);
  EXPECT_EQ(dos::CheckReplaceable("\\karnin\\K3.E05", &held), dos::CheckReplaceable("\\karnin\\K3.E05"));
  EXPECT_TRUE(dos::IsHeld(held));
}

// Paths elsewhere, and a directory that cannot be held, take the plain way.
TEST_F(HeldDirectoryTest, OtherPathsAndMissingDirectoriesArePlain) {
  ASSERT_EQ(::mkdir(Host("MAILIN").c_str(), 0777), 0);
  WriteFile(Host("MAILIN/g1.001"), "bag");
  dos::HeldDirectory held;
  dos::HoldDirectory("\\karnin", held);
  ExpectAsPlain(held, "\\mailin\\G1.001");
  ExpectAsPlain(held, "\\karnin\\..\\mailin\\G1.001");
  dos::HeldDirectory missing;
  dos::HoldDirectory("\\nothere", missing);
  EXPECT_FALSE(dos::IsHeld(missing));
  ExpectAsPlain(missing, "\\nothere\\K1.E05");
}

}  // namespace
