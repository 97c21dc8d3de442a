// karn --check: one case per mistake it finds, each on the sponsor tree with
// that one mistake made; the tree as built and the sample network check
// clean, and the check changes nothing and takes no lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/hosttree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Crlf;
using testsupport::RunKarn;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// The clock handed to the runs unless a case names another moment, so that text worked out from
// the date stays the same whatever day the tests run. The case for a blank in the Karn name
// replaces it.
const std::string kMoment = "1992-03-07 09:05:00";
// The whole output of a check with no finding, newline included. It is compared as a whole, so one
// extra line on standard output fails the clean cases.
const std::string kClean = "Nothing found that would make a night go wrong.\n";

// Every entry below `root` with its bytes, mode and change time: what a
// look that touches nothing leaves exactly as it was.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Keyed by path, so the comparison of two snapshots does not depend on the order in which the
  // directories are walked, and an entry that was added or removed shows as a key without a
  // partner.
  std::map<std::string, std::string> seen;
  // The walk yields what lies below `root` but not `root` itself: a file added there shows as a
  // new key, while the root's own mode and time are not recorded.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    ::lstat(entry.path().c_str(), &st);
    // The time taken is st_mtim, which a write moves and a read does not, so the check may read
    // the files freely. On a directory it moves when an entry is made or removed, which also
    // betrays a file below the root that was created and erased again between two snapshots.
    std::string state =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // Bytes are added for regular files; a directory is told by its mode and time alone. With the
    // bytes in the state, a rewrite that put the old time back would still show.
    if (entry.is_regular_file()) state += " " + testsupport::ReadFile(entry.path());
    seen[entry.path()] = state;
  }
  return seen;
}

std::string Routing(const std::vector<std::string>& routing, const std::vector<std::string>& distribution) {
  std::vector<std::string> lines{"ROUTING INSTRUCTIONS"};
  lines.insert(lines.end(), routing.begin(), routing.end());
  lines.push_back("END");
  lines.push_back("MESSAGE DISTRIBUTION");
  lines.insert(lines.end(), distribution.begin(), distribution.end());
  lines.push_back("END");
  return Crlf(lines);
}

// A distribution line that gives E05/012 its area, for the cases whose mistake lies elsewhere:
// without it they would also draw the finding about a conference that has no area.
const std::string kArea = "E05/012 C:\\ECHO\\E05012 ,Sysop_Chat";

// The last two members have defaults, so a case may stop after `lines`. One that changes the
// moment alone must still write an empty `{}` for the environment, since the members are filled in
// order.
struct Case {
  const char* name;
  // Run once on a freshly built tree, before the first snapshot, so what it changes is not taken
  // for a change made by the check. It does nothing where the mistake lies in the environment or
  // in the date.
  std::function<void(const std::string& root)> mistake;
  // The lines expected, "@" standing for the root's host path.
  std::vector<std::string> lines;
  // Variables for this one run. The case that sets COMSPEC to an empty string expects the finding
  // "is not set", so in this table an empty value serves to take a variable away.
  std::map<std::string, std::string> environment = {};
  // Needed where the finding depends on the date: on 1989-09-01 the number in the Karn's name is
  // 974, three digits in a place of four, which gives "K 974012.E05" with its blank.
  std::string moment = kMoment;
};

// Turns the expected lines into the exact output, with a newline after each, an empty list giving
// an empty text. The findings name host paths, and the root is a new temporary directory for each
// case, so the path can be filled in only at this point.
std::string Expanded(const std::vector<std::string>& lines, const std::string& root) {
  std::string text;
  for (std::string line : lines) {
    // The search starts again from the front after each replacement, so a line may hold several
    // "@". The same restart means that `root` must not contain "@" itself, or the loop would find
    // it again without end.
    for (std::size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, root);
    text += line + "\n";
  }
  return text;
}

// Replaces the tree's routing file as a whole; a case has to pass the correct lines that it wants
// to keep along with the mistaken one.
void WriteRouting(const std::string& root, const std::vector<std::string>& routing,
                  const std::vector<std::string>& distribution) {
  WriteFile(root + "/BBS/ROUTING.BBS", Routing(routing, distribution));
}

