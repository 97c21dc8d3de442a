// The program's own settings: a value the manual does not list ends the run
// before anything is touched; a run that must wait for the drive says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/hosttree.h"

namespace {

using testsupport::RunKarn;
using testsupport::RunResult;
using testsupport::TempDir;

// Every run in these tests is given this one moment, and the successful BAG runs below expect an
// elapsed time of 0 seconds with it.
const std::string kMoment = "1992-03-07 09:05:00";

// `line` is the whole console output expected, bell and newline included, since it is compared for
// equality and not searched for.
struct BadSetting {
  std::string name, value, line;
};

TEST(SettingsTest, AValueTheManualDoesNotListEndsTheRunTouchingNothing) {
  // The values sit close to good ones: a wrong capital ("Never"), a number with a tail ("10s"), a
  // drive letter just outside D to Z, a path without its leading slash.
  const std::vector<BadSetting> cases = {
      {"KARN_SYNC", "Never", "\aKARN_SYNC=Never: KARN_SYNC takes always or never\n"},
      {"KARN_SYNC", "0", "\aKARN_SYNC=0: KARN_SYNC takes always or never\n"},
      {"KARN_LOCK_WAIT", "abc",
       "\aKARN_LOCK_WAIT=abc: KARN_LOCK_WAIT takes a whole number of seconds, 0 to 999999999\n"},
      {"KARN_LOCK_WAIT", "-1", "\aKARN_LOCK_WAIT=-1: KARN_LOCK_WAIT takes a whole number of seconds, 0 to 999999999\n"},
      {"KARN_LOCK_WAIT", "10s",
       "\aKARN_LOCK_WAIT=10s: KARN_LOCK_WAIT takes a whole number of seconds, 0 to 999999999\n"},
      {"KARN_CONSOLE", "syslog", "\aKARN_CONSOLE=syslog: KARN_CONSOLE takes dos or journal\n"},
      {"KARN_DRIVE_d", "/srv/d",
       "\aKARN_DRIVE_d=/srv/d: the drives are KARN_DRIVE_D to KARN_DRIVE_Z (a capital letter); drive C: is "
       "KARN_ROOT\n"},
      {"KARN_DRIVE_C", "/srv/c",
       "\aKARN_DRIVE_C=/srv/c: the drives are KARN_DRIVE_D to KARN_DRIVE_Z (a capital letter); drive C: is "
       "KARN_ROOT\n"},
      {"KARN_DRIVE_DD", "/srv/d",
       "\aKARN_DRIVE_DD=/srv/d: the drives are KARN_DRIVE_D to KARN_DRIVE_Z (a capital letter); drive C: is "
       "KARN_ROOT\n"},
      {"KARN_DRIVE_E", "srv/e",
       "\aKARN_DRIVE_E=srv/e: KARN_DRIVE_E takes an absolute host directory, beginning with /\n"},
  };
  for (const BadSetting& c : cases) {
    SCOPED_TRACE(c.name + "=" + c.value);
    // A new empty directory for each case, so anything listed at the end was made by that run.
    TempDir root;
    // Another run holds the drive: the check comes before the wait, so a
    // mistyped setting is told at once.
    const int lock = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An flock belongs to the open file, so a run that opens the same directory for itself
    // conflicts with it. LOCK_NB makes a failure show here at once instead of hanging the test.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    // In a KARN_LOCK_WAIT case the name appears twice but with the same value, so "10s" is never
    // displaced by "5", whichever entry is kept.
    const RunResult run = RunKarn(root.path(), {"GEN"}, kMoment,
                                  {{c.name, c.value}, {"KARN_LOCK_WAIT", c.name == "KARN_LOCK_WAIT" ? c.value : "5"}});
    ::close(lock);

    // 1 is the exit code for a bad setting; a run that gives up on the lock ends with 10, as the
    // last test shows.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, c.line);
    // A run that had begun to wait would have announced it here.
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(testsupport::ListDirectory(root.path()).empty());
  }
}

TEST(SettingsTest, EveryBadSettingHasItsLineAndTheValuesTheManualListsPass) {
  TempDir root;
  // Both mistakes are reported in one run, KARN_SYNC first, although KARN_CONSOLE sorts before it
  // by name. No tree has been built yet.
  const RunResult bad = RunKarn(root.path(), {"BAG"}, kMoment, {{"KARN_SYNC", "yes"}, {"KARN_CONSOLE", "Journal"}});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.output,
            "\aKARN_SYNC=yes: KARN_SYNC takes always or never\n"
            "\aKARN_CONSOLE=Journal: KARN_CONSOLE takes dos or journal\n");

  // Together the sets cover both words of each choice, both ends of the wait (0 and 999999999) and
  // the first and last drive letters. Nobody holds the lock, so the huge wait costs nothing.
  for (const std::map<std::string, std::string>& good : std::vector<std::map<std::string, std::string>>{
           {{"KARN_SYNC", "always"}, {"KARN_LOCK_WAIT", "0"}, {"KARN_CONSOLE", "dos"}},
           {{"KARN_SYNC", "never"}, {"KARN_LOCK_WAIT", "999999999"}, {"KARN_DRIVE_D", root.path()}},
           {{"KARN_DRIVE_Z", root.path()}, {"KARN_CONSOLE", "journal"}}}) {
    // The root is shared by all three sets, so the tree is laid out again before each BAG.
    testsupport::BuildSponsorTree(root.path());
    const RunResult run = RunKarn(root.path(), {"BAG"}, kMoment, good);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Elapsed time = 0 seconds"), std::string::npos) << run.output;
  }
}

// A run that waits for the drive says so once, on standard error, and the
// console stays as it was; a run that does not wait says nothing.
TEST(SettingsTest, AWaitForTheDriveIsSaidOnceOnStandardError) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  const int lock = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  // The test keeps the lock throughout, so the one second must run out.
  const RunResult waited = RunKarn(root.path(), {"BAG"}, kMoment, {{"KARN_LOCK_WAIT", "1"}});
  EXPECT_EQ(waited.exitCode, 10);
  EXPECT_EQ(waited.output, "\aDrive C: is in use by another KARN run; gave up after 1 seconds\n");
  EXPECT_EQ(waited.errors,
            "karn: Drive C: is in use by another KARN run; waiting up to 1 seconds\n"
            "karn: C:\\ is " +
                root.path() + ": another KARN run holds its lock\n");

  // With a wait of 0 the "waiting up to" line is absent and only the lock's holder is reported;
  // the exit code is still 10.
  const RunResult atOnce = RunKarn(root.path(), {"BAG"}, kMoment, {{"KARN_LOCK_WAIT", "0"}});
  EXPECT_EQ(atOnce.exitCode, 10);
  EXPECT_EQ(atOnce.errors, "karn: C:\\ is " + root.path() + ": another KARN run holds its lock\n");
  ::close(lock);

  // Closing the descriptor released the lock, so this run may wait a second but has no need to,
  // and standard error stays empty.
  const RunResult free = RunKarn(root.path(), {"BAG"}, kMoment, {{"KARN_LOCK_WAIT", "1"}});
  EXPECT_EQ(free.exitCode, 0) << free.output;
  EXPECT_EQ(free.errors, "");
}

}  // namespace
