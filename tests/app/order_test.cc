// Whole runs of the built program failing at each of their operations in
// turn, then repeated cleanly: a Karn stands in \KARNOUT only once it is
// posted, a request is marked only once its Karns exist, and every header
// of an area keeps its text.  And a DIST whose archiver cannot run says so
// and ends with its own code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/hosttree.h"

namespace {

using testsupport::Crlf;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunKarn;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kEarlier = Crlf({"\x18SOM8", "An earlier message"});

// What the sponsor tree's area E05/012 holds.
struct AreaState {
  std::size_t records = 0;
  std::size_t markers = 0;  // marker lines in all its text files
  std::string firstText;    // 00001.MES
  std::string secondText;   // 00002.MES, empty when missing
};

AreaState ReadArea(const TempDir& root) {
  AreaState area;
  area.records = ReadFile(root / "ECHO/E05012/MESSAGE.CTL").size() / 128;
  for (const char* name : {"00001.MES", "00002.MES"}) {
    const std::string path = root / (std::string("ECHO/E05012/ROZURU/") + name);
    const std::string text = FileExists(path) ? ReadFile(path) : "";
    for (std::size_t at = 0; (at = text.find("\x18SOM", at)) != std::string::npos; ++at)
      if (at == 0 || text[at - 1] == '\n') ++area.markers;
    (std::string(name) == "00001.MES" ? area.firstText : area.secondText) = text;
  }
  return area;
}

// \KARNOUT's Karns and their bytes; any other name (a temporary) too.
std::vector<std::string> KarnOut(const TempDir& root) {
  std::vector<std::string> entries;
  for (const std::string& name : testsupport::ListDirectory(root / "KARNOUT")) {
    if (name == "KARN.CTL") continue;
    entries.push_back(name);
    entries.push_back(ReadFile(root / ("KARNOUT/" + name)));
  }
  return entries;
}

// The line the fault hook writes when it fires; a run without it went past
// its last operation.
std::string HookLine(const RunResult& run) {
  const std::size_t at = run.errors.find("KARN_FAIL_AT:");
  return at == std::string::npos ? std::string() : run.errors.substr(at, run.errors.find('\n', at) - at);
}

// The undisturbed end state of one GEN, and the sweep that compares every
// disturbed night with it.
struct GenSweep {
  std::string moment;
  std::function<void(const TempDir&)> lay;
  std::vector<std::string> karns = {};
  AreaState area = {};
  std::string report = {};  // the one Karn's bytes

  void Undisturbed() {
    TempDir root;
    lay(root);
    const RunResult run = RunKarn(root.path(), {"GEN"}, moment);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    karns = KarnOut(root);
    ASSERT_EQ(karns.size(), 2u) << run.output;
    report = karns[1];
    area = ReadArea(root);
    ASSERT_EQ(area.records, 2u);
    ASSERT_EQ(area.firstText, kEarlier + "\x18SOM9\r\n" + report);
  }

  // Checks the drive after a run that failed at some operation: the Karn,
  // when there, is whole and posted, and every header has its text.
  void CheckDisturbed(const TempDir& root, const std::string& trace) const {
    const AreaState now = ReadArea(root);
    EXPECT_EQ(now.markers, now.records) << trace;
    const std::vector<std::string> out = KarnOut(root);
    if (out.empty()) return;
    EXPECT_EQ(out, karns) << trace;
    EXPECT_GE(now.records, 2u) << "a Karn in \\KARNOUT that was never posted; " << trace;
  }