TEST(CheckTest, OneCasePerFinding) {
  const std::string routing = "C:\\BBS\\ROUTING.BBS (@/BBS/ROUTING.BBS) ";
  // A case lists all the findings that its mistake causes, in the order of the output. One mistake
  // can cause two: a wrong tag in the routing file also leaves the conference of GCONSOL.CTL
  // without a routing entry, and an empty GCONSOL.CTL also leaves node 012/003 of KARN.CTL without
  // a record.
  const std::vector<Case> cases = {
      {"a tag not E, two digits, slash, three digits",
       [](const std::string& root) { WriteRouting(root, {"001 E3O/005 $"}, {"E3O/005 C:\\ECHO\\E05012 ,Chat"}); },
       {routing + "line 2: the conference tag \"E3O/005\" is not E, two digits, \"/\" and three digits (as E05/012)",
        "\\MAILOUT\\GCONSOL.CTL (@/MAILOUT/GCONSOL.CTL) record 1: conference E05/012 (for 012/003) is not in "
        "ROUTING INSTRUCTIONS of C:\\BBS\\ROUTING.BBS: its Karns are queued and posted nowhere"}},
      {"a conference line without $ or >",
       [](const std::string& root) { WriteRouting(root, {"001 E05/012"}, {kArea}); },
       {routing + "line 2: E05/012 has neither \"$\" (sponsored here) nor \">\" and the system that feeds it: GEN "
                  "passes over it and DIST takes the line itself for its sponsor"}},
      {"the tag where the first word belongs",
       [](const std::string& root) { WriteRouting(root, {"E05/012 $"}, {kArea}); },
       {routing + "line 2: E05/012 stands where DIST expects the line's first word: DIST passes over it (write a "
                  "word before the tag, as \"001 E05/012 $\")"}},
      {"a sponsored conference with no area",
       [](const std::string& root) { WriteRouting(root, {"001 E05/012 $"}, {"E05/012 ,Sysop_Chat"}); },
       {routing + "line 2: E05/012 has no line with its area (a drive path, as C:\\ECHO\\E05012) in "
                  "C:\\BBS\\ROUTING.BBS: GEN posts its Karn into \\MESSAGE.CTL at the root of C:"}},
      {"a received conference with no distribution line",
       [](const std::string& root) {
         WriteRouting(root, {"001 E05/012 $", "002 E11/100 > 012/007 Seaview"}, {kArea});
       },
       {routing + "line 3: E11/100 has no line in C:\\BBS\\ROUTING.BBS: DIST queues its Karns and posts them nowhere"}},
      {"a Karn name with a blank (a day below 1000)",
       [](const std::string&) {},
       {routing + "line 3: GEN would name the Karn of E05/012 \"K 974012.E05\", which holds a blank: BAG erases it "
                  "unsent"},
       {},
       "1989-09-01 09:05:00"},
      {"a node of KARN.CTL that GCONSOL.CTL never names",
       [](const std::string& root) {
         // Adds 012/009 as the second line of KARN.CTL and leaves GCONSOL.CTL as built, so no
         // record names the new node.
         WriteFile(root + "/KARNOUT/KARN.CTL", Crlf({"012/003 Lakeside hub", "012/009 Harbour"}));
         // The node list must know 012/009 too, or the check would add its finding about a node
         // that NODELIST.BBS lacks. The other two lines keep this system and the hub known.
         WriteFile(root + "/BBS/NODELIST.BBS",
                   Crlf({testsupport::NodelistLine("012/001", "Sponsor", "AB", "Riverton", "C"),
                         testsupport::NodelistLine("012/003", "Hub", "CD", "Lakeside", "*"),
                         testsupport::NodelistLine("012/009", "", "EF", "Harbour", "C")}));
       },
       {"\\KARNOUT\\KARN.CTL (@/KARNOUT/KARN.CTL) line 2: node 012/009 is named by no record of "
        "\\MAILOUT\\GCONSOL.CTL: BAG sends it no Karn"}},
      {"a node of KARN.CTL that NODELIST.BBS lacks",
       [](const std::string& root) {
         // The reverse of the case before: 012/005 gets a record in GCONSOL.CTL below and is left
         // out of the node list, so the node list is what the finding names.
         WriteFile(root + "/KARNOUT/KARN.CTL", Crlf({"012/003 Lakeside hub", "012/005 New"}));
         // The first two numbers of a record are the node and the next two the conference: {12, 3,
         // 5, 12, ...} asks for E05/012 on behalf of 012/003. The second record does the same for
         // 012/005.
         WriteFile(root + "/MAILOUT/GCONSOL.CTL",
                   testsupport::ConsolBytes({{12, 3, 5, 12, 1800}, {12, 5, 5, 12, 1800}}));
       },
       {"\\KARNOUT\\KARN.CTL (@/KARNOUT/KARN.CTL) line 2: node 012/005 is not in C:\\BBS\\NODELIST.BBS: the Karns "
        "show it without code, flag and city"}},
      {"an area without MESSAGE.CTL",
       [](const std::string& root) { fs::remove(root + "/ECHO/E05012/MESSAGE.CTL"); },
       {"C:\\ECHO\\E05012\\MESSAGE.CTL (@/ECHO/E05012/MESSAGE.CTL): cannot be opened as the run opens it (Runtime "
        "error 002 at open C:\\ECHO\\E05012\\MESSAGE.CTL.): posting E05/012 ends the run there"}},
      {"an area with an empty MESSAGE.CTL",
       [](const std::string& root) { WriteFile(root + "/ECHO/E05012/MESSAGE.CTL", ""); },
       {"C:\\ECHO\\E05012\\MESSAGE.CTL (@/ECHO/E05012/MESSAGE.CTL): is empty: posting E05/012 ends the run with "
        "\"Runtime error 100\""}},
      {"an area whose MESSAGE.CTL is not whole headers",
       [](const std::string& root) {
         // One whole header of 128 bytes and 50 bytes more, 178 in all: record 1 can be read, and
         // the finding has to name record 2 with the 50 bytes left over.
         WriteFile(root + "/NETMAIL/MESSAGE.CTL", testsupport::HeaderBytes(1) + std::string(50, 'x'));
       },
       {"C:\\NETMAIL\\MESSAGE.CTL (@/NETMAIL/MESSAGE.CTL) record 2: is 50 bytes, not a whole 128-byte header: GEN's "
        "request scan ends the run with \"Runtime error 100\""}},
      {"an area without ROZURU",
       [](const std::string& root) { fs::remove_all(root + "/ECHO/E05012/ROZURU"); },
       {"C:\\ECHO\\E05012\\ROZURU (@/ECHO/E05012/ROZURU): is not a directory: posting E05/012 ends the run where a "
        "text is written"}},
      {"a working directory that is a file",
       [](const std::string& root) { WriteFile(root + "/KARNWORK", "x"); },
       {"\\KARNWORK (@/KARNWORK): is a file, not a directory: the run cannot write its Karns there"}},
      {"COMSPEC not executable",
       [](const std::string&) {},
       {"COMSPEC=/usr/lib/karncmd-missing is not an executable file: BAG cannot pack (exit code 8), DIST cannot "
        "unpack (exit code 7)"},
       {{"COMSPEC", "/usr/lib/karncmd-missing"}}},
      {"COMSPEC a name not on PATH",
       [](const std::string&) {},
       {"COMSPEC=karncmd-missing is not an executable file: BAG cannot pack (exit code 8), DIST cannot unpack (exit "
        "code 7)"},
       {{"COMSPEC", "karncmd-missing"}}},
      {"COMSPEC not set",
       [](const std::string&) {},
       {"COMSPEC is not set: every run ends with \"Unable to find COMSPEC in the environment\""},
       {{"COMSPEC", ""}}},
      {"a setting with a value not listed",
       [](const std::string&) {},
       {"KARN_SYNC=Never: KARN_SYNC takes always or never: every run ends at once with exit code 1"},
       {{"KARN_SYNC", "Never"}}},
      {"a conference of GCONSOL.CTL not in the routing instructions",
       [](const std::string& root) {
         // The first record stays right; the second asks for 7 and 1, written E07/001 in the
         // finding, which the routing file does not list. The finding must therefore say record 2.
         WriteFile(root + "/MAILOUT/GCONSOL.CTL",
                   testsupport::ConsolBytes({{12, 3, 5, 12, 1800}, {12, 3, 7, 1, 1800}}));
       },
       {"\\MAILOUT\\GCONSOL.CTL (@/MAILOUT/GCONSOL.CTL) record 2: conference E07/001 (for 012/003) is not in ROUTING "
        "INSTRUCTIONS of C:\\BBS\\ROUTING.BBS: its Karns are queued and posted nowhere"}},
      {"an empty GCONSOL.CTL",
       [](const std::string& root) { WriteFile(root + "/MAILOUT/GCONSOL.CTL", ""); },
       {"\\MAILOUT\\GCONSOL.CTL (@/MAILOUT/GCONSOL.CTL): is empty: GEN and BAG end with \"Runtime error 100\"",
        "\\KARNOUT\\KARN.CTL (@/KARNOUT/KARN.CTL) line 1: node 012/003 is named by no record of "
        "\\MAILOUT\\GCONSOL.CTL: "
        "BAG sends it no Karn"}},
      {"a GCONSOL.CTL with a part record",
       [](const std::string& root) {
         // A whole record of 10 bytes followed by 3 more, so the remainder is reported as record 2
         // with its size. The first record still names 012/003, which keeps the finding about
         // KARN.CTL away.
         WriteFile(root + "/MAILOUT/GCONSOL.CTL", testsupport::ConsolBytes({{12, 3, 5, 12, 1800}}) + "xyz");
       },
       {"\\MAILOUT\\GCONSOL.CTL (@/MAILOUT/GCONSOL.CTL) record 2: is 3 bytes, not a whole 10-byte record: GEN and BAG "
        "end with \"Runtime error 100\""}},
      {"no KARN.CTL",
       [](const std::string& root) { fs::remove(root + "/KARNOUT/KARN.CTL"); },
       {"\\KARNOUT\\KARN.CTL (@/KARNOUT/KARN.CTL): cannot be read (Runtime error 002 at open \\KARNOUT\\KARN.CTL.): "
        "GEN "
        "and DIST end with \"Runtime error 002\", BAG sends no Karn"}},
      {"no netmail area in VEVIVO.BBS",
       [](const std::string& root) { WriteFile(root + "/BBS/VEVIVO.BBS", Crlf({"~C:\\NETMAIL Netmail"})); },
       {"C:\\BBS\\VEVIVO.BBS (@/BBS/VEVIVO.BBS): names no netmail area (\"~\", its directory and a blank after a "
        "line's first field): GEN scans \\MESSAGE.CTL at the root of C: for requests"}},
      {"this system's address not in the node list",
       [](const std::string& root) {
         // The address is put together from the text as written, giving "12/1", while node list
         // lines carry three digits on both sides, as 012/001. The numbers are equal and still do
         // not match.
         WriteFile(root + "/BBS/schedule.bbs", Crlf({"NET=12", "NODE=1", "CITY=Riverton"}));
       },
       {"C:\\BBS\\schedule.bbs (@/BBS/schedule.bbs): this system's address \"12/1\" (NET= and NODE=, three digits "
        "each) has no line with a code in C:\\BBS\\NODELIST.BBS: the Karns show this system without code and flag"}},
      {"no routing file",
       [](const std::string& root) { fs::rename(root + "/BBS/ROUTING.BBS", root + "/BBS/R.BBS"); },
       {"C:\\BBS\\ROUTING.BBS (@/BBS/ROUTING.BBS): cannot be read (Runtime error 002 at open C:\\BBS\\ROUTING.BBS.): "
        "GEN and DIST end with \"Unable to find\" and exit code 2",
        "C:\\BBS\\ROUTING.BBS (@/BBS/ROUTING.BBS): cannot be read (Runtime error 002 at open C:\\BBS\\ROUTING.BBS.): "
        "GEN and DIST end with \"Unable to find\" and exit code 2"}},
      {"no section heading",
       [](const std::string& root) {
         // Written without Routing(), which would put the second heading in. The area line stays,
         // so what is missing is the heading and not the lines that belong under it.
         WriteFile(root + "/BBS/ROUTING.BBS", Crlf({"ROUTING INSTRUCTIONS", "001 E05/012 $", "END", kArea, "END"}));
       },
       {routing.substr(0, routing.size() - 1) +
        ": has no line MESSAGE DISTRIBUTION with lines after it: the run ends with \"Unable to find \"MESSAGE "
        "DISTRIBUTION\"\" and exit code 2"}},
  };
  // Each case gets its own directory and its own sponsor tree, so no mistake carries over into the
  // next case and the order of the table does not matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    testsupport::BuildSponsorTree(root.path());
    c.mistake(root.path());
    // Taken after the mistake and before the run; a snapshot of the tree as built would already
    // differ by the mistake.
    const auto before = Snapshot(root.path());

    const RunResult run = RunKarn(root.path(), {"--check"}, c.moment, c.environment);

    // Exit code 1 says that something was found. 0 stands for a clean check and 2 for one that
    // could not look, as the other tests here show.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // Compared as a whole, so a finding too many fails as surely as one that is missing, and the
    // order counts.
    EXPECT_EQ(run.output, Expanded(c.lines, root.path()));
    // Holds for mistakes such as the missing MESSAGE.CTL too: the check must report the gap and
    // not fill it.
    EXPECT_EQ(Snapshot(root.path()), before);
  }
}

