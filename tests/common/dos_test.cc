#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/dos/environment.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/files.h"
#include "common/dos/paths.h"
#include "common/dos/pattern.h"
#include "common/dos/programs.h"
#include "common/dos/search.h"
#include "common/failure.h"
#include "support/capture.h"
#include "support/hosttree.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Drive C: and D: on two temporary directories.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c = dir / "c";
    d = dir / "d";
    WriteFile(c + "/Mail/Out/file.TXT", "x");
    WriteFile(d + "/x", "");
    ::setenv("KARN_ROOT", c.c_str(), 1);
    ::setenv("KARN_DRIVE_D", d.c_str(), 1);
    ::unsetenv("KARN_DRIVE_E");
    dos::ResetDrives();
    dos::FailOperation(0, 0);
  }
  void TearDown() override {
    ::unsetenv("KARN_DRIVE_D");
    dos::ResetDrives();
    dos::FailOperation(0, 0);
  }

  TempDir dir;
  std::string c, d;
};

TEST_F(DosTest, ResolvesDosPathsToHostPaths) {
  struct Case {
    std::string dosPath, host;
  } cases[] = {
      {"\\MAIL\\OUT\\FILE.TXT", "/Mail/Out/file.TXT"},     // case-blind components
      {"C:/mail//out\\\\file.txt", "/Mail/Out/file.TXT"},  // both separators, repeated ones
      {"c:\\mail\\out\\", "/Mail/Out"},
      {"\\", ""},
      {"\\..\\..\\MAIL", "/Mail"},                         // ".." held at the root
      {"\\MAIL\\..\\..\\..\\etc\\passwd", "/ETC/PASSWD"},  // never outside the drive
      {"\\new\\name.txt", "/NEW/NAME.TXT"},                // names to be created in capitals
      {"\\mail\\.\\OUT\\new.txt", "/Mail/Out/NEW.TXT"},
      {"E:\\Mail", "/Mail"},  // an unmapped drive shares C:'s root
  };
  for (const auto& test : cases) EXPECT_EQ(dos::HostPath(test.dosPath), c + test.host) << test.dosPath;
  EXPECT_EQ(dos::HostPath("D:\\X"), d + "/x");
  EXPECT_EQ(dos::HostPath("d:\\..\\x"), d + "/x");
}

TEST_F(DosTest, RelativePathsStartAtTheCurrentDirectory) {
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir((c + "/Mail").c_str()), 0);
  std::string inside = dos::HostPath("out\\file.txt");
  std::string climbed = dos::HostPath("..\\..\\..\\Mail");
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(inside, c + "/Mail/Out/file.TXT");
  EXPECT_EQ(climbed, c + "/Mail");
}

TEST_F(DosTest, ARelativeDriveSettingCountsFromTheWorkingDirectory) {
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::vector<std::string> seen;
  for (const char* setting : {"c", "./c", "./c/"}) {
    ::setenv("KARN_ROOT", setting, 1);
    dos::ResetDrives();
    seen.push_back(dos::HostPath("\\mail"));
  }
  ::setenv("KARN_ROOT", ".", 1);
  dos::ResetDrives();
  seen.push_back(dos::HostPath("\\c"));
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{c + "/Mail", c + "/Mail", c + "/Mail", c}));
}

TEST_F(DosTest, PrefersTheExactNameAmongCaseVariants) {
  WriteFile(c + "/abc", "1");
  WriteFile(c + "/ABC", "2");
  EXPECT_EQ(dos::HostPath("\\abc"), c + "/abc");
  EXPECT_EQ(dos::HostPath("\\ABC"), c + "/ABC");
  EXPECT_EQ(dos::HostPath("\\Abc"), c + "/ABC");  // the first in name order
}

TEST_F(DosTest, SeesANameThatAnotherProgramMadeBetweenTwoLookups) {
  WriteFile(c + "/Cache/first.txt", "");
  EXPECT_EQ(dos::HostPath("\\cache\\Second.Txt"), c + "/Cache/SECOND.TXT");      // lists the directory
  EXPECT_EQ(dos::HostPath("\\cache\\First.Txt"), c + "/Cache/first.txt");        // from the listing
  int fd = ::open((c + "/Cache/second.txt").c_str(), O_CREAT | O_WRONLY, 0666);  // another program
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(dos::HostPath("\\cache\\Second.Txt"), c + "/Cache/second.txt");
  ASSERT_EQ(::unlink((c + "/Cache/first.txt").c_str()), 0);
  ASSERT_EQ(::rename((c + "/Cache/second.txt").c_str(), (c + "/Cache/Third.txt").c_str()), 0);
  EXPECT_EQ(dos::HostPath("\\cache\\First.Txt"), c + "/Cache/FIRST.TXT");
  EXPECT_EQ(dos::HostPath("\\cache\\third.txt"), c + "/Cache/Third.txt");
}

