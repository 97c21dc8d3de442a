/*
 * Checks which changes to the disk the file layer reports, and in what order. An observer turns
 * each effect into one line of text, and a test compares the collected lines with the full list it
 * expects, so an extra, missing or misplaced sync fails it. The last test runs a child program,
 * which the observer cannot reach, and reads that program's journal instead. Syncing follows
 * KARN_SYNC, which is unset around each test so that no setting carries over.
 */
#include "common/dos/effects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/dos/effects.h"
#include "common/dos/files.h"
#include "common/dos/paths.h"
#include "common/dos/sync.h"
#include "common/dos/temporaries.h"
#include "common/recordfile.h"
#include "common/textfile.h"
#include "support/drivec.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class EffectsTest : public testsupport::DriveCTest {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    ::unsetenv("KARN_SYNC");
    // A line is the kind, the path and what else the kind carries: two bytes written at offset 2
    // of M.CTL give "write /M.CTL 2 56".
    dos::SetEffectObserver([this](const dos::Effect& effect) {
      std::string line = std::string(dos::EffectName(effect.kind)) + " " + Relative(effect.path);
      if (effect.kind == dos::EffectKind::kRename) line += " " + Relative(effect.secondPath);
      if (effect.kind == dos::EffectKind::kWrite)
        line += " " + std::to_string(effect.offset) + " " + std::string(effect.bytes);
      // For a truncation the offset is the length that is left.
      if (effect.kind == dos::EffectKind::kTruncate) line += " " + std::to_string(effect.offset);
      effects.push_back(line);
    });
  }
  void TearDown() override {
    ::unsetenv("KARN_SYNC");
    DriveCTest::TearDown();
  }
  // Host paths below the drive shown from its root, temporaries as "~TMP".
  std::string Relative(const std::string& host) const {
    // A path outside the root is kept whole. The root itself becomes empty here and is returned as
    // "/".
    std::string path = host.compare(0, root.path().size(), root.path()) == 0 ? host.substr(root.path().size()) : host;
    std::size_t slash = path.rfind('/');
    // Only the last part is replaced, so a test still sees in which directory the temporary was
    // made.
    if (slash != std::string::npos && dos::IsTemporaryName(path.substr(slash + 1)))
      path = path.substr(0, slash + 1) + "~TMP";
    return path.empty() ? "/" : path;
  }
  std::vector<std::string> effects;
};

TEST_F(EffectsTest, ASafeFileIsSyncedBeforeItsRenameAndItsDirectoryAfter) {
  // Made by a plain system call, not through dos, so no "mkdir" line comes before the expected
  // ones.
  ASSERT_EQ(::mkdir(Host("KARNOUT").c_str(), 0777), 0);
  common::TextFile karn;
  karn.CreateSafely("\\KARNOUT\\K1500012.E05");
  karn.WriteLine("line one");
  karn.Close();
  EXPECT_EQ(effects, (std::vector<std::string>{
                         "create /KARNOUT/~TMP",
                         "write /KARNOUT/~TMP 0 line one\r\n",
                         "fsync /KARNOUT/~TMP",
                         "rename /KARNOUT/~TMP /KARNOUT/K1500012.E05",
                         "dirsync /KARNOUT",
                     }));
  // Finish and Publish apart: the same order, with room between them, for
  // a temporary with a name and for one without (which nothing on the disk
  // shows until it is published).
  for (bool named : {true, false}) {
    dos::AllowUnnamedTemporaries(!named);
    // Each pass starts with an empty list, so that back() and the last two lines belong to this
    // file.
    effects.clear();
    const std::string name = named ? "K1500013.E05" : "K1500014.E05";
    common::TextFile second;
    second.CreateSafely("\\KARNOUT\\" + name);
    second.Write("x");
    second.Finish();
    EXPECT_EQ(effects.back(), "fsync /KARNOUT/~TMP");
    // Asked before Publish, while the bytes are complete and synced but the final name does not
    // exist yet.
    EXPECT_EQ(testsupport::FileExists(Host("KARNOUT/" + dos::NamePart(second.TemporaryPath()))), named);
    EXPECT_FALSE(testsupport::FileExists(Host("KARNOUT/" + name)));
    second.Publish();
    EXPECT_EQ(std::vector<std::string>(effects.end() - 2, effects.end()),
              (std::vector<std::string>{"rename /KARNOUT/~TMP /KARNOUT/" + name, "dirsync /KARNOUT"}));
    EXPECT_EQ(ReadFile(Host("KARNOUT/" + name)), "x");
  }
  // The setting outlives this test's files, so it is put back for the tests that follow.
  dos::AllowUnnamedTemporaries(true);
}