  // After the clean rerun: the Karn whole, its post there once, or twice
  // when the failure came between the post and the Karn's rename.
  void CheckRerun(const TempDir& root, bool postedWithoutName, const std::string& trace) const {
    EXPECT_EQ(KarnOut(root), karns) << trace;
    const AreaState now = ReadArea(root);
    EXPECT_EQ(now.markers, now.records) << trace;
    EXPECT_EQ(now.firstText, area.firstText) << trace;
    if (postedWithoutName) {
      EXPECT_EQ(now.records, 3u) << trace;
      EXPECT_EQ(now.secondText, "\x18SOM0\r\n" + report) << trace;
    } else {
      EXPECT_EQ(now.records, 2u) << trace;
      EXPECT_EQ(now.secondText, "") << trace;
    }
  }
};

// For every N, GEN fails at its Nth operation and is then run again.
// `extra` checks the drive after the failed run; returns how many runs failed.
int Sweep(GenSweep& sweep, const std::function<void(const TempDir&, const RunResult&, int)>& extra) {
  int failed = 0;
  for (int n = 1;; ++n) {
    if (n > 400) {
      ADD_FAILURE() << "the sweep does not end";
      break;
    }
    TempDir root;
    sweep.lay(root);
    const RunResult run = RunKarn(root.path(), {"GEN"}, sweep.moment, {{"KARN_FAIL_AT", std::to_string(n) + ":101"}});
    const std::string hook = HookLine(run);
    if (hook.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      break;
    }
    // A failed search is an answer, not an error, so not every disturbed run
    // ends with the write error; what it leaves is checked below.
    if (run.exitCode != 0) ++failed;
    const std::string trace = hook + "\n" + run.output;
    sweep.CheckDisturbed(root, trace);
    extra(root, run, n);
    const bool postedWithoutName = KarnOut(root).empty() && ReadArea(root).records == 2;
    const RunResult again = RunKarn(root.path(), {"GEN"}, sweep.moment);
    EXPECT_EQ(again.exitCode, 0) << trace << "\n" << again.output;
    sweep.CheckRerun(root, postedWithoutName, trace);
  }
  return failed;
}

TEST(OrderTest, GenOnTheFirstFailingAtEveryOperation) {
  GenSweep sweep{"1992-03-01 09:05:00", [](const TempDir& root) { testsupport::BuildSponsorTree(root.path()); }};
  ASSERT_NO_FATAL_FAILURE(sweep.Undisturbed());
  int postedWithoutName = 0;
  const int failed = Sweep(sweep, [&](const TempDir& root, const RunResult&, int) {
    if (KarnOut(root).empty() && ReadArea(root).records == 2) ++postedWithoutName;
  });
  EXPECT_GT(failed, 20);
  // The rename is the one operation between the post and the Karn's name.
  EXPECT_GE(postedWithoutName, 1);
}

// A netmail request asks for every Karn; it stays unmarked until they exist.
TEST(OrderTest, GenWithARequestFailingAtEveryOperation) {
  const std::string request = testsupport::HeaderBytes(2, "KARN GEN", 0);
  const auto lay = [&](const TempDir& root) {
    testsupport::BuildSponsorTree(root.path());
    WriteFile(root / "NETMAIL/MESSAGE.CTL", testsupport::HeaderBytes(1) + request);
    WriteFile(root / "NETMAIL/ROZURU/00001.MES", Crlf({"\x18SOM0", "Hello", "\x18SOM1", "Please send"}));
  };
  const auto marked = [](const TempDir& root) { return ReadFile(root / "NETMAIL/MESSAGE.CTL").at(128 + 119) == 17; };
  GenSweep sweep{"1992-03-07 09:05:00", lay};
  ASSERT_NO_FATAL_FAILURE(sweep.Undisturbed());
  int unmarkedInCreation = 0;
  Sweep(sweep, [&](const TempDir& root, const RunResult& run, int n) {
    if (marked(root)) {
      EXPECT_FALSE(KarnOut(root).empty()) << "request marked before its Karn exists, operation " << n;
    } else if (run.output.find("Creating Karn") != std::string::npos) {
      ++unmarkedInCreation;
    }
    // Whatever failed, the rerun answers the request and marks it.
    if (!marked(root)) {
      EXPECT_EQ(ReadFile(root / "NETMAIL/MESSAGE.CTL").substr(128), request);
    }
  });
  EXPECT_GT(unmarkedInCreation, 5) << "failures while the Karns were made left the request for the rerun";

  TempDir root;
  lay(root);
  ASSERT_EQ(RunKarn(root.path(), {"GEN"}, sweep.moment).exitCode, 0);
  EXPECT_TRUE(marked(root));
}

// The archiver cannot run, or fails: the bell line names it, the bags stay,
// the run goes on and ends with 7 after the elapsed time.  A parent that
// ignores SIGCHLD hands that on to karn across the exec (cron wrappers and
// some shells do): the archiver's end must be learned all the same.
TEST(OrderTest, DistWhoseArchiverCannotRunEndsWithSeven) {
  const struct {
    const char* what;
    std::string comspec;  // relative names are made in the root
    std::string line;     // "COMSPEC COMSPEC" in it names the interpreter's path
    bool childSignalIgnored;
    bool endLost = false;  // waitpid loses the archiver's status
  } cases[] = {
      {"interpreter missing", "/no/such/program",
       "\aCOMSPEC /no/such/program could not be started: the bags stay in \\MAILIN\n", false},
      {"pkunzip failing", "fails.sh", "\apkunzip failed with exit 4: the bags stay in \\MAILIN\n", false},
      {"pkunzip failing, SIGCHLD ignored", "fails.sh", "\apkunzip failed with exit 4: the bags stay in \\MAILIN\n",
       true},
      // Whatever the archiver did, nothing tells it: the bags stay.
      {"the archiver's end lost", "fails.sh",
       "\aCOMSPEC COMSPEC ran, but how it ended could not be learned: the bags stay in \\MAILIN\n", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    testsupport::BuildSponsorTree(root.path());
    WriteFile(root / "MAILIN/G0001001.012", "a bag that was never read");
    std::string comspec = c.comspec;
    if (!comspec.starts_with("/")) {
      comspec = root / c.comspec;
      WriteFile(comspec, "#!/bin/sh\nexit 4\n");
      ::chmod(comspec.c_str(), 0755);
    }
    std::map<std::string, std::string> extra = {{"COMSPEC", comspec}, {"FAKETIME", "1992-03-07 09:05:00"}};
    if (c.endLost)
      extra["LD_PRELOAD"] = testsupport::KarnEnvironment(root.path(), "", {}).at("LD_PRELOAD") + ":" + WAITPID_FAILS;
    std::string line = c.line;
    if (const std::size_t at = line.find("COMSPEC COMSPEC"); at != std::string::npos) line.replace(at + 8, 7, comspec);
    const RunResult run =
        c.childSignalIgnored ? testsupport::RunProgram(
                                   "/usr/bin/env", {"--ignore-signal=CHLD", testsupport::KarnBinary(), "DIST"},
                                   testsupport::KarnEnvironment(root.path(), "1992-03-07 09:05:00", extra), root.path())
                             : RunKarn(root.path(), {"DIST"}, "1992-03-07 09:05:00", extra);
    EXPECT_EQ(run.exitCode, 7) << run.output;
    EXPECT_NE(run.output.find("\nUnpacking Karns ...\n" + line + "\nDistributing Karns ...\n"), std::string::npos)
        << run.output;
    EXPECT_TRUE(run.output.ends_with("\nErasing Karns in \\KARNIN\n\n\nElapsed time = 0 seconds\n\n")) << run.output;
    EXPECT_EQ(ReadFile(root / "MAILIN/G0001001.012"), "a bag that was never read");
  }
}

// An archiver that finds no bag is no failure, nor one that finds no
// \MAILIN to look in: no bag can have come in.
TEST(OrderTest, DistWithNoBagEndsWithZero) {
  for (bool withMailIn : {true, false}) {
    SCOPED_TRACE(withMailIn ? "an empty \\MAILIN" : "no \\MAILIN");
    TempDir root;
    testsupport::BuildSponsorTree(root.path());
    if (!withMailIn) std::filesystem::remove_all(root / "MAILIN");
    const RunResult run = RunKarn(root.path(), {"DIST"}, "1992-03-07 09:05:00", {{"FAKETIME", "1992-03-07 09:05:00"}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("the bags stay"), std::string::npos) << run.output;
  }
}

}  // namespace