// The names a search found, in its order.
std::vector<std::string> EntryNames(const dos::SearchResult& result) {
  std::vector<std::string> out;
  for (const auto& entry : result.entries) out.push_back(entry.name);
  return out;
}

TEST_F(DosTest, SearchSeesAFileThatAnotherProgramMadeBetweenTwoSearches) {
  WriteFile(c + "/Cache/k1.e05", "");
  auto names = [] { return EntryNames(dos::SearchDirectory("\\CACHE\\K*.E*", dos::kArchive)); };
  EXPECT_EQ(names(), std::vector<std::string>{"k1.e05"});
  WriteFile(c + "/Cache/K2.E05", "");
  EXPECT_EQ(names(), (std::vector<std::string>{"k1.e05", "K2.E05"}));
}

// A pattern without wildcards is answered from the kept names of the
// directory: it must still find every case variant in name order, the
// name without a dot for the pattern ending in one, and what another
// program made or removed between two searches, also after own changes.
TEST_F(DosTest, SearchWithoutWildcardsSeesWhatTheDirectoryHolds) {
  WriteFile(c + "/Exact/Karn.e01", "");
  WriteFile(c + "/Exact/KARN.E01", "");
  WriteFile(c + "/Exact/other.e01", "");
  WriteFile(c + "/Exact/bare", "");
  WriteFile(c + "/Exact/.karn.e01", "");
  auto names = [](const std::string& path) {
    dos::SearchResult result = dos::SearchDirectory(path, dos::kArchive);
    std::vector<std::string> out = EntryNames(result);
    if (result.code != 0) out.push_back("code " + std::to_string(result.code));
    return out;
  };
  EXPECT_EQ(names("\\exact\\karn.e01"), (std::vector<std::string>{"KARN.E01", "Karn.e01"}));
  EXPECT_EQ(names("\\EXACT\\BARE."), std::vector<std::string>{"bare"});
  EXPECT_EQ(names("\\EXACT\\BARE.X"), std::vector<std::string>{"code 18"});
  EXPECT_EQ(names("\\NOWHERE\\BARE"), std::vector<std::string>{"code 3"});
  WriteFile(c + "/Exact/new.e01", "");  // another program
  EXPECT_EQ(names("\\EXACT\\NEW.E01"), std::vector<std::string>{"new.e01"});
  ASSERT_EQ(::unlink((c + "/Exact/Karn.e01").c_str()), 0);
  EXPECT_EQ(names("\\EXACT\\KARN.E01"), std::vector<std::string>{"KARN.E01"});
  dos::RenameFile("\\EXACT\\OTHER.E01", "\\EXACT\\MOVED.E01");  // own change
  EXPECT_EQ(names("\\EXACT\\MOVED.E01"), std::vector<std::string>{"MOVED.E01"});
  EXPECT_EQ(names("\\EXACT\\OTHER.E01"), std::vector<std::string>{"code 18"});
  WriteFile(c + "/Exact/Other.E01", "");  // another program, after the own change
  EXPECT_EQ(names("\\EXACT\\OTHER.E01"), std::vector<std::string>{"Other.E01"});
}

