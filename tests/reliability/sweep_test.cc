// Each operation of a night in turn fails or is the last before the process
// is killed or the power goes; then the night is run again cleanly and the
// whole drive is checked against the undisturbed night.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "reliability/night.h"
#include "reliability/powercut.h"
#include "reliability/syscalls.h"
#include "support/hosttree.h"

namespace night {
namespace {

namespace fs = std::filesystem;

// The end of every sweep: an N the hook does not reach.
constexpr int kMostOperations = 5000;

// How the Nth operation is disturbed, and which N are tried.
struct Fault {
  std::string name;
  std::string hook;  // the part of KARN_FAIL_AT after "N:"
  int every;         // every Nth N ...
  int from;          // ... from this one
  // A failure no rerun can mend: the run lets go of what it met (a request
  // marked, a Karn unposted) so that the rerun gets past it.
  bool forGood = false;
};

const Fault kFaults[] = {
    {"DiskFull", "39", 1, 1},
    {"Killed", "kill", 1, 1},
    {"GeneralFailure", "31", 3, 1},
    {"AccessDenied", "5", 3, 2, true},
};

struct SweepCase {
  std::string scenario;
  Fault fault;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.scenario << ", " << c.fault.name; }

std::vector<SweepCase> SweepCases() {
  std::vector<SweepCase> cases;
  for (const Scenario& s : Scenarios())
    for (const Fault& f : kFaults) cases.push_back({s.name, f});
  return cases;
}

// A disturbed run ends with an exit code of its own (which one depends on
// where it stopped: a failed search reads as "not found"), or is killed
// where the hook kills it; it never dies of another signal.
bool ExpectedExit(const Fault& f, int code) { return code < 128 || (f.hook == "kill" && code == 128 + 9); }

// A drive as one text, so that a state already checked (many stopping
// points leave the same drive) is run again only once: the rerun of the
// same drive ends the same way.
std::string Key(const powercut::Drive& drive) {
  std::string key;
  for (const std::string& d : drive.directories) key += "D" + d + '\0';
  for (const auto& [path, bytes] : drive.files) key += "F" + path + '\0' + std::to_string(bytes.size()) + ':' + bytes;
  return key;
}

class SweepTest : public testing::TestWithParam<SweepCase> {};

TEST_P(SweepTest, NothingLostWhereverTheRunStops) {
  const Scenario& scenario = Find(GetParam().scenario);
  const Fault& fault = GetParam().fault;
  const Night& night = Undisturbed(scenario);
  ASSERT_EQ(night.referenceRun.exitCode, 0) << night.referenceRun.output << night.referenceRun.errors;

  testsupport::TempDir scratch;
  std::vector<std::string> violations;
  std::set<std::string> checked;
  int fired = 0, n = fault.from;
  for (;; n += fault.every) {
    ASSERT_LT(n, kMostOperations);
    const std::string root = scratch / ("drive" + std::to_string(n));
    powercut::WriteDrive(night.before, root);
    const Outcome run = RunKarn(scenario, root, {{"KARN_FAIL_AT", std::to_string(n) + ":" + fault.hook}});
    const std::string hook = HookLine(run);
    if (hook.empty()) {
      // Past the last operation: the undisturbed night itself.
      EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
      const powercut::Drive drive = ReadForCheck(root);
      const std::vector<std::string> v = CheckFinal(scenario, night, drive, drive);
      EXPECT_TRUE(v.empty()) << "past the last operation:\n" << Show(v);
      break;
    }
    ++fired;
    std::vector<std::string> found;
    if (!hook.starts_with("KARN_FAIL_AT: operation " + std::to_string(n) + ":")) found.push_back("hook line " + hook);
    if (!ExpectedExit(fault, run.exitCode)) found.push_back("exit code " + std::to_string(run.exitCode));
    const powercut::Drive interrupted = ReadForCheck(root);
    for (const std::string& v : CheckInterrupted(scenario, night, interrupted, fault.forGood))
      found.push_back("after it: " + v);
    if (checked.insert(Key(interrupted)).second) {
      const Outcome again = RunKarn(scenario, root);
      if (again.exitCode != 0)
        found.push_back("the rerun ends with " + std::to_string(again.exitCode) + ": " +
                        again.output.substr(again.output.size() > 300 ? again.output.size() - 300 : 0));
      for (const std::string& v : CheckFinal(scenario, night, interrupted, ReadForCheck(root), fault.forGood))
        found.push_back("after the rerun: " + v);
    }
    for (const std::string& v : found) violations.push_back(hook.substr(14) + ": " + v);
    fs::remove_all(root);
  }
  EXPECT_GT(fired, 0) << "the hook never fired";
  EXPECT_TRUE(violations.empty()) << violations.size() << " violations in " << fired << " disturbed runs:\n"
                                  << Show(violations, 25);
}

INSTANTIATE_TEST_SUITE_P(Nights, SweepTest, testing::ValuesIn(SweepCases()),
                         [](const testing::TestParamInfo<SweepCase>& p) {
                           return p.param.scenario + "_" + p.param.fault.name;
                         });

// ---- power cuts -------------------------------------------------------------------

// The drive a disk may keep when the power goes right after the Nth
// operation, in each worst case, run again cleanly.  Every point of the
// small nights is cut; the last point is the cut right after a whole run.
// The journal the cut is replayed from is the programs' own account; every
// sync and rename it claims must also be a call the preloaded shim saw the
// kernel answer, or the replay would trust a sync never made; and no run
// syncs the whole file system.
class PowerCutTest : public testing::TestWithParam<std::string> {};

TEST_P(PowerCutTest, NothingLostWhereverThePowerGoes) {
  const Scenario& scenario = Find(GetParam());
  const Night& night = Undisturbed(scenario);
  ASSERT_EQ(night.referenceRun.exitCode, 0) << night.referenceRun.output << night.referenceRun.errors;

  testsupport::TempDir scratch;
  std::vector<std::string> violations;
  std::set<std::string> checked;
  int cuts = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, kMostOperations);
    const std::string root = scratch / "drive";
    const std::string journal = scratch / "journal", calls = scratch / "calls";
    fs::remove_all(root);
    fs::remove(journal);
    fs::remove(calls);
    powercut::WriteDrive(night.before, root);
    std::map<std::string, std::string> settings = syscalls::Preload(calls);
    settings["KARN_FAIL_AT"] = std::to_string(n) + ":kill";
    settings["KARN_JOURNAL"] = journal;
    const Outcome run = RunKarn(scenario, root, settings);
    const std::string hook = HookLine(run);
    const std::string point = hook.empty() ? "after the whole run" : hook.substr(14);
    ++cuts;
    std::vector<powercut::Effect> effects;
    try {
      effects = powercut::ParseJournal(testsupport::FileExists(journal) ? testsupport::ReadFile(journal) : "");
    } catch (const std::exception& e) {
      violations.push_back(point + ": journal: " + e.what());
      break;
    }
    if (hook.empty() && effects.empty()) violations.push_back("the whole run wrote no journal");
    const std::vector<syscalls::Call> made = syscalls::ReadLog(calls);
    for (const std::string& v : syscalls::ClaimedNotMade(effects, made))
      violations.push_back(point + ": journal: " + v);
    // A sync of the whole file system would wait for every other program's
    // unwritten data on the drive.
    for (const syscalls::Call& call : made)
      if (call.kind == "syncfs") violations.push_back(point + ": syncfs of " + call.path);
    for (powercut::Loss loss : powercut::kEveryLoss) {
      const std::string where = point + ", " + powercut::LossName(loss) + ": ";
      powercut::Drive cut;
      try {
        cut = powercut::AfterCut(night.before, root, effects, loss);
      } catch (const std::exception& e) {
        violations.push_back(where + "journal: " + e.what());
        continue;
      }
      if (!checked.insert(Key(cut)).second) continue;
      const std::string again = scratch / "again";
      fs::remove_all(again);
      powercut::WriteDrive(cut, again);
      for (const std::string& v : CheckInterrupted(scenario, night, cut)) violations.push_back(where + v);
      const Outcome rerun = RunKarn(scenario, again);
      if (rerun.exitCode != 0) violations.push_back(where + "the rerun ends with " + std::to_string(rerun.exitCode));
      for (const std::string& v : CheckFinal(scenario, night, cut, ReadForCheck(again)))
        violations.push_back(where + "after the rerun: " + v);
    }
    if (hook.empty()) break;
  }
  EXPECT_GT(cuts, 1) << "the hook never fired";
  EXPECT_TRUE(violations.empty()) << violations.size() << " violations in " << cuts << " cuts:\n"
                                  << Show(violations, 25);
}