TEST_F(EffectsTest, EveryKindOfEffectIsTold) {
  // The closing 0x1a is the DOS end-of-file mark. Opening for append cuts it off, hence the
  // truncation to 3 and the new line written at offset 3.
  WriteFile(Host("LOG.TXT"), "abc\x1a");
  WriteFile(Host("M.CTL"), "1234");
  {
    common::TextFile log;
    log.OpenAppend("\\log.txt");
    log.WriteLine("d");
    log.Sync();
    log.Close();
  }
  {
    common::RecordFile control;
    // Records are 2 bytes long and counted from 0, so record 1 starts at offset 2 and "1234"
    // becomes "1256".
    control.Open("\\M.CTL", 2);
    control.SeekRecord(1);
    control.WriteRecord("56");
    control.Sync();
    control.Close();
  }
  dos::MakeDirectory("\\SUB");
  dos::RenameFile("\\LOG.TXT", "\\SUB\\LOG.TXT");
  dos::EraseFile("\\SUB\\LOG.TXT");
  // The rename and the erase above bring no directory sync of their own; it has to be asked for.
  dos::SyncDirectory("\\SUB");
  dos::File closed;  // written and closed earlier, synced by its name
  closed.path = "\\M.CTL";
  closed.hostPath = Host("M.CTL");
  dos::SyncStarted(closed);
  EXPECT_EQ(effects, (std::vector<std::string>{
                         "truncate /LOG.TXT 3",
                         "write /LOG.TXT 3 d\r\n",
                         "fsync /LOG.TXT",
                         "write /M.CTL 2 56",
                         "fsync /M.CTL",
                         "mkdir /SUB",
                         "rename /LOG.TXT /SUB/LOG.TXT",
                         "erase /SUB/LOG.TXT",
                         "dirsync /SUB",
                         "fsync /M.CTL",
                     }));
  EXPECT_EQ(ReadFile(Host("M.CTL")), "1256");
}

TEST_F(EffectsTest, NoSyncAtAllWhenSyncingIsOff) {
  ::setenv("KARN_SYNC", "never", 1);
  // The variable is looked at anew after a change, as the opposite answer at the end of this test
  // shows.
  EXPECT_FALSE(dos::SyncEnabled());
  common::TextFile karn;
  karn.CreateSafely("\\K1500012.E05");
  karn.WriteLine("line");
  karn.Sync();
  karn.Close();
  dos::SyncDirectory("\\");
  dos::File closed;
  closed.path = "\\K1500012.E05";
  closed.hostPath = Host("K1500012.E05");
  dos::SyncStarted(closed);
  // Only the syncs drop out: the file is still written under a temporary name and then renamed.
  EXPECT_EQ(effects,
            (std::vector<std::string>{"create /~TMP", "write /~TMP 0 line\r\n", "rename /~TMP /K1500012.E05"}));
  ::setenv("KARN_SYNC", "always", 1);
  EXPECT_TRUE(dos::SyncEnabled());
}

TEST_F(EffectsTest, AnAbandonedSafeFileIsErasedAndAnUnclosedOneWrittenOut) {
  {
    common::TextFile abandoned;
    abandoned.CreateSafely("\\K1.E05");
    // Never reaches the disk: the line is still buffered when the object goes, so the list has no
    // write between create and erase.
    abandoned.WriteLine("half");
  }
  {
    common::TextFile inPlace;
    inPlace.Create("\\LOG.TXT");
    inPlace.WriteLine("kept");
  }
  EXPECT_EQ(effects,
            (std::vector<std::string>{"create /~TMP", "erase /~TMP", "create /LOG.TXT", "write /LOG.TXT 0 kept\r\n"}));
  EXPECT_EQ(testsupport::ListDirectory(root.path()), std::vector<std::string>{"LOG.TXT"});
}