// The tree the whole-program tests start from is set up right; so is every
// system of the sample network for the night it runs.  Seaview's
// GCONSOL.CTL is empty, which only GEN and BAG read: a leaf's night, DIST
// alone, checks clean, and a night with BAG, named by a mode word or by
// KARN_NIGHT, is told that BAG would end with 100 once DIST has queued a
// Karn.
TEST(CheckTest, TheSponsorTreeAndTheSampleNetworkCheckClean) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  const RunResult sponsor = RunKarn(root.path(), {"--check"}, kMoment);
  EXPECT_EQ(sponsor.exitCode, 0) << sponsor.output;
  EXPECT_EQ(sponsor.output, kClean);
  // The directories a run would make are still missing.
  EXPECT_FALSE(fs::exists(root / "KARNIN"));
  // The clean result above shows that a missing KARNWORK is no finding, whereas a file of that
  // name is one.
  EXPECT_FALSE(fs::exists(root / "KARNWORK"));

  TempDir network;
  // The example script builds the trees of all the systems below the given directory, so this test
  // also keeps the shipped example in step with the check.
  const RunResult made = testsupport::RunProgram(
      "/bin/bash", {std::string(KARN_SOURCE_DIR) + "/examples/network.sh", network / "net"}, {}, "");
  // ASSERT and not EXPECT: without the trees the loops below would report nothing but failures
  // that follow from this one.
  ASSERT_EQ(made.exitCode, 0) << made.output << made.errors;
  struct Night {
    std::string system;
    std::vector<std::string> words;
    std::map<std::string, std::string> environment;
  };
  // The night to be checked is named either by mode words after --check, in either case of
  // letters, or by KARN_NIGHT. Leaf2 is checked clean by both ways, since with DIST alone its
  // empty GCONSOL.CTL is not read.
  const std::vector<Night> nights = {
      {"sponsor", {"--check", "GEN", "BAG"}, {}}, {"sponsor", {"--check"}, {}},
      {"hub", {"--check", "DIST", "BAG"}, {}},    {"leaf1", {"--check", "DIST"}, {}},
      {"leaf2", {"--check", "dist"}, {}},         {"leaf2", {"--check"}, {{"KARN_NIGHT", "DIST"}}},
  };
  for (const Night& night : nights) {
    SCOPED_TRACE(night.system + " " + night.words.back());
    const RunResult run = RunKarn(network / ("net/" + night.system), night.words, kMoment, night.environment);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, kClean);
  }
  const std::string tree = network / "net/leaf2";
  // The same tree that passed above now yields this one line, so the difference comes from the
  // night that was named and not from the files.
  const std::string emptyConsol = "\\MAILOUT\\GCONSOL.CTL (" + tree +
                                  "/MAILOUT/GCONSOL.CTL): is empty: GEN and BAG end with \"Runtime error 100\"\n";
  // Three ways to a night with BAG in it: nothing named at all, the words DIST and BAG, and both
  // in KARN_NIGHT. The first shows that a check without a named night looks at what GEN and BAG
  // read as well.
  for (const Night& night : std::vector<Night>{{"leaf2", {"--check"}, {}},
                                               {"leaf2", {"--check", "DIST", "BAG"}, {}},
                                               {"leaf2", {"--check"}, {{"KARN_NIGHT", "DIST BAG"}}}}) {
    SCOPED_TRACE(night.words.back());
    const RunResult run = RunKarn(tree, night.words, kMoment, night.environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, emptyConsol);
  }
}

