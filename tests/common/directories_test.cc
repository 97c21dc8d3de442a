// The kept listings of directories: what other programs change is seen by
// the next lookup, what cannot be read is a failure, and a held directory
// is worked in through its descriptor.
#include "common/dos/directories.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/paths.h"
#include "common/dos/search.h"
#include "common/dos/temporaries.h"
#include "common/failure.h"
#include "common/text.h"
#include "support/drivec.h"

using testsupport::FileExists;
using testsupport::WriteFile;

namespace {

// Every name of host directory `dir` whose capitals are `capitals`, in name
// order, read from the disk itself.
std::vector<std::string> OnDisk(const std::string& dir, const std::string& capitals) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (common::UpperCase(name) == capitals) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A change another program makes to a listed directory between two lookups.
struct OutsideChange {
  const char* what;
  std::function<void(const std::string& dir)> change;
};

const OutsideChange kOutsideChanges[] = {
    {"a file made", [](const std::string& d) { WriteFile(d + "/K2.E05", "new"); }},
    {"a file renamed", [](const std::string& d) { std::rename((d + "/K1.E05").c_str(), (d + "/K2.E05").c_str()); }},
    {"a file erased", [](const std::string& d) { ::unlink((d + "/K1.E05").c_str()); }},
    {"a case variant made", [](const std::string& d) { WriteFile(d + "/k1.e05", "variant"); }},
    {"a file renamed to its case variant",
     [](const std::string& d) { std::rename((d + "/K1.E05").c_str(), (d + "/k1.E05").c_str()); }},
    {"the directory replaced by another",
     [](const std::string& d) {
       std::filesystem::rename(d, d + ".old");
       ::mkdir(d.c_str(), 0777);
       WriteFile(d + "/k2.e05", "in the new one");
     }},
};

// Lists `dir` (so that its listing is kept), as the first lookup does.
void ListNow(const std::string& dir) {
  std::optional<std::vector<std::string>> names = dos::EntriesNamed(dir, "K1.E05");
  ASSERT_TRUE(names.has_value());
  ASSERT_EQ(*names, OnDisk(dir, "K1.E05"));
}

// Every lookup of the listing answers as the disk does.
void ExpectAsOnDisk(const std::string& dir) {
  for (const char* capitals : {"K1.E05", "K2.E05"}) {
    std::optional<std::vector<std::string>> names = dos::EntriesNamed(dir, capitals);
    ASSERT_TRUE(names.has_value()) << capitals;
    EXPECT_EQ(*names, OnDisk(dir, capitals)) << capitals;
  }
  for (const char* name : {"k1.e05", "K2.E05", "k2.e05"}) {
    std::vector<std::string> variants = OnDisk(dir, common::UpperCase(name));
    std::optional<std::string> expected;
    if (!variants.empty())
      expected = std::binary_search(variants.begin(), variants.end(), std::string(name)) ? name : variants.front();
    EXPECT_EQ(dos::FindEntry(dir, name), expected) << name;
  }
}

// The table runs on a directory below `base`: each change within the tick
// of the listing (no wait), and each after the clock has moved a whole
// second past it (one wait for all of them).
void RunOutsideChanges(const std::string& base) {
  for (bool acrossSeconds : {false, true}) {
    dos::ForgetDirectories();
    std::vector<std::string> dirs;
    for (std::size_t i = 0; i < std::size(kOutsideChanges); ++i) {
      std::string dir = base + "/case" + std::to_string(i) + (acrossSeconds ? "late" : "soon");
      ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
      WriteFile(dir + "/K1.E05", "one");
      dirs.push_back(dir);
    }
    if (acrossSeconds) {
      // Listed once the directory's last change is old, so that the listing
      // is trusted; then changed a second later.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      for (const std::string& dir : dirs) ListNow(dir);
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    } else {
      for (const std::string& dir : dirs) ListNow(dir);
    }
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      SCOPED_TRACE(std::string(kOutsideChanges[i].what) + (acrossSeconds ? ", a second later" : ", at once"));
      kOutsideChanges[i].change(dirs[i]);
      ExpectAsOnDisk(dirs[i]);
    }
  }
}

class DirectoriesTest : public testsupport::DriveCTest {};

TEST_F(DirectoriesTest, OutsideChangesAreSeenByTheNextLookup) {
  SCOPED_TRACE("the default file system");
  RunOutsideChanges(root.path());
}

TEST_F(DirectoriesTest, OutsideChangesAreSeenByTheNextLookupOnTmpfs) {
  std::string pattern = "/dev/shm/karntest.XXXXXX";
  if (!::mkdtemp(pattern.data())) GTEST_SKIP() << "no /dev/shm here";
  RunOutsideChanges(pattern);
  std::filesystem::remove_all(pattern);
}

// The program's own changes are in the listing at once, and another
// program's change in the same tick as one of them is seen once the tick
// has passed.
TEST_F(DirectoriesTest, OwnChangesAreFollowedAndAnotherProgramsBesideThemSeenAfterTheTick) {
  const std::string dir = Host("KARNIN");
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  WriteFile(dir + "/K1.E05", "one");
  ListNow(dir);
  dos::File file;
  dos::Open("\\karnin\\K2.E05", dos::OpenMode::kCreate, file);
  dos::Close(file);
  WriteFile(dir + "/k2.e05", "another program's, in the same tick");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ExpectAsOnDisk(dir);
  dos::EraseFile("\\karnin\\K1.E05");
  ExpectAsOnDisk(dir);
}