TEST_F(DosTest, OwnChangesKeepTheListingTrue) {
  WriteFile(c + "/Cache/old.txt", "");
  WriteFile(c + "/Cache/Gone.txt", "");
  EXPECT_EQ(dos::HostPath("\\CACHE\\new.txt"), c + "/Cache/NEW.TXT");  // lists the directory
  dos::File file;
  dos::Open("\\cache\\new.txt", dos::OpenMode::kCreate, file);
  dos::Close(file);
  dos::RenameFile("\\cache\\OLD.TXT", "\\cache\\moved.txt");
  dos::EraseFile("\\cache\\gone.TXT");
  dos::MakeDirectory("\\cache\\sub");
  EXPECT_EQ(testsupport::ListDirectory(c + "/Cache"), (std::vector<std::string>{"MOVED.TXT", "NEW.TXT", "SUB"}));
  // Found again in small letters; the old spellings are gone from the kept
  // names, so a lookup gives the capitals a creation would use.
  EXPECT_EQ(dos::HostPath("\\cache\\new.txt"), c + "/Cache/NEW.TXT");
  EXPECT_EQ(dos::HostPath("\\cache\\Moved.txt\\"), c + "/Cache/MOVED.TXT");
  EXPECT_EQ(dos::HostPath("\\cache\\sub\\x"), c + "/Cache/SUB/X");
  EXPECT_EQ(dos::HostPath("\\cache\\Old.txt"), c + "/Cache/OLD.TXT");
  EXPECT_EQ(dos::HostPath("\\cache\\gone.txt"), c + "/Cache/GONE.TXT");
  // Of two case variants, erasing the first leaves the other to be found.
  WriteFile(c + "/Cache/Twin.txt", "");
  WriteFile(c + "/Cache/twin.txt", "");
  EXPECT_EQ(dos::HostPath("\\cache\\tWIN.TXT"), c + "/Cache/Twin.txt");
  dos::EraseFile("\\cache\\Twin.txt");
  EXPECT_EQ(dos::HostPath("\\cache\\tWIN.TXT"), c + "/Cache/twin.txt");
}

TEST(DosPattern, MatchesNameAndExtensionSeparately) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"K1500012.E05", "K*.E*", true},
      {"k1500012.e05", "K*.E*", true},
      {"K 999012.E05", "K*.E*", true},
      {"KARN.CTL", "K*.E*", false},
      {"KARNOUT", "K*.E*", false},
      {"K1500012.E05", "K????012.E05", true},
      {"K1500013.E05", "K????012.E05", false},
      {"G0001045.120", "G0???045.120", true},
      {"g0003045.120", "G0???045.120", true},
      {"G001045.120", "G0???045.120", false},
      {"G0001045.121", "G0???045.120", false},
      {"README", "*.*", true},
      {"FILE.TXT", "*.*", true},
      {"AB", "AB??", true},  // "?" at a part's end matches nothing
      {"A", "A?C", false},
      {"ARCHIVE.TAR.GZ", "*.GZ", true},  // the extension follows the last dot
      {"KARNOUT", "KARNOUT", true},
      {"KARNOUT.X", "KARNOUT", false},
  };
  for (const auto& test : cases)
    EXPECT_EQ(dos::MatchesPattern(test.name, test.pattern), test.matches) << test.name << " ~ " << test.pattern;
}

TEST_F(DosTest, SearchesInNameOrderWithAttributes) {
  WriteFile(c + "/S/b.e01", "");
  WriteFile(c + "/S/A.E02", "");
  WriteFile(c + "/S/.hidden.e03", "");
  WriteFile(c + "/S/KARN.CTL", "");
  WriteFile(c + "/S/Kdir.e04/inner", "");
  testsupport::MakeReadOnly(c + "/S/b.e01");
  dos::SearchResult files = dos::SearchDirectory("\\s\\*.E*", dos::kArchive);
  EXPECT_EQ(files.code, 0);
  EXPECT_EQ(EntryNames(files), (std::vector<std::string>{"A.E02", "b.e01"}));
  dos::SearchResult withDirs = dos::SearchDirectory("\\S\\*.E*", dos::kDirectory);
  EXPECT_EQ(EntryNames(withDirs), (std::vector<std::string>{"A.E02", "b.e01", "Kdir.e04"}));
  EXPECT_TRUE(withDirs.entries[2].isDirectory);
  EXPECT_EQ(dos::SearchDirectory("\\S\\*.XYZ", dos::kArchive).code, dos::kNoMoreFiles);
  EXPECT_EQ(dos::SearchDirectory("\\NOWHERE\\*.*", dos::kArchive).code, dos::kPathNotFound);
  // A directory is found by name with the directory attribute only.
  EXPECT_EQ(dos::SearchDirectory("\\mail", dos::kDirectory).code, 0);
  EXPECT_EQ(dos::SearchDirectory("\\mail", dos::kArchive).code, dos::kNoMoreFiles);
}