// A directory the run could not write, seen as the user the night runs as.
TEST(CheckTest, ADirectoryTheRunCannotWrite) {
  // Root passes over the permission bits, so as root the test needs setpriv to become another
  // user. An ordinary user is stopped by the mode alone and needs no such program.
  if (::geteuid() == 0 && !testsupport::FileExists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  fs::create_directories(root / "KARNIN");
  fs::create_directories(root / "KARNWORK");
  std::vector<std::string> words{"--check"};
  std::string program = testsupport::KarnBinary();
  if (::geteuid() == 0) {
    // Root may write anywhere: the check runs as nobody, who owns the tree
    // but for \KARNOUT.
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    // The walk above does not visit the root itself, so it is handed over separately.
    ASSERT_EQ(::chown(root.path().c_str(), 65534, 65534), 0);
    // Must come after the walk, which gave this directory to nobody along with the rest.
    ASSERT_EQ(::chown((root / "KARNOUT").c_str(), 0, 0), 0);
    // The old program path goes in here, before `program` is overwritten below. The command
    // becomes setpriv with its options, then the karn binary, then --check.
    words.insert(words.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  ::chmod((root / "KARNOUT").c_str(), 0555);
  // Without the fixed clock: the clock library's shared memory is root's.
  auto env = testsupport::KarnEnvironment(root.path(), kMoment, {{"LD_PRELOAD", ""}, {"FAKETIME", ""}});
  // Goes through RunProgram and not RunKarn, since the program started may be setpriv. The mode is
  // put back right after it, so that an ordinary user can still clear the directory away.
  const RunResult run = testsupport::RunProgram(program, words, env, root.path());
  ::chmod((root / "KARNOUT").c_str(), 0755);

  EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, "\\KARNOUT (" + root.path() +
                            "/KARNOUT): is not writable: the run ends where it writes there (\"Runtime error 005\")\n");
}

// It cannot look without ZIRARU or a drive C:, and says why.
TEST(CheckTest, WithoutTheConfigurationItCannotLook) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  const RunResult noZiraru = RunKarn(root.path(), {"--check"}, kMoment, {{"ZIRARU", ""}});
  // Exit code 2 sets "could not look" apart from 1, "looked and found something", so a caller can
  // tell a broken setting from a broken tree.
  EXPECT_EQ(noZiraru.exitCode, 2);
  EXPECT_EQ(noZiraru.output,
            "ZIRARU is not set: every run ends with \"Unable to find ZIRARU\"; nothing more can be looked at\n");
  // A path inside the temporary directory that was never made, so it is sure to be missing.
  const RunResult noRoot = RunKarn(root.path(), {"--check"}, kMoment, {{"KARN_ROOT", root / "missing"}});
  EXPECT_EQ(noRoot.exitCode, 2);
  EXPECT_EQ(noRoot.output,
            "C:\\ (" + root / "missing" + ") is not a directory (KARN_ROOT): nothing can be looked at\n");
}

// While a run holds the drive the check still looks, at once, and says
// first that what it reads may be half done.
TEST(CheckTest, ARunHoldingTheDriveIsSaidFirstAndNotWaitedFor) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  // The lock is taken on the root directory itself, so holding it adds no file to the tree.
  // O_CLOEXEC keeps the descriptor from living on in the program that is started.
  const int lock = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // LOCK_NB makes a lock that cannot be had fail at once and not hang the test. If the lock were
  // not held, the line expected below would have no reason to appear.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  // With a wait of 600 allowed, a check that queued for the lock would stall here, because the
  // lock is released only after the run has returned.
  const RunResult run = RunKarn(root.path(), {"--check"}, kMoment, {{"KARN_LOCK_WAIT", "600"}});
  ::close(lock);
  // The notice about the other run is not a finding: the exit code stays 0, and the clean line
  // still follows it.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "Drive C: is in use by another KARN run: what is read here may be half done\n" + kClean);
  EXPECT_EQ(run.errors, "");
}

// The switches choose the files as they do for a mode.
TEST(CheckTest, TheSwitchesNameTheFiles) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  // The tree's own ROUTING.BBS stays correct, so the finding below can come only from this second
  // file.
  WriteFile(root / "BBS/OTHER.BBS", Routing({"001 E05/012"}, {kArea}));
  // The switch gives a bare file name, and the expected line shows it looked up in the
  // configuration directory, as C:\BBS\OTHER.BBS.
  const RunResult run = RunKarn(root.path(), {"--check", "/R:OTHER.BBS"}, kMoment);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output,
            "C:\\BBS\\OTHER.BBS (" + root.path() +
                "/BBS/OTHER.BBS) line 2: E05/012 has neither \"$\" (sponsored here) nor \">\" and the "
                "system that feeds it: GEN passes over it and DIST takes the line itself for its sponsor\n");
}

}  // namespace
