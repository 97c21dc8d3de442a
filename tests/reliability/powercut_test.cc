// The power-cut model on a hand-written journal: a Karn published the safe
// way, one published without syncs, a post appended, an erasure and a new
// directory, in each worst case.
#include "reliability/powercut.h"

#include <gtest/gtest.h>

#include "reliability/hex.h"
#include "support/hosttree.h"

namespace powercut {
namespace {

const std::string kRoot = "/drive";

// A journal of one run; "hex" fields written out by Hex.
using reliability::Hex;

std::string Line(std::initializer_list<std::string> fields) {
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
  return line + "\n";
}

const Drive kBefore = {
    {{"KARNOUT/KARN.CTL", "012/003\r\n"},
     {"KARNOUT/K1890012.E05", "old Karn"},
     {"ECHO/MESSAGE.CTL", "H1"},
     {"ECHO/ROZURU/00001.MES", "T1"}},
    {"ECHO", "ECHO/ROZURU", "KARNOUT"},
};

const std::string kJournal =
    // A Karn written under a temporary, synced, renamed, its directory synced.
    Line({"create", kRoot + "/KARNOUT/~KRN0A1Z.$$$"}) +
    Line({"write", kRoot + "/KARNOUT/~KRN0A1Z.$$$", "0", Hex("Karn A")}) +
    Line({"fsync", kRoot + "/KARNOUT/~KRN0A1Z.$$$"}) +
    Line({"rename", kRoot + "/KARNOUT/~KRN0A1Z.$$$", kRoot + "/KARNOUT/K1892012.E05"}) +
    Line({"dirsync", kRoot + "/KARNOUT"}) +
    // A text appended and synced, then its header appended without a sync.
    Line({"write", kRoot + "/ECHO/ROZURU/00001.MES", "2", Hex("T2")}) +
    Line({"fsync", kRoot + "/ECHO/ROZURU/00001.MES"}) + Line({"write", kRoot + "/ECHO/MESSAGE.CTL", "2", Hex("H2")}) +
    // A second Karn with no sync at all, an erasure, a new directory.
    Line({"create", kRoot + "/KARNOUT/~KRNB.$$$"}) + Line({"write", kRoot + "/KARNOUT/~KRNB.$$$", "0", Hex("Karn B")}) +
    Line({"rename", kRoot + "/KARNOUT/~KRNB.$$$", kRoot + "/KARNOUT/K1892100.E11"}) +
    Line({"erase", kRoot + "/KARNOUT/K1890012.E05"}) + Line({"mkdir", kRoot + "/KARNWORK"}) +
    Line({"create", kRoot + "/KARNWORK/K1892012.E05"}) +
    Line({"write", kRoot + "/KARNWORK/K1892012.E05", "0", Hex("copy")}) +
    Line({"truncate", kRoot + "/KARNWORK/K1892012.E05", "2"});

TEST(PowerCutModelTest, ReadsEveryKindOfLine) {
  const std::vector<Effect> effects = ParseJournal(kJournal);
  ASSERT_EQ(effects.size(), 16u);
  EXPECT_EQ(effects[1].kind, "write");
  EXPECT_EQ(effects[1].offset, 0);
  EXPECT_EQ(effects[1].bytes, "Karn A");
  EXPECT_EQ(effects[3].other, kRoot + "/KARNOUT/K1892012.E05");
  EXPECT_EQ(effects[15].kind, "truncate");
  EXPECT_EQ(effects[15].offset, 2);
  for (const std::string bad : {"write\t/drive/X\t0\n", "write\t/drive/X\tz\t00\n", "write\t/drive/X\t0\t0g\n",
                                "link\t/drive/X\n", "fsync\n", "syncfs\t/drive\n"}) {
    EXPECT_THROW(ParseJournal(bad), std::runtime_error) << bad;
  }
}

TEST(PowerCutModelTest, EachWorstCase) {
  const std::vector<Effect> effects = ParseJournal(kJournal);
  const struct {
    Loss loss;
    std::map<std::string, std::string> files;
    std::vector<std::string> directories;
  } cases[] = {
      // Names as cached: Karn B's name stands with the content it had on the
      // disk, none; the header's append is lost.
      {Loss::kUnsyncedData,
       {{"KARNOUT/KARN.CTL", "012/003\r\n"},
        {"KARNOUT/K1892012.E05", "Karn A"},
        {"KARNOUT/K1892100.E11", ""},
        {"KARNWORK/K1892012.E05", ""},
        {"ECHO/MESSAGE.CTL", "H1"},
        {"ECHO/ROZURU/00001.MES", "T1T2"}},
       {"ECHO", "ECHO/ROZURU", "KARNOUT", "KARNWORK"}},
      // Entries as synced: the old Karn is back, Karn B and KARNWORK never
      // reached the disk; the header as cached.
      {Loss::kUnsyncedEntries,
       {{"KARNOUT/KARN.CTL", "012/003\r\n"},
        {"KARNOUT/K1890012.E05", "old Karn"},
        {"KARNOUT/K1892012.E05", "Karn A"},
        {"ECHO/MESSAGE.CTL", "H1H2"},
        {"ECHO/ROZURU/00001.MES", "T1T2"}},
       {"ECHO", "ECHO/ROZURU", "KARNOUT"}},
      {Loss::kBoth,
       {{"KARNOUT/KARN.CTL", "012/003\r\n"},
        {"KARNOUT/K1890012.E05", "old Karn"},
        {"KARNOUT/K1892012.E05", "Karn A"},
        {"ECHO/MESSAGE.CTL", "H1"},
        {"ECHO/ROZURU/00001.MES", "T1T2"}},
       {"ECHO", "ECHO/ROZURU", "KARNOUT"}},
      // Sizes as cached, the unsynced bytes gone.
      {Loss::kDataKeptNames,
       {{"KARNOUT/KARN.CTL", "012/003\r\n"},
        {"KARNOUT/K1892012.E05", "Karn A"},
        {"KARNOUT/K1892100.E11", std::string(6, '\0')},
        {"KARNWORK/K1892012.E05", std::string(2, '\0')},
        {"ECHO/MESSAGE.CTL", std::string("H1") + std::string(2, '\0')},
        {"ECHO/ROZURU/00001.MES", "T1T2"}},
       {"ECHO", "ECHO/ROZURU", "KARNOUT", "KARNWORK"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(LossName(c.loss));
    const Drive after = AfterCut(kBefore, kRoot, effects, c.loss);
    EXPECT_EQ(after.files, c.files);
    EXPECT_EQ(after.directories, c.directories);
  }
}

// A file created over an existing one keeps the old content on the disk
// until it is synced; a sync of another file keeps nothing else.
TEST(PowerCutModelTest, ATruncatedFileKeepsItsDurableContent) {
  const std::string journal = Line({"create", kRoot + "/ECHO/MESSAGE.CTL"}) +
                              Line({"write", kRoot + "/ECHO/MESSAGE.CTL", "0", Hex("new")}) +
                              Line({"fsync", kRoot + "/ECHO/ROZURU/00001.MES"});
  EXPECT_EQ(AfterCut(kBefore, kRoot, ParseJournal(journal), Loss::kUnsyncedData).files.at("ECHO/MESSAGE.CTL"), "H1");
  EXPECT_EQ(AfterCut(kBefore, kRoot, ParseJournal(journal), Loss::kUnsyncedEntries).files.at("ECHO/MESSAGE.CTL"),
            "new");
}

TEST(PowerCutModelTest, RefusesWhatItCannotPlace) {
  for (const std::string& journal : {Line({"create", "/elsewhere/X"}), Line({"write", kRoot + "/NOFILE", "0", "00"}),
                                     Line({"create", kRoot + "/NODIR/X"}), Line({"erase", kRoot + "/KARNOUT"}),
                                     Line({"rename", kRoot + "/KARNOUT/NONE", kRoot + "/KARNOUT/X"})}) {
    EXPECT_THROW(AfterCut(kBefore, kRoot, ParseJournal(journal), Loss::kBoth), std::runtime_error) << journal;
  }
}

TEST(PowerCutModelTest, DrivesRoundTripThroughTheHost) {
  testsupport::TempDir dir;
  WriteDrive(kBefore, dir / "copy");
  const Drive back = ReadDrive(dir / "copy");
  EXPECT_EQ(back.files, kBefore.files);
  EXPECT_EQ(back.directories, kBefore.directories);
}

}  // namespace
}  // namespace powercut