TEST_F(DosTest, GivesPackedLocalDates) {
  ::setenv("TZ", "UTC", 1);
  tzset();
  WriteFile(c + "/new.txt", "");
  testsupport::SetFileDate(c + "/new.txt", 1992, 3, 7, 9);
  WriteFile(c + "/old.txt", "");
  testsupport::SetFileDate(c + "/old.txt", 1975, 6, 1);
  dos::SearchResult result = dos::SearchDirectory("\\*.txt", dos::kArchive);
  ASSERT_EQ(result.entries.size(), 2u);
  // 1992-03-07 09:00:00: date (12 << 9 | 3 << 5 | 7), time (9 << 11).
  EXPECT_EQ(result.entries[0].name, "new.txt");
  EXPECT_EQ(result.entries[0].packedTime, (6247u << 16) | 18432u);
  dos::FileTime old = dos::UnpackFileTime(result.entries[1].packedTime);
  EXPECT_EQ(old.year, 1980);  // before 1980 a DOS date cannot go
  EXPECT_EQ(old.month, 1);
  EXPECT_EQ(old.day, 1);
  dos::FileTime t = dos::UnpackFileTime(dos::PackFileTime({2107, 12, 31, 23, 59, 58}));
  EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
            std::vector<int>({2107, 12, 31, 23, 59, 58}));
}

TEST_F(DosTest, ReportsDosErrorNumbers) {
  WriteFile(c + "/ro.txt", "x");
  testsupport::MakeReadOnly(c + "/ro.txt");
  dos::File file;
  EXPECT_EQ(dos::TryOpen("\\missing.txt", dos::OpenMode::kRead, file), dos::kFileNotFound);
  EXPECT_EQ(dos::TryOpen("\\nodir\\missing.txt", dos::OpenMode::kRead, file), dos::kPathNotFound);
  EXPECT_EQ(dos::TryOpen("\\nodir\\new.txt", dos::OpenMode::kCreate, file), dos::kPathNotFound);
  // Read-only is the missing write bit, for root as for anyone.
  EXPECT_EQ(dos::TryOpen("\\ro.txt", dos::OpenMode::kReadWrite, file), dos::kAccessDenied);
  EXPECT_EQ(dos::TryOpen("\\ro.txt", dos::OpenMode::kCreate, file), dos::kAccessDenied);
  EXPECT_EQ(dos::TryEraseFile("\\ro.txt"), dos::kAccessDenied);
  EXPECT_EQ(dos::TryOpen("\\mail", dos::OpenMode::kRead, file), dos::kAccessDenied);
  EXPECT_EQ(dos::TryEraseFile("\\missing.txt"), dos::kFileNotFound);
  EXPECT_EQ(dos::TryEraseFile("\\MISSING.TXT"), dos::kFileNotFound);  // seen missing as spelt
  EXPECT_EQ(dos::TryEraseFile("\\nodir\\MISSING.TXT"), dos::kPathNotFound);
  // A directory, by its own spelling or another, and a link to a read-only
  // file are not erased; a link to a writable one is, the link itself.
  ASSERT_EQ(::symlink((c + "/ro.txt").c_str(), (c + "/ROLINK").c_str()), 0);
  WriteFile(c + "/rw.txt", "x");
  ASSERT_EQ(::symlink((c + "/rw.txt").c_str(), (c + "/RWLINK").c_str()), 0);
  EXPECT_EQ(dos::TryEraseFile("\\Mail"), dos::kAccessDenied);
  EXPECT_EQ(dos::TryEraseFile("\\MAIL"), dos::kAccessDenied);
  EXPECT_EQ(dos::TryEraseFile("\\ROLINK"), dos::kAccessDenied);
  EXPECT_EQ(dos::TryEraseFile("\\RWLINK"), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(c + "/RWLINK"));
  EXPECT_TRUE(testsupport::FileExists(c + "/rw.txt"));
  ASSERT_EQ(dos::TryOpen("\\ro.txt", dos::OpenMode::kRead, file), 0);
  dos::Close(file);
  EXPECT_EQ(testsupport::Capture([] { dos::MakeDirectory("\\mail"); }).runError, dos::kAccessDenied);
  EXPECT_EQ(testsupport::Capture([] { dos::MakeDirectory("\\no\\dir"); }).runError, dos::kPathNotFound);
  EXPECT_EQ(testsupport::Capture([] { dos::EraseFile("\\ro.txt"); }).runError, dos::kAccessDenied);
  EXPECT_TRUE(testsupport::FileExists(c + "/ro.txt"));
}

