// The guards of a night: planted links in the work directories, one run at
// a time per drive, and a command interpreter that is missing or fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "reliability/night.h"
#include "reliability/powercut.h"
#include "support/hosttree.h"

namespace night {
namespace {

namespace fs = std::filesystem;

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The Karns (or bags) a night adds to a directory.
std::vector<std::string> Made(const Night& night, const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& [path, bytes] : night.reference.files)
    if (path.starts_with(directory + "/") && !night.before.files.count(path) &&
        !IsTemporary(path.substr(directory.size() + 1)))
      names.push_back(path.substr(directory.size() + 1));
  return names;
}

// ---- planted links --------------------------------------------------------------

struct LinkCase {
  std::string scenario;
  std::string directory;
  std::string name;   // empty: the first file the night makes there
  bool dangling;      // the link names a file that does not exist
  bool finalName;     // not a temporary's name
  bool written;       // the run writes in that directory: it must refuse or remove the link
  std::string spelt;  // the directory's name as the host spells it
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.scenario << ", " << c.spelt << "\\" << c.name << (c.dangling ? ", dangling" : "");
}

// A work directory's name as a host may spell it: as the program makes it,
// in small letters, or in mixed case.
std::vector<std::string> Spellings(const std::string& directory) {
  std::string lower = directory, mixed = directory;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t i = 1; i < mixed.size(); ++i) mixed[i] = lower[i];
  return {directory, lower, mixed};
}

std::vector<LinkCase> LinkCases() {
  const struct {
    std::string scenario, directory;
    bool temporaries;       // a directory where temporaries are written
    std::string finalName;  // empty: the first file the night makes there
    bool written;
  } places[] = {
      {"GenOnTheFirst", "KARNOUT", true, "", true},
      {"DistReceivedBag", "KARNIN", true, "K1891012.E05", true},
      {"DistReceivedBag", "KARNOUT", true, "", true},
      {"BagTwoNodes", "MAILOUT", true, "", true},
      {"BagTwoNodes", "KARNWORK", false, "K1891012.E05", true},
      // A waiting Karn that is a link, where BAG only reads and erases: it
      // must not pack what the link names.
      {"BagTwoNodes", "KARNOUT", false, "K1892100.E11", false},
  };
  std::vector<LinkCase> cases;
  for (const auto& p : places) {
    for (const std::string& spelt : Spellings(p.directory)) {
      for (bool dangling : {false, true}) {
        if (p.temporaries) {
          cases.push_back({p.scenario, p.directory, "~KARNTMP.$$$", dangling, false, true, spelt});
          cases.push_back({p.scenario, p.directory, "~KRN0000.$$$", dangling, false, true, spelt});
        }
        cases.push_back({p.scenario, p.directory, p.finalName, dangling, true, p.written, spelt});
      }
    }
  }
  return cases;
}

class LinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, NothingIsWrittenThroughAPlantedLink) {
  const LinkCase& c = GetParam();
  const Scenario& scenario = Find(c.scenario);
  const Night& night = Undisturbed(scenario);
  std::string name = c.name;
  if (name.empty()) {
    const std::vector<std::string> made = Made(night, c.directory);
    ASSERT_FALSE(made.empty()) << "the night makes nothing in " << c.directory;
    name = made.front();
  }
  testsupport::TempDir dir;
  const std::string root = dir / "drive";
  powercut::WriteDrive(night.before, root);
  const std::string target = dir / (c.dangling ? "outside/none" : "outside/target");
  testsupport::WriteFile(dir / "outside/target", "outside the drive: keep me");
  // The host's spelling of the directory: the one the drive has renamed to
  // it, or made so when the night would make it.
  if (fs::exists(root + "/" + c.directory) && c.spelt != c.directory)
    fs::rename(root + "/" + c.directory, root + "/" + c.spelt);
  fs::create_directories(root + "/" + c.spelt);
  const std::string planted = root + "/" + c.spelt + "/" + name;
  fs::remove(planted);
  fs::create_symlink(target, planted);

  const Outcome run = RunKarn(scenario, root);

