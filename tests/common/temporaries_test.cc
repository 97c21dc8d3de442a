/*
 * Exercises how temporary files are named, created, cleared away and put in place, with symbolic
 * links planted where a careless write would follow them. The fixture keeps a victim file in a
 * directory apart from the drive. Each test that plants a link to it reads it back afterwards, and
 * unchanged text shows that nothing was written through the link. Drive paths are given in DOS
 * form, while the results are checked through host paths.
 */
#include "common/dos/temporaries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/paths.h"
#include "common/dos/pattern.h"
#include "common/dos/search.h"
#include "common/failure.h"
#include "common/textfile.h"
#include "support/capture.h"
#include "support/drivec.h"

using testsupport::FileExists;
using testsupport::ListDirectory;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The link target lives in its own temporary directory, so it never shows up in a listing of the
// drive, and its fixed text reveals any write that reached it.
class TemporariesTest : public testsupport::DriveCTest {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    outside = elsewhere / "target";
    WriteFile(outside, "outside the drive");
  }
  // Uses lstat because stat would follow the link and describe the target; a missing path counts
  // as no link.
  bool IsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  testsupport::TempDir elsewhere;
  std::string outside;
};

TEST(TemporaryName, RecognisesBothFormsCaseBlind) {
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {
      {"~KRN0000.$$$", true}, {"~krnZ9a1.$$$", true},   {"~KARNTMP.$$$", true},  {"~karntmp.$$$", true},
      {"~KRN000.$$$", false}, {"~KRN00000.$$$", false}, {"~KRN00-0.$$$", false}, {"~KRN0000.$$", false},
      {"KRN0000.$$$", false}, {"~KRN0000.TMP", false},  {"K1500012.E05", false},
  };
  // Exactly four letters or digits must follow ~KRN, in either case: ~krnZ9a1.$$$ passes, while
  // three, five or a hyphen among them fail.
  for (const auto& test : cases) EXPECT_EQ(dos::IsTemporaryName(test.name), test.temporary) << test.name;
  // No search of the program or the host finds one.
  for (const char* pattern : {"K*.E*", "G0???*.*", "*.MES", "KARN.CTL", "*."})
    EXPECT_FALSE(dos::MatchesPattern("~KRN0A1Z.$$$", pattern)) << pattern;
}

TEST_F(TemporariesTest, EachFileGetsItsOwnNameAndPassesOverWhatStands) {
  WriteFile(Host("OUT/x"), "");
  dos::File first, second;
  std::string a = dos::CreateTemporary("\\OUT\\K1.E05", first);
  // Whatever stands under the next name, a file or a planted link, is
  // passed over, never opened.
  std::string next = a.substr(0, a.size() - 5) + static_cast<char>(a[a.size() - 5] + 1) + ".$$$";
  // The fifth character from the end is the last one before .$$$, so after ~KRN0000.$$$ the link
  // is planted at ~KRN0001.$$$, the name expected to be tried next.
  ASSERT_EQ(::symlink(outside.c_str(), Host("OUT/" + dos::NamePart(next)).c_str()), 0);
  std::string b = dos::CreateTemporary("\\OUT\\K2.E05", second);
  EXPECT_NE(a, b);
  EXPECT_NE(b, next);
  EXPECT_TRUE(dos::IsTemporaryName(dos::NamePart(a)));
  EXPECT_TRUE(dos::IsTemporaryName(dos::NamePart(b)));
  EXPECT_EQ(dos::DirectoryPart(a), "\\OUT\\");
  EXPECT_EQ(first.path, "\\OUT\\K1.E05");  // failures name the file being written
  // Writing through the second handle shows where it really points: the byte must turn up under b
  // and not in the link's target.
  dos::Write(second, "2", 1);
  dos::Close(first);
  dos::Close(second);
  EXPECT_EQ(ReadFile(outside), "outside the drive");
  EXPECT_EQ(ReadFile(Host("OUT/" + dos::NamePart(b))), "2");
}

TEST_F(TemporariesTest, StaleOnesAreRemovedNeverFollowed) {
  WriteFile(Host("KARNOUT/~KARNTMP.$$$"), "half a Karn of an older run");
  WriteFile(Host("KARNOUT/~krn00ab.$$$"), "half a Karn");
  ASSERT_EQ(::symlink(outside.c_str(), Host("KARNOUT/~KRN0001.$$$").c_str()), 0);
  // A directory is not a stale file even under a temporary's name, so it stays in the listing
  // expected below, whereas the link goes and its target remains.
  ASSERT_EQ(::mkdir(Host("KARNOUT/~KRN0002.$$$").c_str(), 0777), 0);
  WriteFile(Host("KARNOUT/K1500012.E05"), "a Karn");
  dos::RemoveStaleTemporaries("\\karnout");
  EXPECT_EQ(ListDirectory(Host("KARNOUT")), (std::vector<std::string>{"K1500012.E05", "~KRN0002.$$$"}));
  EXPECT_EQ(ReadFile(outside), "outside the drive");
  dos::RemoveStaleTemporaries("\\NOWHERE");  // silent
}

TEST_F(TemporariesTest, NothingIsWrittenThroughALinkInAWorkDirectory) {
  for (const char* directory : {"KARNOUT", "KARNIN", "KARNWORK", "MAILOUT"}) {
    SCOPED_TRACE(directory);
    std::string dir = std::string("\\") + directory + "\\";
    ASSERT_EQ(::mkdir(Host(directory).c_str(), 0777), 0);
    // The target exists, so the refusals below cannot be put down to a dangling link.
    ASSERT_EQ(::symlink(outside.c_str(), Host(std::string(directory) + "/K1500012.E05").c_str()), 0);
    // No search there takes the link for a file of its name.
    EXPECT_EQ(dos::SearchDirectory(dir + "K*.E*", dos::kArchive).code, dos::kNoMoreFiles);
    dos::File file;
    // Each of these modes permits writing, and kCreate would otherwise empty the target.
    for (dos::OpenMode mode : {dos::OpenMode::kCreate, dos::OpenMode::kReadWrite, dos::OpenMode::kAppend})
      EXPECT_EQ(dos::TryOpen(dir + "K1500012.E05", mode, file), dos::kAccessDenied);
    // A safe file replaces the link itself.
    {
      common::TextFile karn;
      karn.CreateSafely(dir + "K1500012.E05");
      karn.WriteLine("the Karn");
      karn.Close();
    }
    // Checked only after Close, when the finished file must stand under the name as a regular
    // file; WriteLine has added the CR LF.
    EXPECT_FALSE(IsLink(Host(std::string(directory) + "/K1500012.E05")));
    EXPECT_EQ(ReadFile(Host(std::string(directory) + "/K1500012.E05")), "the Karn\r\n");
    EXPECT_EQ(ReadFile(outside), "outside the drive");
  }
  // Elsewhere a link is the host's business: reading through one works.
  ASSERT_EQ(::symlink(outside.c_str(), Host("LINKED.TXT").c_str()), 0);
  dos::File file;
  EXPECT_EQ(dos::TryOpen("\\linked.txt", dos::OpenMode::kRead, file), 0);
  dos::Close(file);
  // The same kind of link that the work directories hid from a search is found here, in the root.
  EXPECT_EQ(dos::SearchDirectory("\\LINKED.TXT", dos::kArchive).code, 0);
}

}  // namespace