// A path whose directory part names a file is a path not found (3), as DOS
// says of any directory on the way that is not there; never a file not
// found (2), whatever is asked of it and however it is spelt.
TEST_F(DosTest, APathThroughAFileIsPathNotFound) {
  WriteFile(c + "/BOX/NOTES.TXT", "x");
  for (const char* through :
       {"\\BOX\\NOTES.TXT\\K1.E05", "\\box\\notes.txt\\k1.e05", "\\Box\\Notes.Txt\\Sub\\K1.E05"}) {
    SCOPED_TRACE(through);
    for (bool kept : {false, true}) {
      dos::ResetDrives();
      // Three lookups of names in small letters have the directory listed.
      if (kept)
        for (const char* other : {"\\box\\a.b", "\\box\\c.d", "\\box\\e.f"}) dos::HostPath(other);
      dos::File file;
      for (dos::OpenMode mode :
           {dos::OpenMode::kRead, dos::OpenMode::kReadWrite, dos::OpenMode::kAppend, dos::OpenMode::kCreate})
        EXPECT_EQ(dos::TryOpen(through, mode, file), dos::kPathNotFound) << static_cast<int>(mode) << kept;
      EXPECT_EQ(dos::TryEraseFile(through), dos::kPathNotFound) << kept;
      const std::string path = through;
      EXPECT_EQ(dos::SearchDirectory(path.substr(0, path.rfind('\\')) + "\\*.*", dos::kArchive).code,
                dos::kPathNotFound)
          << kept;
      EXPECT_EQ(testsupport::Capture([&] { dos::MakeDirectory(path); }).runError, dos::kPathNotFound) << kept;
      EXPECT_EQ(testsupport::Capture([&] { dos::RenameFile("\\BOX\\NOTES.TXT", path); }).runError, dos::kPathNotFound)
          << kept;
    }
  }
  // A rename into a directory that is not there is refused as a path not
  // found too, though the file renamed stands where it was named.
  dos::ResetDrives();
  EXPECT_EQ(testsupport::Capture([] { dos::RenameFile("\\BOX\\NOTES.TXT", "\\NODIR\\K1.E05"); }).runError,
            dos::kPathNotFound);
  EXPECT_EQ(testsupport::Capture([] { dos::RenameFile("\\BOX\\GONE.TXT", "\\BOX\\K1.E05"); }).runError,
            dos::kFileNotFound);
  EXPECT_EQ(testsupport::ReadFile(c + "/BOX/NOTES.TXT"), "x");
}

TEST_F(DosTest, FailureLineNamesTheOperationAndThePath) {
  try {
    dos::File file;
    dos::Open("\\MAILOUT\\GCONSOL.CTL", dos::OpenMode::kReadWrite, file);
    FAIL() << "opened a missing file";
  } catch (const common::RunError& error) {
    EXPECT_EQ(common::RunErrorLine(error), "Runtime error 003 at open \\MAILOUT\\GCONSOL.CTL.");
  }
}

TEST_F(DosTest, InjectedFailureHitsTheNthOperation) {
  dos::FailOperation(2, 29);
  dos::File file;
  EXPECT_EQ(dos::TryOpen("\\Mail\\Out\\file.TXT", dos::OpenMode::kRead, file), 0);
  char byte;
  try {
    dos::Read(file, &byte, 1);
    FAIL() << "the second operation did not fail";
  } catch (const common::RunError& error) {
    EXPECT_EQ(error.number, 29);
    EXPECT_EQ(error.where, "read \\Mail\\Out\\file.TXT");
  }
  EXPECT_EQ(dos::Read(file, &byte, 1), 1u);  // only the one operation fails
  dos::Close(file);
}

TEST_F(DosTest, RunsProgramsWithoutAShell) {
  std::string marker = dir / "ran";
  testing::internal::CaptureStdout();
  int code = dos::RunProgram("/bin/echo", " /c a;b  $HOME `x`");
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output, "/c a;b $HOME `x`\n");     // split at blanks, nothing expanded
  EXPECT_EQ(dos::RunProgram("false", ""), 1);  // found on PATH, its exit code returned
  // A child that a signal ends is told apart from one that never started.
  testsupport::WriteFile(dir / "killed.sh", "kill -9 $$\n");
  const int killed = dos::RunProgram("/bin/sh", " " + (dir / "killed.sh"));
  EXPECT_EQ(dos::EndingSignal(killed), 9);
  EXPECT_NE(killed, dos::kProgramNotStarted);
  EXPECT_EQ(dos::EndingSignal(1), 0);
  EXPECT_EQ(dos::EndingSignal(dos::kProgramNotStarted), 0);
  EXPECT_EQ(dos::RunProgram(dir / "no-such-program", " /c x"), -1);
}

