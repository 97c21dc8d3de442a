// Whole runs up to the mode's work, on fixture host trees with the clock
// fixed, and the main program's own steps in-process.
#include "app/run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/dos/clock.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/temporaries.h"
#include "support/capture.h"
#include "support/hosttree.h"

namespace {

using testsupport::RunKarn;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// A clock that stands still, so that the elapsed time is known.
const std::string kMoment = "1992-03-07 09:05:00";
// FAKETIME goes into the private copy of `extra` last, so it wins over any value the caller
// passed, and every other override is kept. An absolute time in this form holds the clock still,
// which lets tests expect exactly "Elapsed time = 0 seconds".
RunResult RunFrozen(const std::string& root, const std::vector<std::string>& args, const std::string& moment = kMoment,
                    std::map<std::string, std::string> extra = {}) {
  extra["FAKETIME"] = moment;
  return RunKarn(root, args, moment, extra);
}

// Lines 1 to 9 of every run on 7 March 1992 at 9.05, up to the empty line
// after the Mode line.
std::string Head(const std::string& word) {
  // Month, day and hour are padded to two places with blanks, but the minute is not padded at all,
  // so 9.05 prints as " 9:5". EchoDay counts from 1 January 1987 as 0: five years with one leap
  // day give 1826, and 66 more days to 7 March 1992 give 1892.
  return "\nKARN  2.1  \n\n   Date =  3/ 7/1992\n   Time =  9:5\nEchoDay = 1892\n   Mode = " + word + "\n\n";
}

// These lines hold for a run without switches, where the routing and distribution files are the
// same ROUTING.BBS. Tests compare them byte for byte, so the padding before each equals sign
// counts.
const std::string kConfiguration =
    "Configuration PATH   = C:\\BBS\n"
    "Routing Inst file    = C:\\BBS\\ROUTING.BBS\n"
    "Distribution file    = C:\\BBS\\ROUTING.BBS\n"
    "Netmail message area = C:\\NETMAIL\n";
// The last output of a run whose first parameter selects no mode: an empty line, the bell, and no
// elapsed time after it. Such a run ends with code 3.
const std::string kNoMode = "\n\aNeed GEN, BAG or DIST as the first parameter.\n";

TEST(RunTest, NoModeWordStillReadsTheConfigurationAndMakesTheDirectories) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());

  const RunResult run = RunFrozen(root.path(), {});

  EXPECT_EQ(run.exitCode, 3);
  // The order matters here: the configuration is read and the directories are made before the
  // missing mode is reported. KARNOUT has no line because the sponsor tree already holds it.
  EXPECT_EQ(run.output, Head("") + kConfiguration +
                            "Creating directory : \\KARNIN\n"
                            "Creating directory : \\KARNWORK\n" +
                            kNoMode);
  EXPECT_TRUE(std::filesystem::is_directory(root / "KARNIN"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "KARNWORK"));
}

TEST(RunTest, BagWithNothingWaitingEndsWithTheElapsedTime) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  // With both directories in place beforehand, no "Creating directory" line comes between the
  // configuration and the mode's output, so the whole output can be compared.
  std::filesystem::create_directories(root / "KARNIN");
  std::filesystem::create_directories(root / "KARNWORK");

  const RunResult run = RunFrozen(root.path(), {"bAg"});

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, Head("BAG") + kConfiguration + "\nNo Karns waiting\n\nElapsed time = 0 seconds\n\n");
}

TEST(RunTest, DistInSmallLettersSelectsTheMode) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());

  const RunResult run = RunFrozen(root.path(), {"dist"});

  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Only the start, one area line and the end are checked. The directories are not made beforehand
  // here, so their creation lines follow the configuration.
  EXPECT_TRUE(run.output.starts_with(Head("DIST") + kConfiguration)) << run.output;
  EXPECT_NE(run.output.find("\nEchomail message areas ...\nE05/012 sponsor Sysop Chat "), std::string::npos)
      << run.output;
  EXPECT_TRUE(run.output.ends_with("\n\nElapsed time = 0 seconds\n\n")) << run.output;
}

