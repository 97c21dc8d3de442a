// Every failure explains itself: beside its unchanged console line, one line
// on standard error names the host path and gives the system's reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/hosttree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunKarn;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// Passed to the runs as their clock, so the console output does not vary with the day on which the
// tests run.
const std::string kMoment = "1992-03-07 09:05:00";

// One way to make a run fail, with both places where it must show: the end of the console output
// and the whole of standard error. No member has a default, so a case that needs no variables
// still writes an empty `{}`.
struct Case {
  const char* name;
  std::vector<std::string> words;
  // Applied to a freshly built sponsor tree before the run. It is empty where the failure comes
  // from the environment or from the words on the command line.
  std::function<void(const std::string& root)> mistake;
  std::map<std::string, std::string> environment;
  // Differs with the kind of failure. Where the console line reads "Runtime error", the code is
  // the number shown there: 002 gives 2, 003 gives 3 and 100 gives 100.
  int exitCode;
  std::string lastLine;  // the console's last line, as it always was
  std::string errors;    // "@" stands for the root's host path
};

// Puts the real root in for "@". The text is searched from its start after each replacement, so
// `root` itself must hold no "@", or the loop would not end.
std::string Expanded(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root);
  return text;
}

TEST(ExplainTest, EachFailureNamesItsHostPathAndTheReason) {
  // The host path is part of what is tested. With ZIRARU set to /srv/bbs/BBS, the name is taken as
  // a DOS path without a drive, so it is looked for in capitals below the root, as
  // @/SRV/BBS/BBS/ROUTING.BBS, and the explanation adds a hint on how ZIRARU is written.
  const std::vector<Case> cases = {
      {"no drive C:",
       {"GEN"},
       [](const std::string&) {},
       {{"KARN_ROOT", "/nonexistent"}},
       2,
       "\aUnable to find C:\\BBS\\ROUTING.BBS",
       "karn: C:\\BBS\\ROUTING.BBS is /nonexistent/BBS/ROUTING.BBS: No such file or directory\n"},
      {"ZIRARU a host path",
       {"GEN"},
       [](const std::string&) {},
       {{"ZIRARU", "/srv/bbs/BBS"}},
       2,
       "\aUnable to find /srv/bbs/BBS\\ROUTING.BBS",
       "karn: /srv/bbs/BBS\\ROUTING.BBS is @/SRV/BBS/BBS/ROUTING.BBS: No such file or directory (ZIRARU is a DOS "
       "path, e.g. C:\\BBS)\n"},
      {"the routing file a directory",
       {"GEN"},
       [](const std::string& root) {
         // The file has to go first: create_directories cannot make a directory where a regular
         // file of that name stands.
         fs::remove(root + "/BBS/ROUTING.BBS");
         fs::create_directories(root + "/BBS/ROUTING.BBS");
       },
       {},
       2,
       "\aUnable to find C:\\BBS\\ROUTING.BBS",
       "karn: C:\\BBS\\ROUTING.BBS is @/BBS/ROUTING.BBS: a directory, not a file\n"},
      {"a section heading missing",
       {"GEN"},
       [](const std::string& root) { WriteFile(root + "/BBS/ROUTING.BBS", testsupport::Crlf({"001 E05/012 $"})); },
       {},
       2,
       "\aUnable to find \"ROUTING INSTRUCTIONS\"",
       "karn: C:\\BBS\\ROUTING.BBS is @/BBS/ROUTING.BBS: no line reads exactly ROUTING INSTRUCTIONS with a line "
       "after it\n"},
      {"ZIRARU not set",
       {"GEN"},
       [](const std::string&) {},
       {{"ZIRARU", ""}},
       1,
       "\aUnable to find ZIRARU",
       "karn: ZIRARU is not set: it names the host's configuration directory as a DOS path, e.g. C:\\BBS\n"},
      {"COMSPEC not set",
       {"GEN"},
       [](const std::string&) {},
       {{"COMSPEC", ""}},
       1,
       "Unable to find COMSPEC in the environment",
       "karn: COMSPEC is not set: it names the command interpreter that runs pkzip and pkunzip, karncmd (e.g. "
       "/usr/bin/karncmd)\n"},
      {"no mode word",
       {"GNE"},
       [](const std::string&) {},
       {},
       3,
       "\aNeed GEN, BAG or DIST as the first parameter.",
       "karn: the first parameter is \"GNE\": it must be GEN, BAG or DIST, in any case\n"},
      {"a missing MESSAGE.CTL",
       {"GEN"},
       [](const std::string& root) { fs::remove(root + "/ECHO/E05012/MESSAGE.CTL"); },
       {},
       2,
       "Runtime error 002 at open C:\\ECHO\\E05012\\MESSAGE.CTL.",
       "karn: C:\\ECHO\\E05012\\MESSAGE.CTL is @/ECHO/E05012/MESSAGE.CTL: No such file or directory\n"},
      {"an empty GCONSOL.CTL",
       {"BAG"},
       [](const std::string& root) {
         WriteFile(root + "/MAILOUT/GCONSOL.CTL", "");
         // A queued Karn gives BAG work to do, so that the run gets as far as reading the empty
         // GCONSOL.CTL.
         WriteFile(root + "/KARNOUT/K1892012.E05", "a Karn");
       },
       {},
       100,
       "Runtime error 100 at read \\MAILOUT\\GCONSOL.CTL.",
       "karn: \\MAILOUT\\GCONSOL.CTL is @/MAILOUT/GCONSOL.CTL: the file ends before a whole record, or holds none\n"},
      {"a missing area directory",
       {"GEN"},
       [](const std::string& root) { fs::remove_all(root + "/ECHO"); },
       {},
       3,
       "Runtime error 003 at open C:\\ECHO\\E05012\\MESSAGE.CTL.",
       "karn: C:\\ECHO\\E05012\\MESSAGE.CTL is @/ECHO/E05012/MESSAGE.CTL: No such file or directory (a directory on "
       "the way is missing)\n"},
      {"\\KARNIN a file where the directory goes, over a read-only KARNOUT.CTL",
       {"GEN"},
       [](const std::string& root) { WriteFile(root + "/NETMAIL/MESSAGE.CTL", testsupport::HeaderBytes(1) + "x"); },
       {},
       100,
       "Runtime error 100 at read C:\\NETMAIL\\MESSAGE.CTL.",
       "karn: C:\\NETMAIL\\MESSAGE.CTL is @/NETMAIL/MESSAGE.CTL: the file ends before a whole record, or holds "
       "none\n"},
  };
  // A new tree for each case, so one mistake cannot hide or cause the failure of another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    testsupport::BuildSponsorTree(root.path());
    c.mistake(root.path());

    const RunResult run = RunKarn(root.path(), c.words, kMoment, c.environment);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    // The search below starts at size() - 2, which would wrap round to a huge number for a shorter
    // output. The assertion ends the test before that can happen.
    ASSERT_GE(run.output.size(), 2u);
    // Starts just before the closing newline to find the one that ends the line above. For
    // "ab\ncd\n", six characters long, the search runs back from index 4, finds index 2, and the
    // text from index 3 is "cd\n". With a single line nothing is found, and the text is taken from
    // index 0.
    const std::size_t last = run.output.rfind('\n', run.output.size() - 2);
    EXPECT_EQ(run.output.substr(last == std::string::npos ? 0 : last + 1), c.lastLine + "\n") << run.output;
    // Compared in full, so a second line on standard error, or one worded differently, fails the
    // case.
    EXPECT_EQ(run.errors, Expanded(c.errors, root.path()));
  }
}