TEST_F(DosTest, RenamesOverAnExistingFile) {
  WriteFile(c + "/a.txt", "new");
  WriteFile(c + "/B.TXT", "old");
  dos::RenameFile("\\A.TXT", "\\b.txt");
  EXPECT_FALSE(testsupport::FileExists(c + "/a.txt"));
  EXPECT_EQ(testsupport::ReadFile(c + "/B.TXT"), "new");
}

// An open for update that finds the file missing hands its look to the
// creation that follows: the new file goes where the look found none, and a
// file there in another case, or a missing directory, is never taken for a
// missing file.  Each case is tried on a directory looked into for the first
// time and on one whose listing is kept.
TEST_F(DosTest, AFileFoundMissingIsCreatedWhereTheLookFoundIt) {
  struct Case {
    const char* dosPath;
    int opened;        // what TryOpen gives
    const char* host;  // the file then open, or created, below C:
  } cases[] = {
      {"\\Mail\\Out\\new.txt", dos::kFileNotFound, "/Mail/Out/NEW.TXT"},
      {"\\Mail\\Out\\NEW2.TXT", dos::kFileNotFound, "/Mail/Out/NEW2.TXT"},  // seen missing as spelt
      {"\\mail\\out\\FILE.txt", 0, "/Mail/Out/file.TXT"},
      {"\\Mail\\Out\\file.TXT", 0, "/Mail/Out/file.TXT"},
      {"\\Mail\\Nodir\\x.txt", dos::kPathNotFound, nullptr},
  };
  for (bool kept : {false, true}) {
    for (const Case& test : cases) {
      std::filesystem::remove(c + "/Mail/Out/NEW.TXT");
      std::filesystem::remove(c + "/Mail/Out/NEW2.TXT");
      dos::ResetDrives();
      // Three lookups of names in small letters have the directory listed.
      if (kept)
        for (const char* other : {"\\Mail\\Out\\a.b", "\\Mail\\Out\\c.d", "\\Mail\\Out\\e.f"}) dos::HostPath(other);
      dos::File file;
      ASSERT_EQ(dos::TryOpen(test.dosPath, dos::OpenMode::kReadWrite, file), test.opened) << test.dosPath << kept;
      if (test.opened == dos::kFileNotFound) dos::CreateWhereMissing(file);
      if (!test.host) continue;
      dos::Write(file, "y", 1);
      dos::Close(file);
      EXPECT_EQ(testsupport::ReadFile(c + test.host), "y") << test.dosPath << kept;
      EXPECT_EQ(dos::HostPath(test.dosPath), c + test.host) << test.dosPath << kept;
      WriteFile(c + "/Mail/Out/file.TXT", "x");
    }
  }
  // A creation that fails names the file, as Open does.
  dos::ResetDrives();
  dos::File file;
  ASSERT_EQ(dos::TryOpen("\\Mail\\Out\\new.txt", dos::OpenMode::kReadWrite, file), dos::kFileNotFound);
  dos::FailOperation(1, 5);
  testsupport::Outcome failed = testsupport::Capture([&] { dos::CreateWhereMissing(file); });
  EXPECT_EQ(failed.runError, 5);
  EXPECT_FALSE(testsupport::FileExists(c + "/Mail/Out/NEW.TXT"));
}

TEST(DosCommandLine, SplitsParametersAtBlanks) {
  const char* argv[] = {"karn", "gen", "/R:a.bbs XOFF", ""};
  dos::SetCommandLine(4, argv);
  EXPECT_EQ(dos::ParameterCount(), 3);
  EXPECT_EQ(dos::CommandLineParameter(1), "gen");
  EXPECT_EQ(dos::CommandLineParameter(2), "/R:a.bbs");
  EXPECT_EQ(dos::CommandLineParameter(3), "XOFF");
  EXPECT_EQ(dos::CommandLineParameter(4), "");
}

}  // namespace