// Only the three words, whole, select a mode; the Mode line shows parameter
// 1 in capitals whatever it is, and the switches after it still count.
TEST(RunTest, OtherWordsSelectNoMode) {
  // Parameter 1 is always taken as the mode word, even when it looks like a switch: "/R:OTHER.BBS"
  // in first place leaves ROUTING.BBS in force, and the GEN after it is not looked at as a mode.
  // In second place the same switch changes both file lines. Capitals are made of the ASCII
  // letters alone, so byte E4 stays as it is. "--help" followed by another word is an ordinary
  // wrong mode, not a call for help.
  const struct {
    std::vector<std::string> args;
    std::string shown;
    std::string routingFile;
  } cases[] = {
      {{"generate"}, "GENERATE", "ROUTING.BBS"},
      {{"GE"}, "GE", "ROUTING.BBS"},
      {{"/R:OTHER.BBS", "GEN"}, "/R:OTHER.BBS", "ROUTING.BBS"},
      {{"x\xE4y", "/R:OTHER.BBS"}, "X\xE4Y", "OTHER.BBS"},
      {{"--HELP"}, "--HELP", "ROUTING.BBS"},
      {{"--help", "GEN"}, "--HELP", "ROUTING.BBS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir root;
    testsupport::BuildSponsorTree(root.path());
    // OTHER.BBS must exist for the row that selects it, since a routing file that cannot be found
    // ends the run with 2 before the mode is judged.
    WriteFile(root / "BBS/OTHER.BBS", "");
    std::filesystem::create_directories(root / "KARNIN");
    std::filesystem::create_directories(root / "KARNWORK");

    const RunResult run = RunFrozen(root.path(), c.args);

    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, Head(c.shown) +
                              "Configuration PATH   = C:\\BBS\n"
                              "Routing Inst file    = C:\\BBS\\" +
                              c.routingFile + "\nDistribution file    = C:\\BBS\\" + c.routingFile +
                              "\nNetmail message area = C:\\NETMAIL\n" + kNoMode);
  }
}

TEST(RunTest, ClockLines) {
  // The rows pin the edges of the day count. 1 January 2000 is 13 years of 365 days plus 3 leap
  // days, 4748. A date in 1986 gives just its day within the year, from 0, so 31 December is 364.
  // 18 September 2076 is day 32768, one more than a signed 16-bit number holds, and shows as
  // -32768.
  const struct {
    std::string moment;
    std::string lines;
  } cases[] = {
      {"1992-03-07 09:05:00", "   Date =  3/ 7/1992\n   Time =  9:5\nEchoDay = 1892\n"},
      {"2000-01-01 23:09:59", "   Date =  1/ 1/2000\n   Time = 23:9\nEchoDay = 4748\n"},
      {"1986-12-31 00:00:00", "   Date = 12/31/1986\n   Time =  0:0\nEchoDay = 364\n"},
      {"2076-09-18 18:30:00", "   Date =  9/18/2076\n   Time = 18:30\nEchoDay = -32768\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    TempDir root;
    testsupport::BuildSponsorTree(root.path());

    const RunResult run = RunFrozen(root.path(), {}, c.moment);

    // No mode word is given, so each run stops with 3 soon after the lines under test.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.output.starts_with("\nKARN  2.1  \n\n" + c.lines + "   Mode = \n\n")) << run.output;
  }
}

// Every early end of the failure table, in the order the checks run.
TEST(RunTest, FailureTable) {
  // `tail` is what follows the Mode line. It grows from row to row as the run gets further: the
  // environment is checked first, COMSPEC before ZIRARU, then the routing file, then the host
  // file.
  const struct {
    std::string name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> removed;
    std::string tail;
    int exitCode;
  } cases[] = {
      {"COMSPEC missing, without a bell", {{"COMSPEC", ""}}, {}, "Unable to find COMSPEC in the environment\n", 1},
      {"COMSPEC before ZIRARU",
       {{"COMSPEC", ""}, {"ZIRARU", ""}},
       {},
       "Unable to find COMSPEC in the environment\n",
       1},
      {"ZIRARU missing, with a bell", {{"ZIRARU", ""}}, {}, "\aUnable to find ZIRARU\n", 1},
      {"routing file missing",
       {},
       {"BBS/ROUTING.BBS"},
       "Configuration PATH   = C:\\BBS\n\aUnable to find C:\\BBS\\ROUTING.BBS\n",
       2},
      {"host file missing",
       {},
       {"BBS/VEVIVO.BBS"},
       "Configuration PATH   = C:\\BBS\nRouting Inst file    = C:\\BBS\\ROUTING.BBS\n"
       "Distribution file    = C:\\BBS\\ROUTING.BBS\nRuntime error 002 at ",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    testsupport::BuildSponsorTree(root.path());
    for (const auto& file : c.removed) std::filesystem::remove(root / file);

    const RunResult run = RunFrozen(root.path(), {"GEN"}, kMoment, c.environment);

    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.output.starts_with(Head("GEN") + c.tail)) << run.output;
    // The rows ending with 2 are held to their beginning only, because the runtime error's tail
    // stops before the place it names. The rows ending with 1 must match to the last byte.
    if (c.exitCode != 2) {
      EXPECT_EQ(run.output, Head("GEN") + c.tail);
    }
    // These all end before the working directories are looked at.
    EXPECT_FALSE(std::filesystem::exists(root / "KARNIN"));
  }
}

TEST(RunTest, AFileNamedKarnoutCountsAsTheDirectory) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  std::filesystem::remove_all(root / "KARNOUT");
  // The name is in small letters on purpose: the search for KARNOUT must find it regardless of
  // case. Any entry of that name is enough, so no creation line for KARNOUT appears and the file
  // keeps its contents.
  WriteFile(root / "karnout", "not a directory");

  const RunResult run = RunFrozen(root.path(), {});

  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.output,
            Head("") + kConfiguration + "Creating directory : \\KARNIN\nCreating directory : \\KARNWORK\n" + kNoMode);
  EXPECT_EQ(testsupport::ReadFile(root / "karnout"), "not a directory");
}