  EXPECT_EQ(testsupport::ReadFile(dir / "outside/target"), "outside the drive: keep me");
  EXPECT_FALSE(testsupport::FileExists(dir / "outside/none"));
  EXPECT_EQ(testsupport::ListDirectory(dir / "outside"), std::vector<std::string>{"target"});
  EXPECT_TRUE(!c.written || run.exitCode != 0 || !IsLink(planted))
      << "the run ended with 0 and left the link " << c.spelt << "/" << name << "\n"
      << run.output << run.errors;
  // Nor is what the link names read into a bag.
  for (const auto& [path, bytes] : ReadForCheck(root).files) {
    if (!path.starts_with("MAILOUT/G0") && !path.starts_with(c.spelt + "/G0")) continue;
    for (const auto& [member, content] : ReadBag(bytes).members) {
      EXPECT_NE(content, "outside the drive: keep me") << path << " holds " << member;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, LinkTest, testing::ValuesIn(LinkCases()),
                         [](const testing::TestParamInfo<LinkCase>& p) {
                           std::string name = p.param.scenario + "_" + p.param.spelt + "_" +
                                              (p.param.finalName                ? "FinalName"
                                               : p.param.name == "~KARNTMP.$$$" ? "OldTemporary"
                                                                                : "Temporary") +
                                              (p.param.dangling ? "_Dangling" : "");
                           return name;
                         });

// What a dead run left under a temporary's name in \KARNOUT, \KARNIN or
// \MAILOUT is removed at start-up by every mode, not only where the mode
// writes: GEN packs no bag, yet a half bag in \MAILOUT goes.
TEST(TemporaryTest, EveryModeSweepsTheDeadRunsTemporariesAtStartUp) {
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    testsupport::TempDir dir;
    const std::string root = dir / "drive";
    powercut::WriteDrive(Undisturbed(scenario).before, root);
    std::vector<std::string> planted;
    for (const char* directory : {"KARNOUT", "KARNIN", "MAILOUT"})
      for (const char* name : {"~KRN0002.$$$", "~KARNTMP.$$$", "~krn00z9.$$$"}) {
        planted.push_back(root + "/" + directory + "/" + name);
        testsupport::WriteFile(planted.back(), "a dead run's half file");
      }

    const Outcome run = RunKarn(scenario, root);

    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    for (const std::string& path : planted) EXPECT_FALSE(testsupport::FileExists(path)) << path << " is left";
  }
}

// A directory under a temporary's name is no temporary of ours: it stays.
TEST(TemporaryTest, ADirectoryUnderATemporaryNameIsLeftAlone) {
  const Scenario& scenario = Find("GenOnTheFirst");
  testsupport::TempDir dir;
  const std::string root = dir / "drive";
  powercut::WriteDrive(Undisturbed(scenario).before, root);
  testsupport::WriteFile(root + "/KARNOUT/~KRN0001.$$$/inside", "kept");
  testsupport::WriteFile(root + "/KARNOUT/~KRN0002.$$$", "a dead run's half Karn");

  const Outcome run = RunKarn(scenario, root);

  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(testsupport::ReadFile(root + "/KARNOUT/~KRN0001.$$$/inside"), "kept");
  EXPECT_FALSE(testsupport::FileExists(root + "/KARNOUT/~KRN0002.$$$"));
}

// ---- one run at a time ------------------------------------------------------------

// Holds the drive's lock as another run would: the root directory of
// drive C: itself is locked, so the lock adds no file to the drive.
class HeldLock {
 public:
  explicit HeldLock(const std::string& root) {
    fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Without reaping it.
bool StillRunning(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

class TwoRunsTest : public testing::TestWithParam<std::string> {};

// Both runs wait while the lock is held; released, they end as the same two
// runs one after the other do.
TEST_P(TwoRunsTest, TheSecondWaitsAndBothEndAsIfOneAfterTheOther) {
  const Scenario& scenario = Find(GetParam());
  const Night& night = Undisturbed(scenario);
  testsupport::TempDir dir;

  const std::string sequential = dir / "sequential";
  powercut::WriteDrive(night.before, sequential);
  const Outcome first = RunKarn(scenario, sequential), second = RunKarn(scenario, sequential);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_EQ(second.exitCode, 0) << second.output;
  const Night oneAfterTheOther{night.before, ReadForCheck(sequential), first};

  const std::string root = dir / "drive";
  powercut::WriteDrive(night.before, root);
  HeldLock lock(root);
  const auto env = Environment(root, scenario.moment);
  const Started a = Start(testsupport::KarnBinary(), scenario.words, env, root, dir.path());
  const Started b = Start(testsupport::KarnBinary(), scenario.words, env, root, dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(StillRunning(a.pid)) << "a run did not wait for the lock";
  EXPECT_TRUE(StillRunning(b.pid)) << "a run did not wait for the lock";
  EXPECT_EQ(ReadForCheck(root).files, night.before.files) << "a waiting run touched the drive";
  lock.Release();
  const Outcome ra = Wait(a), rb = Wait(b);

  EXPECT_EQ(ra.exitCode, 0) << ra.output << ra.errors;
  EXPECT_EQ(rb.exitCode, 0) << rb.output << rb.errors;
  EXPECT_TRUE((ra.output == first.output && rb.output == second.output) ||
              (ra.output == second.output && rb.output == first.output))
      << "consoles:\n"
      << ra.output << "\n----\n"
      << rb.output << "\n---- one after the other:\n"
      << first.output << "\n----\n"
      << second.output;
  const powercut::Drive drive = ReadForCheck(root);
  const std::vector<std::string> v = CheckFinal(scenario, oneAfterTheOther, drive, drive);
  EXPECT_TRUE(v.empty()) << Show(v);
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoRunsTest, testing::Values("GenOnTheFirst", "DistReceivedBag", "BagTwoNodes"),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

struct BusyCase {
  std::string name;
  std::string scenario;
  bool karncmd;  // karncmd started by the host, not karn
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyDriveTest : public testing::TestWithParam<BusyCase> {};

// With a short wait the run gives up with its line and code and touches
// nothing.  The clock runs here, as it does on a host.
TEST_P(BusyDriveTest, GivesUpAfterTheWaitAndChangesNothing) {
  const BusyCase& c = GetParam();
  const Scenario& scenario = Find(c.scenario);
  testsupport::TempDir dir;
  const std::string root = dir / "drive";
  powercut::WriteDrive(Undisturbed(scenario).before, root);
  if (c.karncmd) testsupport::WriteFile(root + "/KARNWORK/K1892012.E05", "a Karn to pack");
  HeldLock lock(root);
  const powercut::Drive before = ReadForCheck(root);

  auto env = testsupport::KarnEnvironment(root, scenario.moment, {{"KARN_LOCK_WAIT", "1"}});
  const Outcome run =
      c.karncmd
          ? Wait(Start(testsupport::KarncmdBinary(),
                       {"/c", "pkzip", "-m", "\\MAILOUT\\G0001003.012", "\\KARNWORK\\*.*"}, env, root, dir.path()))
          : Wait(Start(testsupport::KarnBinary(), scenario.words, env, root, dir.path()));

  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.output, "\aDrive C: is in use by another KARN run; gave up after 1 seconds\n") << run.errors;
  const powercut::Drive after = ReadForCheck(root);
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.directories, before.directories);
}

INSTANTIATE_TEST_SUITE_P(Runs, BusyDriveTest,
                         testing::Values(BusyCase{"Gen", "GenOnTheFirst", false},
                                         BusyCase{"Dist", "DistReceivedBag", false},
                                         BusyCase{"Bag", "BagTwoNodes", false},
                                         BusyCase{"Karncmd", "BagTwoNodes", true}),
                         [](const testing::TestParamInfo<BusyCase>& p) { return p.param.name; });

// ---- the lock and what the interpreter leaves behind ---------------------------

// A wrapper named by COMSPEC that leaves a process behind: the drive is not
// locked once the run has ended.
TEST(LeftBehindTest, AProcessTheInterpreterLeavesHoldsNoLock) {
  const Scenario& scenario = Find("BagTwoNodes");
  const Night& night = Undisturbed(scenario);
  testsupport::TempDir dir;
  const std::string root = dir / "drive";
  powercut::WriteDrive(night.before, root);
  const std::string wrapper = dir / "wrapper.sh";
  testsupport::WriteFile(wrapper, "#!/bin/sh\nsleep 30 </dev/null >/dev/null 2>&1 &\necho $! >> '" + (dir / "left") +
                                      "'\nexec '" + testsupport::KarncmdBinary() + "' \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);
  const Outcome run = RunKarn(scenario, root, {{"COMSPEC", wrapper}});
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the drive stays locked after the run";
  ::close(fd);
  // The processes left behind are still there, and are ended here.
  std::istringstream left(testsupport::ReadFile(dir / "left"));
  int pids = 0;
  for (pid_t pid; left >> pid; ++pids) EXPECT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_GT(pids, 0);
}

// ---- the command interpreter ----------------------------------------------------

struct InterpreterCase {
  std::string name;
  std::string scenario;
  bool missing;       // COMSPEC names no program; else one that exits 3 ...
  bool killed;        // ... or that a signal (15) ends
  std::string after;  // the line the bell line follows
  std::string line;
  int exitCode;
};

void PrintTo(const InterpreterCase& c, std::ostream* os) { *os << c.name; }

class InterpreterTest : public testing::TestWithParam<InterpreterCase> {};

TEST_P(InterpreterTest, SaysSoKeepsTheMailAndEndsWithItsCode) {
  const InterpreterCase& c = GetParam();
  const Scenario& scenario = Find(c.scenario);
  const Night& night = Undisturbed(scenario);
  testsupport::TempDir dir;
  const std::string root = dir / "drive";
  powercut::WriteDrive(night.before, root);
  const std::string failing = dir / "failing.sh";
  testsupport::WriteFile(failing, c.killed ? "#!/bin/sh\nkill -TERM $$\nexit 4\n" : "#!/bin/sh\nexit 4\n");
  ::chmod(failing.c_str(), 0755);
  const std::string comspec = c.missing ? "/no/such/program" : failing;

  const Outcome run = RunKarn(scenario, root, {{"COMSPEC", comspec}});

  std::string line = c.line;
  if (const auto at = line.find("PROGRAM"); at != std::string::npos) line.replace(at, 7, comspec);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  EXPECT_NE(run.output.find(c.after + "\n" + line + "\n"), std::string::npos) << run.output;
  const powercut::Drive drive = ReadForCheck(root);
  for (const auto& [path, bytes] : night.before.files) {
    if (path.starts_with("MAILIN/")) {
      EXPECT_EQ(drive.files.count(path) ? drive.files.at(path) : "(gone)", bytes) << path;
    }
  }
  if (scenario.words.front() == "DIST") {
    EXPECT_TRUE(run.output.ends_with("\nElapsed time = 0 seconds\n\n")) << run.output;
  } else {
    // Nothing that waited is lost: each node's Karns wait for its next BAG
    // in its own kept directory, copies of what waited in \KARNOUT.
    std::vector<std::string> kept;
    for (const auto& [path, bytes] : drive.files) {
      if (!path.starts_with("KARNWORK/")) continue;
      kept.push_back(path);
      const std::string waited = "KARNOUT/" + path.substr(path.rfind('/') + 1);
      EXPECT_EQ(night.before.files.count(waited) ? night.before.files.at(waited) : "(none)", bytes) << path;
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"KARNWORK/012003/K1891012.E05", "KARNWORK/012003/K1892100.E11",
                                              "KARNWORK/012007/K1891012.E05"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Interpreters, InterpreterTest,
    testing::Values(InterpreterCase{"DistMissing", "DistReceivedBag", true, false, "Unpacking Karns ...",
                                    "\aCOMSPEC PROGRAM could not be started: the bags stay in \\MAILIN", 7},
                    InterpreterCase{"DistFailing", "DistReceivedBag", false, false, "Unpacking Karns ...",
                                    "\apkunzip failed with exit 4: the bags stay in \\MAILIN", 7},
                    InterpreterCase{"DistKilled", "DistReceivedBag", false, true, "Unpacking Karns ...",
                                    "\aCOMSPEC PROGRAM was ended by signal 15: the bags stay in \\MAILIN", 7},
                    InterpreterCase{"BagMissing", "BagTwoNodes", true, false,
                                    "Creating G0 bag for 012/003 Lakeside hub",
                                    "\aCOMSPEC PROGRAM could not be started", 8},
                    InterpreterCase{"BagFailing", "BagTwoNodes", false, false,
                                    "Creating G0 bag for 012/003 Lakeside hub", "\apkzip failed with exit 4", 8},
                    InterpreterCase{"BagKilled", "BagTwoNodes", false, true, "Creating G0 bag for 012/003 Lakeside hub",
                                    "\aCOMSPEC PROGRAM was ended by signal 15", 8}),
    [](const testing::TestParamInfo<InterpreterCase>& p) { return p.param.name; });

}  // namespace
}  // namespace night