// A tree the run may not write, as the user the night runs as: the reason
// is the system's.
TEST(ExplainTest, ATreeTheRunCannotWrite) {
  // Only root can hand the run over to another user. As an ordinary user the test would own the
  // tree, and the write would succeed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  if (!testsupport::FileExists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  ::chmod(root.path().c_str(), 0755);  // owned by root: nobody may not make \KARNIN
  // LD_PRELOAD and FAKETIME are emptied because the fixed clock's shared memory belongs to root,
  // and the run is made as nobody. This run therefore has the real time, and nothing expected
  // below depends on the date.
  auto env = testsupport::KarnEnvironment(root.path(), kMoment, {{"LD_PRELOAD", ""}, {"FAKETIME", ""}});
  const RunResult run = testsupport::RunProgram(
      "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", testsupport::KarnBinary(), "BAG"}, env,
      root.path());
  // Code 5 goes with "Runtime error 005" on the console, while the system's own reason,
  // "Permission denied", goes to standard error.
  EXPECT_EQ(run.exitCode, 5) << run.output;
  // Searched for and not compared whole, since other console output may surround it. The two lines
  // are looked for as one text, so the error must follow directly on the announcement of the
  // directory.
  EXPECT_NE(run.output.find("Creating directory : \\KARNIN\nRuntime error 005 at make directory \\KARNIN.\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.errors, "karn: \\KARNIN is " + root.path() + "/KARNIN: Permission denied\n");
}

// karncmd explains its failures the same way.
TEST(ExplainTest, KarncmdExplainsToo) {
  // No sponsor tree is built: karncmd needs no more here than the drive's root and the directory
  // it packs from.
  TempDir root;
  fs::create_directories(root / "KARNWORK");
  WriteFile(root / "KARNWORK/K1892012.E05", "a Karn");
  // The archive is to go into \NOWHERE, which was not made, so the failure comes when the archive
  // is to be written and not when the Karns are read. KARN_ROOT ties the DOS paths to the
  // temporary directory.
  const RunResult run = testsupport::RunProgram(testsupport::KarncmdBinary(),
                                                {"/c", "pkzip", "-m", "\\NOWHERE\\G0001003.012", "\\KARNWORK\\*.*"},
                                                {{"KARN_ROOT", root.path()}}, root.path());
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("\apkzip: Runtime error 003"), std::string::npos) << run.output;
  // The name is checked as far as its directory, which leaves open what file in \NOWHERE karncmd
  // tried to write when it failed.
  EXPECT_NE(run.errors.find("karncmd: \\NOWHERE\\"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find(" is " + root.path() + "/NOWHERE/"), std::string::npos) << run.errors;
  // With -m, pkzip erases what it has packed. A failed pack must leave the Karn in place, or it
  // would be lost without ever having reached an archive.
  EXPECT_TRUE(testsupport::FileExists(root / "KARNWORK/K1892012.E05"));
}

}  // namespace