TEST(RunTest, ZiraruIsPrintedAndUsedAsFormed) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());

  // The value already ends in a backslash and has no drive letter. The program still adds its own
  // backslash, giving "\BBS\\ROUTING.BBS", and tidies nothing. That the netmail line is reached
  // shows the doubled form also opens the files, as a missing host file would have ended the run
  // before it.
  const RunResult run = RunFrozen(root.path(), {"x"}, kMoment, {{"ZIRARU", "\\BBS\\"}});

  EXPECT_EQ(run.exitCode, 3);
  EXPECT_TRUE(run.output.starts_with(Head("X") + "Configuration PATH   = \\BBS\\\n"
                                                 "Routing Inst file    = \\BBS\\\\ROUTING.BBS\n"
                                                 "Distribution file    = \\BBS\\\\ROUTING.BBS\n"
                                                 "Netmail message area = C:\\NETMAIL\n"))
      << run.output;
}

// Asking what the program is touches no file and needs no environment.
TEST(RunTest, VersionAndHelpTouchNothing) {
  for (const std::string word : {"--version", "--help"}) {
    SCOPED_TRACE(word);
    TempDir root;
    // RunProgram is called directly, so the run is handed neither COMSPEC nor ZIRARU, whose
    // absence ends an ordinary run with 1.
    const RunResult run =
        testsupport::RunProgram(testsupport::KarnBinary(), {word}, {{"KARN_ROOT", root.path()}}, root.path());

    EXPECT_EQ(run.exitCode, 0);
    if (word == "--version") {
      EXPECT_EQ(run.output, "KARN  2.1\n");
    } else {
      EXPECT_TRUE(run.output.starts_with("KARN  2.1")) << run.output;
      EXPECT_NE(run.output.find("Usage: karn GEN|BAG|DIST [/R:file] [/M:file] [XOFF]\n"), std::string::npos);
    }
    EXPECT_TRUE(testsupport::ListDirectory(root.path()).empty());
  }
}

// ---- the main program's own steps, in-process ------------------------------------

TEST(WorkDirectories, MissingOnesAreMadeAndLeftoverTemporariesRemoved) {
  TempDir root;
  testsupport::UseRoot(root.path());
  const std::string temporary = dos::kOldTemporaryName;
  // Writing this file also creates KARNOUT, which is why only the other two directories are
  // reported as made.
  WriteFile(root / ("KARNOUT/" + temporary), "half a Karn");
  WriteFile(root / "KARNOUT/K1892012.E05", "a Karn");

  const auto outcome = testsupport::Capture([] { app::CreateWorkDirectories(); });

  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, "Creating directory : \\KARNIN\nCreating directory : \\KARNWORK\n");
  EXPECT_EQ(testsupport::ListDirectory(root / "KARNOUT"), std::vector<std::string>{"K1892012.E05"});
  EXPECT_TRUE(std::filesystem::is_directory(root / "KARNWORK"));

  // The second call finds all three directories, so it prints nothing, yet it still clears
  // leftovers. This also shows that the clearing covers KARNIN and not just KARNOUT.
  WriteFile(root / ("KARNIN/" + temporary), "half a received Karn");
  EXPECT_EQ(testsupport::Capture([] { app::CreateWorkDirectories(); }).console, "");
  EXPECT_TRUE(testsupport::ListDirectory(root / "KARNIN").empty());
}