namespace {

// What another program does to a directory whose listing is kept: a name
// spelt in small letters forces the listing, and each change below must
// show at the next lookup.
class KeptListingTest : public DosTest {
 protected:
  std::string Look(const std::string& dosPath) { return dos::HostPath(dosPath); }
};

TEST_F(KeptListingTest, ADirectoryReplacedUnderItsNameIsListedAnew) {
  // The directories are spelt as the disk holds them, so that only the last
  // one is listed; its names have letters enough to need the listing.
  WriteFile(c + "/Area/Texts/Oldest.txt", "");
  EXPECT_EQ(Look("\\Area\\Texts\\oldest.txt"), c + "/Area/Texts/Oldest.txt");  // listed and kept
  // The directory itself moved away and another put in its place.
  std::filesystem::rename(c + "/Area/Texts", c + "/Area/Gone");
  WriteFile(c + "/Area/Texts/Newest.txt", "");
  EXPECT_EQ(Look("\\Area\\Texts\\oldest.txt"), c + "/Area/Texts/OLDEST.TXT");
  EXPECT_EQ(Look("\\Area\\Texts\\newest.txt"), c + "/Area/Texts/Newest.txt");
  // A directory above it moved away and another tree put in its place.
  std::filesystem::rename(c + "/Area", c + "/Elsewhere");
  WriteFile(c + "/Area/Texts/Thirdly.txt", "");
  EXPECT_EQ(Look("\\Area\\Texts\\newest.txt"), c + "/Area/Texts/NEWEST.TXT");
  EXPECT_EQ(Look("\\Area\\Texts\\thirdly.txt"), c + "/Area/Texts/Thirdly.txt");
  // And removed altogether.
  std::filesystem::remove_all(c + "/Area");
  EXPECT_EQ(Look("\\Area\\Texts\\thirdly.txt"), c + "/AREA/TEXTS/THIRDLY.TXT");
}

TEST_F(KeptListingTest, MoreChangesThanTheKernelQueuesAreNotMissed) {
  WriteFile(c + "/Busy/first.txt", "");
  EXPECT_EQ(Look("\\busy\\First.txt"), c + "/Busy/first.txt");  // listed and kept
  // Far more changes than the kernel keeps word of between two lookups.
  const std::string busy = c + "/Busy/";
  for (int i = 0; i < 12000; ++i) {
    const std::string name = busy + "n" + std::to_string(i);
    int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::unlink(name.c_str()), 0);
  }
  ASSERT_EQ(std::rename((busy + "first.txt").c_str(), (busy + "Moved.txt").c_str()), 0);
  WriteFile(busy + "late.txt", "");
  EXPECT_EQ(Look("\\busy\\first.txt"), c + "/Busy/FIRST.TXT");
  EXPECT_EQ(Look("\\busy\\MOVED.TXT"), c + "/Busy/Moved.txt");
  EXPECT_EQ(Look("\\busy\\Late.Txt"), c + "/Busy/late.txt");
}

// A directory looked into once or twice is not listed: a name of few
// letters is found by looking up its case variants, a longer one by reading
// the directory through.  After that the directory is listed and kept.  All
// three ways give the same entry, the first case variant in name order.
TEST_F(KeptListingTest, ADirectoryLookedIntoRarelyAnswersAsItsKeptListingDoes) {
  WriteFile(c + "/Few/k1.e1", "");
  WriteFile(c + "/Few/K1.e1", "");
  WriteFile(c + "/Few/x2.z2", "");
  WriteFile(c + "/Few/Longer.name", "");
  WriteFile(c + "/Few/LONGER.Name", "");
  struct Case {
    const char* dosPath;
    std::string host;
  } cases[] = {
      {"\\Few\\k1.E1", "/Few/K1.e1"},  // case variants looked up
      {"\\Few\\X2.Z2", "/Few/x2.z2"},
      {"\\Few\\q3.e1", "/Few/Q3.E1"},              // none: the capitals
      {"\\Few\\123", "/Few/123"},                  // no letters, no variants
      {"\\Few\\longer.NAME", "/Few/LONGER.Name"},  // read through
      {"\\Few\\missing.name", "/Few/MISSING.NAME"},
  };
  // Each case from a directory of its own looking: the first two lookups
  // are answered unkept, the later ones from the kept listing.
  for (const Case& test : cases) {
    dos::ResetDrives();
    for (int lookup = 0; lookup < 4; ++lookup)
      EXPECT_EQ(Look(test.dosPath), c + test.host) << test.dosPath << " lookup " << lookup;
  }
  // What another program made after the listing was kept is found too.
  WriteFile(c + "/Few/q3.E1", "");
  EXPECT_EQ(Look("\\few\\q3.e1"), c + "/Few/q3.E1");
}

}  // namespace
