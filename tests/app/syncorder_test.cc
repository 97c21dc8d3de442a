// The order in which a whole GEN reaches the disk, read from the journal of
// its effects: a post's text is synced before its header is written, the
// header is synced before the Karn takes its name, the Karn's data before
// that rename and its directory after it, and a request is marked only after
// all of that.  With syncing off no sync is made at all.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/hosttree.h"

namespace {

using testsupport::Crlf;
using testsupport::HeaderBytes;
using testsupport::ReadFile;
using testsupport::RunKarn;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// One journal line: the effect's kind and its host paths.
struct Effect {
  std::string kind, path, other;
};

std::vector<Effect> ReadJournal(const std::string& path) {
  std::vector<Effect> effects;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) {
    Effect effect;
    std::istringstream fields(line);
    std::getline(fields, effect.kind, '\t');
    std::getline(fields, effect.path, '\t');
    std::getline(fields, effect.other, '\t');
    effects.push_back(effect);
  }
  return effects;
}

// The place of the first effect of `kind` on a path ending in `tail` (for a
// rename: whose target ends so) at or after `from`; -1 when there is none.
long Find(const std::vector<Effect>& effects, const std::string& kind, const std::string& tail, long from = 0) {
  for (long i = from; i < static_cast<long>(effects.size()); ++i) {
    const Effect& e = effects[static_cast<std::size_t>(i)];
    const std::string& named = kind == "rename" ? e.other : e.path;
    if (e.kind == kind && named.ends_with(tail)) return i;
  }
  return -1;
}

long FindLast(const std::vector<Effect>& effects, const std::string& kind, const std::string& tail, long before) {
  for (long i = before - 1; i >= 0; --i) {
    const Effect& e = effects[static_cast<std::size_t>(i)];
    if (e.kind == kind && e.path.ends_with(tail)) return i;
  }
  return -1;
}

// The sponsor tree with a netmail request for every Karn, on an ordinary day.
RunResult RunGenWithRequest(const TempDir& root, const std::string& sync) {
  testsupport::BuildSponsorTree(root.path());
  WriteFile(root / "NETMAIL/MESSAGE.CTL", HeaderBytes(1) + HeaderBytes(2, "KARN GEN", 0));
  WriteFile(root / "NETMAIL/ROZURU/00001.MES", Crlf({"\x18SOM0", "Hello", "\x18SOM1", "Karns, please"}));
  return RunKarn(root.path(), {"GEN"}, "1992-03-07 09:05:00",
                 {{"KARN_SYNC", sync}, {"KARN_JOURNAL", root / "journal.txt"}});
}

TEST(SyncOrderTest, EveryStepReachesTheDiskBeforeTheOneThatPointsAtIt) {
  TempDir root;
  const RunResult run = RunGenWithRequest(root, "always");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<Effect> effects = ReadJournal(root / "journal.txt");

  const std::string karn = "/KARNOUT/K1892012.E05";
  const long rename = Find(effects, "rename", karn);
  ASSERT_GE(rename, 0) << "the Karn was never published";
  const long header = Find(effects, "write", "/ECHO/E05012/MESSAGE.CTL");
  ASSERT_GE(header, 0) << "the Karn was never posted";

  // The text: written, then synced, before the header.
  const long lastText = FindLast(effects, "write", "/ECHO/E05012/ROZURU/00001.MES", header);
  const long textSync = FindLast(effects, "fsync", "/ECHO/E05012/ROZURU/00001.MES", header);
  ASSERT_GE(lastText, 0);
  EXPECT_GT(textSync, lastText) << "the text is not synced before its header";

  // The header: synced before the Karn takes its name.
  const long headerSync = Find(effects, "fsync", "/ECHO/E05012/MESSAGE.CTL", header);
  EXPECT_GT(headerSync, header);
  EXPECT_LT(headerSync, rename) << "the Karn takes its name before its post is on the disk";

  // The Karn: its data synced under the temporary before the rename, its
  // directory after it.
  const std::string& temporary = effects[static_cast<std::size_t>(rename)].path;
  const long karnSync = FindLast(effects, "fsync", temporary, rename);
  EXPECT_GE(karnSync, 0) << "the Karn's data are not synced before its rename";
  EXPECT_GT(karnSync, FindLast(effects, "write", temporary, rename));
  const long directorySync = Find(effects, "dirsync", "/KARNOUT", rename);
  EXPECT_GT(directorySync, rename);

  // The request's mark comes last, and is synced.
  const long mark = Find(effects, "write", "/NETMAIL/MESSAGE.CTL");
  ASSERT_GE(mark, 0) << "the request was never marked";
  EXPECT_GT(mark, directorySync) << "the request is marked before its Karn is on the disk";
  EXPECT_GT(Find(effects, "fsync", "/NETMAIL/MESSAGE.CTL", mark), mark);
}

TEST(SyncOrderTest, SyncingOffMakesNoSyncAndTheSameNight) {
  TempDir synced, unsynced;
  const RunResult always = RunGenWithRequest(synced, "always");
  const RunResult never = RunGenWithRequest(unsynced, "never");
  ASSERT_EQ(never.exitCode, 0) << never.output;
  EXPECT_EQ(never.output, always.output);
  int syncs = 0, writes = 0;
  for (const Effect& effect : ReadJournal(unsynced / "journal.txt")) {
    syncs += effect.kind == "fsync" || effect.kind == "dirsync";
    writes += effect.kind == "write";
  }
  EXPECT_EQ(syncs, 0);
  EXPECT_GT(writes, 0) << "the journal saw the night";
  EXPECT_EQ(ReadFile(unsynced / "KARNOUT/K1892012.E05"), ReadFile(synced / "KARNOUT/K1892012.E05"));
}

}  // namespace