// Descriptors run out (EMFILE) while a name is looked up that is spelt
// otherwise on the disk: the lookup fails with DOS's "too many open files"
// (4) at the operation, never taken for the file's absence.
TEST_F(DirectoriesTest, ADirectoryThatCannotBeReadIsAFailureNotAbsence) {
  ASSERT_EQ(::mkdir(Host("MAILIN").c_str(), 0777), 0);
  WriteFile(Host("MAILIN/g0abcdef.001"), "a bag");
  const struct {
    const char* what;
    std::function<void()> lookup;
    std::string where;
  } cases[] = {
      {"an open",
       [] {
         dos::File file;
         dos::TryOpen("\\mailin\\G0ABCDEF.001", dos::OpenMode::kRead, file);
       },
       "open \\mailin\\G0ABCDEF.001"},
      {"a search without a wildcard", [] { dos::SearchDirectory("\\mailin\\G0ABCDEF.001", dos::kArchive); },
       "search \\mailin\\G0ABCDEF.001"},
      {"a search with one", [] { dos::SearchDirectory("\\mailin\\G0*.*", dos::kArchive); }, "search \\mailin\\G0*.*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dos::ForgetDirectories();
    // A small limit makes the table quick to fill.
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    struct rlimit small = limit;
    small.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    int number = 0;
    std::string where;
    try {
      c.lookup();
    } catch (const common::RunError& failure) {
      number = failure.number;
      where = failure.where;
    }
    for (int fd : held) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(where, c.where);
  }
  // With descriptors to spare, the bag is found under its own spelling.
  dos::File file;
  EXPECT_EQ(dos::TryOpen("\\mailin\\G0ABCDEF.001", dos::OpenMode::kRead, file), 0);
  EXPECT_EQ(file.hostPath, Host("MAILIN/g0abcdef.001"));
  dos::Close(file);
}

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
  // Writes a file named `name` through the hold, as pkunzip writes a member.
  void WriteThrough(dos::HeldDirectory& held, const std::string& name) {
    dos::File file;
    std::string temporary = dos::CreateTemporary("\\karnin\\" + name, file, &held);
    dos::Write(file, "new", 3);
    dos::Close(file);
    dos::RenameFile(temporary, "\\karnin\\" + name, &held);
  }
};

// Another program changes the drive between two lookups through the hold:
// a change in the directory is seen; a change of the way to it leaves the
// hold where it began.
TEST_F(HeldDirectoryTest, SeesWhatAnotherProgramDoesInTheDirectory) {
  struct Case {
    const char* what;
    std::function<void(const std::string& r)> change;  // r: drive C:'s host directory
  } cases[] = {
      {"nothing", [](const std::string&) {}},
      {"a case variant made beside a name", [](const std::string& r) { WriteFile((r + "/KARNIN/k2.e05"), "lower"); }},
      {"a file removed", [](const std::string& r) { ::unlink((r + "/KARNIN/K1.E05").c_str()); }},
      {"a file renamed within",
       [](const std::string& r) { std::rename((r + "/KARNIN/K1.E05").c_str(), (r + "/KARNIN/k2.E05").c_str()); }},
      {"an unrelated directory made beside it", [](const std::string& r) { ::mkdir((r + "/OTHER").c_str(), 0777); }},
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
    EXPECT_TRUE(dos::IsHeld(held));
    // Put the drive back for the next case.
    ReleaseDirectory(held);
    for (const auto& entry : std::filesystem::directory_iterator(root.path())) std::filesystem::remove_all(entry);
    ASSERT_EQ(::mkdir(Host("KARNIN").c_str(), 0777), 0);
    WriteFile(Host("KARNIN/K1.E05"), "one");
  }
}

TEST_F(HeldDirectoryTest, FilesGoWhereTheHoldBeganWhenTheWayChanges) {
  const struct {
    const char* what;
    std::function<void(const std::string& r)> change;
    const char* heldNow;  // where the held directory is now, below r
  } cases[] = {
      {"the directory renamed and another put in its place",
       [](const std::string& r) {
         std::rename((r + "/KARNIN").c_str(), (r + "/OLD").c_str());
         ::mkdir((r + "/KARNIN").c_str(), 0777);
       },
       "OLD"},
      {"the directory's own spelling made beside it",
       [](const std::string& r) { ::mkdir((r + "/karnin").c_str(), 0777); }, "KARNIN"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    dos::HeldDirectory held;
    dos::HoldDirectory("\\karnin", held);
    ASSERT_TRUE(dos::IsHeld(held));
    test.change(root.path());
    WriteThrough(held, "K3.E05");
    EXPECT_EQ(testsupport::ReadFile(root / (std::string(test.heldNow) + "/K3.E05")), "new");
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
  EXPECT_TRUE(temporary.starts_with("\\karnin\\") && dos::IsTemporaryName(dos::NamePart(temporary))) << temporary;
  ExpectAsPlain(held, temporary);
  EXPECT_EQ(dos::CheckReplaceable("\\karnin\\K3.E05", &held), 0);
  dos::RenameFile(temporary, "\\karnin\\K3.E05", &held);
  ExpectAsPlain(held, temporary);
  ExpectAsPlain(held, "\\karnin\\K3.E05");
  EXPECT_TRUE(FileExists(Host("KARNIN/K3.E05")));
  // A read-only file of the name is refused through the hold as without it.
  ::chmod(Host("KARNIN/K3.E05").c_str(), 0444);
  EXPECT_EQ(dos::CheckReplaceable("\\karnin\\K3.E05", &held), dos::CheckReplaceable("\\karnin\\K3.E05"));
  EXPECT_EQ(dos::CheckReplaceable("\\karnin\\K3.E05", &held), dos::kAccessDenied);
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