std::vector<std::string> ScenarioNames() {
  std::vector<std::string> names;
  for (const Scenario& s : Scenarios()) names.push_back(s.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Nights, PowerCutTest, testing::ValuesIn(ScenarioNames()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// ---- syncing off --------------------------------------------------------------------

// With KARN_SYNC=never the journal of a whole night holds its effects and
// no sync; with the default it holds syncs, so the check can fail.
TEST(SyncSettingTest, NeverMeansNoSyncInAWholeNight) {
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    for (const std::string setting : {"never", ""}) {
      testsupport::TempDir dir;
      const std::string root = dir / "drive";
      fs::create_directories(root);
      scenario.build(root);
      const Outcome run = RunKarn(scenario, root, {{"KARN_JOURNAL", dir / "journal"}, {"KARN_SYNC", setting}});
      EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
      ASSERT_TRUE(testsupport::FileExists(dir / "journal")) << "no journal written";
      int syncs = 0, others = 0;
      for (const powercut::Effect& e : powercut::ParseJournal(testsupport::ReadFile(dir / "journal"))) {
        if (e.kind == "fsync" || e.kind == "dirsync")
          ++syncs;
        else
          ++others;
      }
      EXPECT_GT(others, 0);
      if (setting == "never") {
        EXPECT_EQ(syncs, 0);
        // The bags are made again from the drive's own copy, so their
        // members are compared rather than their stamped bytes.
        const powercut::Drive drive = ReadForCheck(root);
        const std::vector<std::string> v = CheckFinal(scenario, Undisturbed(scenario), drive, drive);
        EXPECT_TRUE(v.empty()) << "the night differs unsynced:\n" << Show(v);
      } else {
        EXPECT_GT(syncs, 0);
      }
    }
  }
}

}  // namespace
}  // namespace night