TEST(WorkDirectories, AFailingMakeDirectoryEndsTheRunKeepingWhatWasMade) {
  TempDir root;
  testsupport::UseRoot(root.path());
  // Operations 1 and 2 search for and make KARNOUT, 3 searches for KARNIN, and 4, making it, is
  // refused.
  dos::FailOperation(4, dos::kAccessDenied);  // search, make, search, make

  const auto outcome = testsupport::Capture([] { app::CreateWorkDirectories(); });
  // The fault setting is not bound to the captured call, so it is cleared before other tests in
  // this process use the same operations.
  dos::FailOperation(0, 0);

  EXPECT_EQ(outcome.runError, dos::kAccessDenied);
  // The line is printed before the directory is made, so KARNIN is announced though it never comes
  // to exist. KARNWORK is not reached.
  EXPECT_EQ(outcome.console, "Creating directory : \\KARNOUT\nCreating directory : \\KARNIN\n");
  EXPECT_EQ(testsupport::ListDirectory(root.path()), std::vector<std::string>{"KARNOUT"});
}

// Hundredths are dropped from both times before subtracting, so 0.99 to 1.00 counts as a whole
// second. Within a day the difference is kept to 16 bits: midnight to 23:59:59 gives 86399 - 65536
// = 20863. An end earlier than the start is taken as the next day and is not cut: 23:59:50 to
// 0:00:10 is 10 - 86390 + 86400 = 20.
TEST(ElapsedSeconds, SixteenBitWithinADayAndTrueAcrossMidnight) {
  const struct {
    dos::Time start, end;
    long seconds;
  } cases[] = {
      {{9, 5, 0, 0}, {9, 5, 0, 99}, 0},
      {{9, 5, 0, 99}, {9, 5, 1, 0}, 1},
      {{18, 0, 0, 0}, {18, 30, 0, 0}, 1800},
      {{18, 12, 15, 0}, {18, 12, 17, 0}, 2},  // 65535 to 65537
      {{0, 0, 0, 0}, {23, 59, 59, 0}, 86399 - 65536},
      {{23, 59, 50, 0}, {0, 0, 10, 0}, 20},
      {{12, 0, 0, 0}, {11, 59, 59, 0}, 86399},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::ElapsedSeconds(c.start, c.end), c.seconds)
        << c.start.hour << ":" << c.start.minute << ":" << c.start.second << " to " << c.end.hour << ":" << c.end.minute
        << ":" << c.end.second;
  }
}

TEST(MainTest, RunErrorsAndEndsBecomeExitCodes) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  testsupport::UseRoot(root.path());
  ::setenv("COMSPEC", "x", 1);
  ::setenv("ZIRARU", "C:\\BBS", 1);
  // The schedule is opened after the host file has supplied the netmail area and before the
  // working directories are made, so the error comes straight after the netmail line.
  std::filesystem::remove(root / "BBS/schedule.bbs");
  const char* argv[] = {"karn", "GEN"};

  testing::internal::CaptureStdout();
  const int code = app::Main(2, argv);
  const std::string console = testing::internal::GetCapturedStdout();

  EXPECT_EQ(code, 2);
  EXPECT_TRUE(
      console.ends_with("Netmail message area = C:\\NETMAIL\nRuntime error 002 at open C:\\BBS\\schedule.bbs.\n"))
      << console;

  const char* bare[] = {"karn"};
  testing::internal::CaptureStdout();
  // The schedule is still missing, but the routing file is checked earlier and decides the
  // message. It also comes before the complaint about the mode, so the code is 2 and not 3
  // although no word was given.
  std::filesystem::remove(root / "BBS/ROUTING.BBS");
  EXPECT_EQ(app::Main(1, bare), 2);
  EXPECT_TRUE(testing::internal::GetCapturedStdout().ends_with("\aUnable to find C:\\BBS\\ROUTING.BBS\n"));
}

}  // namespace