// The journal, as a child program writes it: one line per effect, TAB
// separated, absolute host paths, the bytes in lower-case hex; the writes
// replayed give the file's bytes.
TEST_F(EffectsTest, TheJournalHoldsEveryEffectOfAProgram) {
  WriteFile(Host("KARNWORK/K1500012.E05"), "a Karn\r\n");
  ASSERT_EQ(::mkdir(Host("MAILOUT").c_str(), 0777), 0);
  const std::string journal = root / "journal";
  auto pack = [&](const std::string& sync) {
    return testsupport::RunProgram(
        testsupport::KarncmdBinary(), {"/c", "pkzip", "-m", "\\MAILOUT\\G0001003.012", "\\KARNWORK\\K*.E*"},
        {{"KARN_ROOT", root.path()}, {"KARN_JOURNAL", journal}, {"KARN_SYNC", sync}}, root.path());
  };
  ASSERT_EQ(pack("always").exitCode, 0);
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(ReadFile(journal));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0, tab;
    while ((tab = line.find('\t', start)) != std::string::npos) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    // What follows the last TAB is a field too, so a line with three TABs gives four.
    fields.push_back(line.substr(start));
    lines.push_back(fields);
  }
  ASSERT_GE(lines.size(), 5u);
  std::vector<std::string> kinds;
  std::map<std::string, std::string> replayed;
  for (const auto& fields : lines) {
    // Runs of one kind count once, so the expected order does not depend on how many writes the
    // archive takes.
    if (kinds.empty() || kinds.back() != fields[0]) kinds.push_back(fields[0]);
    ASSERT_EQ(fields[1].substr(0, 1), "/") << fields[1];
    if (fields[0] == "write") {
      ASSERT_EQ(fields.size(), 4u);
      std::string& bytes = replayed[fields[1]];
      std::size_t offset = std::stoul(fields[2]);
      ASSERT_EQ(fields[3].find_first_not_of("0123456789abcdef"), std::string::npos);
      std::string data;
      for (std::size_t i = 0; i + 1 < fields[3].size(); i += 2)
        data.push_back(static_cast<char>(std::stoi(fields[3].substr(i, 2), nullptr, 16)));
      // Grows the file only when the write passes its end: 3 bytes at offset 2 of a 4-byte file
      // make it 5 long, and the replace then overwrites from offset 2.
      if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size());
      bytes.replace(offset, data.size(), data);
    }
    if (fields[0] == "rename") {
      ASSERT_EQ(fields.size(), 3u);
      // The bytes were written under the temporary name; the copy lets them be looked up under the
      // final one.
      replayed[fields[2]] = replayed[fields[1]];
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"create", "write", "fsync", "rename", "dirsync", "erase"}));
  // "/MAILOUT/" is 9 characters ending at the last slash: the temporary is made in the directory
  // of the archive it becomes.
  EXPECT_EQ(lines[0][1].substr(lines[0][1].rfind('/') - 8, 9), "/MAILOUT/");
  EXPECT_EQ(replayed[root / "MAILOUT/G0001003.012"], ReadFile(Host("MAILOUT/G0001003.012")));
  // The packed file is erased last, after the archive has its name and its directory is synced, so
  // a complete copy exists at each moment.
  EXPECT_EQ(lines.back(), (std::vector<std::string>{"erase", root / "KARNWORK/K1500012.E05"}));

  // Unsynced, the same run journals no sync at all.
  std::remove(journal.c_str());
  // The first run erased its input, so the second needs a file of its own to pack.
  WriteFile(Host("KARNWORK/K1500013.E05"), "another Karn\r\n");
  ASSERT_EQ(pack("never").exitCode, 0);
  std::string unsynced = ReadFile(journal);
  // Shows that the journal was written at all; without this an empty one would pass the checks
  // below.
  EXPECT_NE(unsynced.find("rename\t"), std::string::npos);
  for (const char* kind : {"fsync\t", "dirsync\t"})
    EXPECT_EQ(unsynced.find(kind), std::string::npos) << kind << unsynced;
}

}  // namespace