namespace {

// A directory on the way that cannot be read: the run's explanation still
// names the host path, and the check says it cannot look.
TEST(ExplainTest, ADirectoryThatCannotBeRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  if (!testsupport::FileExists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  for (const auto& entry : fs::recursive_directory_iterator(root.path()))
    ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
  // The tree goes to nobody first, the root included, so that BBS, given back to root on the next
  // line, is the one obstacle in the way.
  ASSERT_EQ(::chown(root.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((root / "BBS").c_str(), 0, 0), 0);
  ::chmod((root / "BBS").c_str(), 0700);
  auto env = testsupport::KarnEnvironment(root.path(), kMoment, {{"LD_PRELOAD", ""}, {"FAKETIME", ""}});
  // Runs karn with a single word as nobody, so GEN and the check meet the same tree and the same
  // permissions.
  auto asNobody = [&](const std::string& word) {
    return testsupport::RunProgram(
        "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", testsupport::KarnBinary(), word}, env,
        root.path());
  };
  const RunResult gen = asNobody("GEN");
  // A directory that may not be searched is reported as error 005 and not as "Unable to find",
  // which the table above expects for a routing file that is missing.
  EXPECT_EQ(gen.exitCode, 5) << gen.output;
  EXPECT_NE(gen.output.find("Runtime error 005 at search C:\\BBS\\ROUTING.BBS.\n"), std::string::npos) << gen.output;
  EXPECT_EQ(gen.errors, "karn: C:\\BBS\\ROUTING.BBS is " + root.path() + "/BBS/ROUTING.BBS: Permission denied\n");

  const RunResult check = asNobody("--check");
  // The check gives 2 and not 1: it could not look at all, which is different from having found a
  // mistake.
  EXPECT_EQ(check.exitCode, 2) << check.output;
  EXPECT_EQ(check.output, "read directory " + root.path() + "/BBS: Permission denied: nothing more can be looked at\n");
}

}  // namespace

namespace {

// An interpreter that cannot be started says why: missing, or not a
// program that may be run.
TEST(ExplainTest, ACommandInterpreterThatCannotBeStarted) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  // BAG calls the interpreter to pack, so there must be a Karn waiting for it.
  WriteFile(root / "KARNOUT/K1892012.E05", "a Karn");
  // Plain text that is not marked as executable. Even root is refused when a file has no execute
  // permission at all, so this test needs no change of user.
  WriteFile(root / "notaprogram", "text");
  const RunResult bag = RunKarn(root.path(), {"BAG"}, kMoment, {{"COMSPEC", "/nonexistent/karncmd"}});
  // Code 8 stands for a failed pack and code 7, below, for a failed unpack, so the two modes can
  // be told apart by their exit codes.
  EXPECT_EQ(bag.exitCode, 8) << bag.output;
  EXPECT_NE(bag.output.find("\aCOMSPEC /nonexistent/karncmd could not be started\n"), std::string::npos) << bag.output;
  EXPECT_EQ(bag.errors, "karn: COMSPEC is /nonexistent/karncmd: No such file or directory\n");

  // The path exists this time, so the reason must change from "No such file or directory" to
  // "Permission denied".
  const RunResult dist = RunKarn(root.path(), {"DIST"}, kMoment, {{"COMSPEC", root / "notaprogram"}});
  EXPECT_EQ(dist.exitCode, 7) << dist.output;
  EXPECT_EQ(dist.errors, "karn: COMSPEC is " + root / "notaprogram" + ": Permission denied\n");
}

}  // namespace
