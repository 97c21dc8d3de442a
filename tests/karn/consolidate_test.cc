// BAG: Karns gathered per node of KARN.CTL and handed to pkzip.
//
// Most tests point COMSPEC at a small shell script written here that stands
// in for pkzip: it records the command tail it received and the files it
// found in \KARNWORK, and then moves them (deletes them) or, as a failing
// archiver, leaves them.  The tests that read real bags run the built karncmd
// behind the same recorder.
#include "karn/consolidate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/runstate.h"
#include "karn/consoltable.h"
#include "support/capture.h"
#include "support/drivetest.h"
#include "support/hosttree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Consol;
using testsupport::ConsolBytes;
using testsupport::Crlf;
using testsupport::FileExists;
using testsupport::ListDirectory;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Kept as a string of its own so that literals can be joined to it with +. Written inside one
// literal, the escape would swallow any hex digit that follows: in "\x07COMSPEC" the C would be
// read as part of the number.
const std::string kBell = "\x07";

using testsupport::Outcome;

// A normal return needs both tests. A run that ends itself with code 0 also has runError 0, as
// when KARN.CTL is absent, and only endCode tells the two apart: it stays -1 when ConsolidateKarns
// came back to its caller.
bool Returned(const Outcome& outcome) { return outcome.runError == 0 && outcome.endCode == -1; }

enum class Archiver {
  kMoves,    // takes every file of \KARNWORK, as pkzip -m does
  kLeaves,   // records and does nothing
  kKarncmd,  // records and runs the real karncmd
};

class ConsolidateTest : public testsupport::DriveTest {
 protected:
  // The moving archiver is the default, so a plain test sees its nodes packed without asking for
  // it. A test that needs another one calls UseArchiver again, which rewrites pkzip.sh.
  void SetUp() override {
    DriveTest::SetUp();
    for (const char* dir : {"KARNOUT", "KARNWORK", "MAILOUT"}) fs::create_directories(root / dir);
    UseArchiver(Archiver::kMoves);
  }

  void UseArchiver(Archiver archiver) {
    const std::string log = Host("pkzip.log");
    std::string script = "#!/bin/sh\n";
    script += "for a in \"$@\"; do printf ' %s' \"$a\"; done >> '" + log + "'\n";
    script += "printf '\\n' >> '" + log + "'\n";
    // The files of the directory that the last parameter names
    // ("\KARNWORK\*.*", or a node's kept directory).
    script += "for last; do :; done\n";
    script += "dir='" + Host("") + "'$(printf '%s' \"$last\" | sed 's/\\\\[*][.][*]$//; s/\\\\/\\//g')\n";
    script += "for f in \"$dir\"/*; do\n";
    script += "  [ -f \"$f\" ] || continue\n";
    script += "  printf '  %s\\n' \"${f##*/}\" >> '" + log + "'\n";
    if (archiver == Archiver::kMoves) script += "  rm -f \"$f\"\n";
    script += "done\n";
    if (archiver == Archiver::kKarncmd)
      script += "exec '" + testsupport::KarncmdBinary() + "' \"$@\" > '" + Host("karncmd.out") + "' 2>&1\n";
    const std::string path = Host("pkzip.sh");
    WriteFile(path, script);
    ::chmod(path.c_str(), 0755);
    config::ComSpec = path;
  }

  // Each pkzip call: its command tail, then the files it found in \KARNWORK.
  std::string PkzipLog() const { return FileExists(Host("pkzip.log")) ? ReadFile(Host("pkzip.log")) : std::string(); }

  static Outcome Consolidate() { return testsupport::Capture(karn::ConsolidateKarns); }

  void WriteKarn(const std::string& name) { WriteFile(Host("KARNOUT/" + name), KarnText(name)); }
  static std::string KarnText(const std::string& name) {
    return Crlf({"Routing report " + name, "\xBA 120/045 Vivavad ODE \xBA", ""});
  }
  void WriteKarnCtl(const std::vector<std::string>& lines) { WriteFile(Host("KARNOUT/KARN.CTL"), Crlf(lines)); }
  void WriteConsol(const std::vector<Consol>& records) { WriteFile(Host("MAILOUT/GCONSOL.CTL"), ConsolBytes(records)); }

  // Names come in the order in which the archive holds them, so a comparison also checks that
  // order. A bag that unzip cannot list fails the test here, with unzip's output as the message.
  std::vector<std::string> BagMembers(const std::string& bag) const {
    auto listing = testsupport::RunProgram("/usr/bin/unzip", {"-Z1", Host("MAILOUT/" + bag)}, {}, "");
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    std::vector<std::string> names;
    std::size_t start = 0, end;
    // Each name ends with a newline: "A\nB\n" gives A and B. Text after the last newline would be
    // dropped.
    while ((end = listing.output.find('\n', start)) != std::string::npos) {
      names.push_back(listing.output.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }
  // With -p unzip writes the bare contents of the member, without messages of its own around them.
  // The member name is one argument, so a blank in it, as in "K 999012.E05", does not split it.
  std::string BagMember(const std::string& bag, const std::string& member) const {
    return testsupport::RunProgram("/usr/bin/unzip", {"-p", Host("MAILOUT/" + bag), member}, {}, "").output;
  }

  // The example node: 120/045 takes E05/012 and E11/100, whose Karns of day
  // 1500 wait.  The day stamps lie far in the past and the future: BAG does
  // not look at them.  The records of other nodes must not be taken.
  void BuildExampleNode() {
    WriteKarnCtl({"120/045 Vivavad ODE"});
    // The third record has net and node the other way round, 45/120 for 120/045, and its Karn of
    // E07/001 does wait. A comparison that mixed up the two numbers would copy that Karn. The
    // first record differs from the node in its node number alone.
    WriteConsol({{120, 46, 5, 12, 1500}, {120, 45, 5, 12, -32000}, {45, 120, 7, 1, 1500}, {120, 45, 11, 100, 32000}});
    // A Karn's name is K, four characters of the day, the second conference number in three
    // digits, then .E and the first number in two: day 1500 of E05/012 gives K1500012.E05.
    WriteKarn("K1500012.E05");
    WriteKarn("K1500100.E11");
    WriteKarn("K1500001.E07");
  }
};

// Stops before the line that names the bag, because that line is where the new-bag and
// existing-bag tests differ.
const std::string kExampleStart =
    "\n"
    "Consolidating Karns ...\n"
    "120/045 Vivavad ODE\n"
    "Copy \\KARNOUT\\K1500012.E05 to \\KARNWORK\n"
    "Copy \\KARNOUT\\K1500100.E11 to \\KARNWORK\n";
// The pkzip call of the example node into `bag`, with the two Karns it finds.
std::string ExampleNodeCall(const std::string& bag) {
  return " /c pkzip -m \\MAILOUT\\" + bag + " \\KARNWORK\\*.*\n  K1500012.E05\n  K1500100.E11\n";
}
// K1500001.E07 is listed although no node took it: the erasing goes by what lies in \KARNOUT, not
// by what was packed. Each name is printed with one blank before and three after, which makes four
// between neighbours.
const std::string kExampleEnd =
    "\n"
    "Erasing Karns ... \n"
    " K1500001.E07    K1500012.E05    K1500100.E11   \n";

// Follows one node through the real archiver: the copies are packed, the bag is read back, and the
// Karns are then erased from \KARNOUT.
TEST_F(ConsolidateTest, ExampleNodeIntoNewBag) {
  BuildExampleNode();
  UseArchiver(Archiver::kKarncmd);
  Outcome outcome = Consolidate();
  ASSERT_TRUE(Returned(outcome)) << outcome.console;
  EXPECT_EQ(outcome.console, kExampleStart + "Creating G0 bag for 120/045 Vivavad ODE\n" + kExampleEnd);
  // The bag's name is G, 0001, the node 045 and, after the dot, the net 120.
  EXPECT_EQ(PkzipLog(), ExampleNodeCall("G0001045.120"));
  EXPECT_EQ(BagMembers("G0001045.120"), (std::vector<std::string>{"K1500012.E05", "K1500100.E11"}));
  EXPECT_EQ(BagMember("G0001045.120", "K1500012.E05"), KarnText("K1500012.E05"));
  EXPECT_EQ(BagMember("G0001045.120", "K1500100.E11"), KarnText("K1500100.E11"));
  // KARN.CTL also begins with K but has to outlive the erasing, since the next BAG reads its nodes
  // from it.
  EXPECT_EQ(ListDirectory(Host("KARNOUT")), std::vector<std::string>{"KARN.CTL"});
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
  EXPECT_FALSE(karn::PackingFailed);
}

TEST_F(ConsolidateTest, ExampleNodeIntoExistingBag) {
  BuildExampleNode();
  // A bag of the node with mail in it, a later one of the node and one of
  // another node: the first of the node's bags gets the Karns.
  WriteFile(Host("PKT/MAIL.PKT"), "mail");
  for (const char* bag : {"G0003045.120", "G0007045.120", "G0001046.120"}) {
    auto made = testsupport::RunProgram(
        "/usr/bin/zip", {"-j", "-q", Host(std::string("MAILOUT/") + bag), Host("PKT/MAIL.PKT")}, {}, "");
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  UseArchiver(Archiver::kKarncmd);
  Outcome outcome = Consolidate();
  ASSERT_TRUE(Returned(outcome)) << outcome.console;
  EXPECT_EQ(outcome.console, kExampleStart + "Adding to G0003045.120\n" + kExampleEnd);
  EXPECT_EQ(PkzipLog(), ExampleNodeCall("G0003045.120"));
  EXPECT_EQ(BagMembers("G0003045.120"), (std::vector<std::string>{"MAIL.PKT", "K1500012.E05", "K1500100.E11"}));
  EXPECT_EQ(BagMember("G0003045.120", "K1500100.E11"), KarnText("K1500100.E11"));
  EXPECT_EQ(BagMembers("G0007045.120"), std::vector<std::string>{"MAIL.PKT"});
  EXPECT_EQ(BagMembers("G0001046.120"), std::vector<std::string>{"MAIL.PKT"});
  EXPECT_FALSE(FileExists(Host("MAILOUT/G0001045.120")));
  EXPECT_EQ(ListDirectory(Host("KARNOUT")), std::vector<std::string>{"KARN.CTL"});
}

TEST_F(ConsolidateTest, KarnNamedBeforeDay1000IntoTheBag) {
  // GEN's name of E05/012 on day 999 holds a blank after the "K".
  WriteKarnCtl({"120/045 Vivavad ODE"});
  // The record's day is 900 and the Karn's is 999: the Karn is looked up by its conference, and
  // the day part of its name may be any four characters, a blank among them.
  WriteConsol({{120, 45, 5, 12, 900}});
  WriteKarn("K 999012.E05");
  UseArchiver(Archiver::kKarncmd);
  Outcome outcome = Consolidate();
  ASSERT_TRUE(Returned(outcome)) << outcome.console;
  EXPECT_EQ(outcome.console,
            "\n"
            "Consolidating Karns ...\n"
            "120/045 Vivavad ODE\n"
            "Copy \\KARNOUT\\K 999012.E05 to \\KARNWORK\n"
            "Creating G0 bag for 120/045 Vivavad ODE\n"
            "\n"
            "Erasing Karns ... \n"
            " K 999012.E05   \n");
  EXPECT_EQ(BagMembers("G0001045.120"), std::vector<std::string>{"K 999012.E05"});
  EXPECT_EQ(BagMember("G0001045.120", "K 999012.E05"), KarnText("K 999012.E05"));
  EXPECT_EQ(ListDirectory(Host("KARNOUT")), std::vector<std::string>{"KARN.CTL"});
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
  EXPECT_FALSE(karn::PackingFailed);
}

TEST_F(ConsolidateTest, NoKarnsWaitingReadsNothingElse) {
  // No GCONSOL.CTL: it must not even be opened.
  WriteKarnCtl({"120/045 Vivavad ODE"});
  // A file that is no Karn lies beside KARN.CTL, so the directory is not empty and the message has
  // to come from the names that were found. Both files must still be there afterwards.
  WriteFile(Host("KARNOUT/NOTE.TXT"), "not a Karn");
  Outcome outcome = Consolidate();
  // Opening the absent GCONSOL.CTL would have ended the run with error 2, so a normal return shows
  // that it was left alone.
  EXPECT_TRUE(Returned(outcome));
  EXPECT_EQ(outcome.console, "\nNo Karns waiting\n");
  EXPECT_EQ(PkzipLog(), "");
  EXPECT_EQ(ListDirectory(Host("KARNOUT")), (std::vector<std::string>{"KARN.CTL", "NOTE.TXT"}));
}

TEST_F(ConsolidateTest, MissingKarnCtlEndsTheRunAndKeepsTheKarns) {
  WriteConsol({{120, 45, 5, 12, 1500}});
  WriteKarn("K1500012.E05");
  Outcome outcome = Consolidate();
  // The run ends itself with code 0 here instead of returning, so Returned would be false although
  // there is no run error. The Karn must survive, because no node has received it yet.
  EXPECT_EQ(outcome.endCode, 0);
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, "\nConsolidating Karns ...\n" + kBell + "Unable to find \\KARNOUT\\KARN.CTL\n");
  EXPECT_EQ(PkzipLog(), "");
  EXPECT_EQ(ListDirectory(Host("KARNOUT")), std::vector<std::string>{"K1500012.E05"});
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
}

TEST_F(ConsolidateTest, MissingKarnoutIsNotTakenForNoKarns) {
  // Only "no more files" means no Karn waits; a search that fails otherwise
  // goes on, and the run then ends on the first file it cannot open.
  fs::remove_all(Host("KARNOUT"));
  WriteConsol({{120, 45, 5, 12, 1500}});
  Outcome outcome = Consolidate();
  // 3 is the DOS code for a path that does not exist, against 2 for a file absent from a directory
  // that does. It shows that the run went on to open a file under \KARNOUT after the search had
  // failed.
  EXPECT_EQ(outcome.runError, 3);
  EXPECT_EQ(outcome.console, "\nConsolidating Karns ...\n");
}

TEST_F(ConsolidateTest, UnreadableConsolidationFileEndsTheRun) {
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    int code;
  };
  // An absent file gives 2, and a file that ends before a whole record is read gives 100. An empty
  // file belongs to the second kind and is not taken for a table without records. In the third
  // case one whole record comes before five odd bytes, and it does not save the run.
  const std::vector<Case> cases = {
      {"missing", false, "", 2},
      {"empty", true, "", 100},
      {"a short last record", true, ConsolBytes({{120, 45, 5, 12, 1500}}) + "\x01\x02\x03\x04\x05", 100},
      {"a single byte", true, "\x07", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table of records lives outside the fixture, so it is emptied between the cases of this
    // one test. The log is removed as well, since the script appends to it.
    karn::ClearConsolidation();
    fs::remove(Host("pkzip.log"));
    fs::remove(Host("MAILOUT/GCONSOL.CTL"));
    if (c.present) WriteFile(Host("MAILOUT/GCONSOL.CTL"), c.bytes);
    WriteKarnCtl({"120/045 Vivavad ODE"});
    WriteKarn("K1500012.E05");
    Outcome outcome = Consolidate();
    EXPECT_EQ(outcome.runError, c.code);
    // No node line follows the heading: the run fails on the records before it echoes the first
    // line of KARN.CTL.
    EXPECT_EQ(outcome.console, "\nConsolidating Karns ...\n");
    EXPECT_EQ(PkzipLog(), "");
    EXPECT_EQ(ListDirectory(Host("KARNOUT")), (std::vector<std::string>{"K1500012.E05", "KARN.CTL"}));
  }
}

// One BAG over KARN.CTL, GCONSOL.CTL and the waiting Karns, with an archiver
// that takes every file of \KARNWORK: its console, each pkzip call with the
// files it found, and what stays in \KARNOUT and \KARNWORK.
TEST_F(ConsolidateTest, WhatIsCopiedPackedAndErased) {
  const std::string copy12 = "Copy \\KARNOUT\\K1500012.E05 to \\KARNWORK\n";
  const std::string call12 =
      " /c pkzip -m \\MAILOUT\\G0001045.120 \\KARNWORK\\*.*\n"
      "  K1500012.E05\n";
  struct Case {
    const char* what;
    std::string karnCtl;  // the file's bytes
    std::vector<Consol> consol;
    std::vector<std::string> karns;
    std::vector<std::string> leftovers;  // files a dead run left in \KARNWORK
    std::string console;
    std::string pkzipLog;
    std::vector<std::string> karnWorkAfter;
  };
  const std::vector<Case> cases = {
      {"an empty KARN.CTL is one empty line, for node 0/0",
       "",
       {{120, 45, 11, 100, 1500}, {0, 0, 5, 12, 1500}},
       {"K1500012.E05", "K1500100.E11"},
       {},
       "\nConsolidating Karns ...\n\n" + copy12 +
           "Creating G0 bag for \n"
           "\n"
           "Erasing Karns ... \n"
           " K1500012.E05    K1500100.E11   \n",
       " /c pkzip -m \\MAILOUT\\G0001. \\KARNWORK\\*.*\n"
       "  K1500012.E05\n",
       {}},
      // 120/045 twice in KARN.CTL, E05/012 twice in its records; 012/003
      // takes nothing that waits (no Karn of E01/001) and so calls no pkzip.
      // The free text of a line is echoed unchanged, bytes beyond ASCII
      // included.
      {"nodes and conferences listed twice",
       Crlf({"120/045 first \xC7\xC4", "012/003", "120/045  again"}),
       {{120, 45, 5, 12, 1500}, {12, 3, 1, 1, 1500}, {120, 45, 5, 12, 1500}},
       {"K1500012.E05"},
       {},
       "\nConsolidating Karns ...\n"
       "120/045 first \xC7\xC4\n" +
           copy12 + copy12 + "Creating G0 bag for 120/045 first \xC7\xC4\n\n" +
           "012/003\n\n"
           "120/045  again\n" +
           copy12 + copy12 + "Creating G0 bag for 120/045  again\n\n" +
           "Erasing Karns ... \n"
           " K1500012.E05   \n",
       call12 + call12,
       {}},
      {"Karns of two days: the first in name order copied, both erased",
       Crlf({"120/045 Vivavad ODE"}),
       {{120, 45, 5, 12, 1500}},
       {"K1501012.E05", "K1500012.E05"},
       {},
       "\nConsolidating Karns ...\n"
       "120/045 Vivavad ODE\n" +
           copy12 +
           "Creating G0 bag for 120/045 Vivavad ODE\n"
           "\n"
           "Erasing Karns ... \n"
           " K1500012.E05    K1501012.E05   \n",
       call12,
       {}},
      // BAG lists \KARNOUT once and looks a conference's Karn up in that
      // listing: only names that its search pattern K????mmm.Ejj matches may
      // be taken, case aside, the first of them in name order, and named in
      // capitals however the disk spells them.  The copy is a new file, made
      // in capitals as DOS makes it.
      {"only names the pattern matches are taken",
       Crlf({"120/045"}),
       {{120, 45, 5, 12, 1500}},
       {"K15000012.E05", "K1500012.E055", "K15012.E05", "k1501012.e05", "K1502012.E05"},
       {},
       "\nConsolidating Karns ...\n"
       "120/045\n"
       "Copy \\KARNOUT\\K1501012.E05 to \\KARNWORK\n"
       "Creating G0 bag for 120/045\n"
       "\n"
       "Erasing Karns ... \n"
       " K15000012.E05    K1500012.E055    K1501012.E05    K15012.E05    K1502012.E05   \n",
       " /c pkzip -m \\MAILOUT\\G0001045.120 \\KARNWORK\\*.*\n"
       "  K1501012.E05\n",
       {}},
      // Copies left by a run that died must not go into the first node's bag.
      {"leftover copies are erased before the first node",
       Crlf({"120/045"}),
       {{120, 45, 5, 12, 1500}},
       {"K1500012.E05"},
       {"K1499100.E11", "README", "SUB/"},
       "\nConsolidating Karns ...\n"
       "Erasing leftover copy \\KARNWORK\\K1499100.E11\n"
       "Erasing leftover copy \\KARNWORK\\README\n"
       "120/045\n" +
           copy12 +
           "Creating G0 bag for 120/045\n"
           "\n"
           "Erasing Karns ... \n"
           " K1500012.E05   \n",
       call12,
       {"SUB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    karn::ClearConsolidation();
    fs::remove(Host("pkzip.log"));
    for (const char* dir : {"KARNOUT", "KARNWORK", "MAILOUT"})
      for (const auto& entry : fs::directory_iterator(Host(dir))) fs::remove_all(entry.path());
    WriteFile(Host("KARNOUT/KARN.CTL"), c.karnCtl);
    WriteConsol(c.consol);
    for (const std::string& karn : c.karns) WriteKarn(karn);
    for (const std::string& leftover : c.leftovers) {
      if (leftover.ends_with('/'))
        fs::create_directories(Host("KARNWORK/" + leftover));
      else
        WriteFile(Host("KARNWORK/" + leftover), "stale");
    }
    Outcome outcome = Consolidate();
    ASSERT_TRUE(Returned(outcome)) << outcome.console;
    EXPECT_EQ(outcome.console, c.console);
    EXPECT_EQ(PkzipLog(), c.pkzipLog);
    EXPECT_EQ(ListDirectory(Host("KARNOUT")), std::vector<std::string>{"KARN.CTL"});
    EXPECT_EQ(ListDirectory(Host("KARNWORK")), c.karnWorkAfter);
    EXPECT_FALSE(karn::PackingFailed);
  }
}

// A Karn that a host program puts into \KARNOUT while BAG works came after
// BAG's listing: it was not packed, so it is not erased, and the next BAG
// sends it.
TEST_F(ConsolidateTest, AKarnArrivingDuringBagWaitsForTheNext) {
  BuildExampleNode();
  std::string script = ReadFile(Host("pkzip.sh"));
  script += "printf 'Routing report K1501012.E05\\r\\n' > '" + Host("KARNOUT/K1501012.E05") + "'\n";
  WriteFile(Host("pkzip.sh"), script);
  Outcome outcome = Consolidate();
  ASSERT_TRUE(Returned(outcome)) << outcome.console;
  EXPECT_EQ(outcome.console, kExampleStart + "Creating G0 bag for 120/045 Vivavad ODE\n" +
                                 "\n"
                                 "Erasing Karns ... \n"
                                 " K1500001.E07    K1500012.E05    K1500100.E11   \n");
  EXPECT_EQ(ListDirectory(Host("KARNOUT")), (std::vector<std::string>{"K1501012.E05", "KARN.CTL"}));
}

TEST_F(ConsolidateTest, ConsolidationFileOfMoreThanAThousandRecords) {
  std::vector<Consol> records(1200, Consol{99, 9, 1, 1, 1500});
  // The one record that matters is the last of 1200, so a table that stopped at a thousand records
  // would leave the node without its Karn.
  records.back() = Consol{120, 45, 5, 12, 1500};
  WriteConsol(records);
  WriteKarnCtl({"120/045"});
  WriteKarn("K1500012.E05");
  Outcome outcome = Consolidate();
  ASSERT_TRUE(Returned(outcome)) << outcome.console;
  EXPECT_EQ(karn::ConsolTable.size(), 1200u);
  EXPECT_NE(outcome.console.find("Copy \\KARNOUT\\K1500012.E05 to \\KARNWORK\n"), std::string::npos);
  EXPECT_EQ(PkzipLog(),
            " /c pkzip -m \\MAILOUT\\G0001045.120 \\KARNWORK\\*.*\n"
            "  K1500012.E05\n");
}

class FailingArchiverTest : public ConsolidateTest {
 protected:
  // Two nodes: 120/045 takes E05/012, 120/046 takes E11/100.  120/047 takes
  // nothing that waits: with the copies of a failed node left in \KARNWORK
  // it would pack them into its own bag.
  void BuildTwoNodes() {
    WriteKarnCtl({"120/045 first", "120/046 second", "120/047 third"});
    WriteConsol({{120, 45, 5, 12, 1500}, {120, 46, 11, 100, 1500}, {120, 47, 1, 1, 1500}});
    WriteKarn("K1500012.E05");
    WriteKarn("K1500100.E11");
  }
  // The Karns left \KARNOUT, as the nodes that were packed have theirs; each
  // failed node has its own copies kept, and only those.
  void ExpectKeptFor(const std::map<std::string, std::vector<std::string>>& kept) {
    EXPECT_EQ(ListDirectory(Host("KARNOUT")), std::vector<std::string>{"KARN.CTL"});
    std::vector<std::string> directories;
    for (const auto& [directory, copies] : kept) {
      directories.push_back(directory);
      EXPECT_EQ(ListDirectory(Host("KARNWORK/" + directory)), copies) << directory;
      for (const std::string& copy : copies)
        EXPECT_EQ(ReadFile(Host("KARNWORK/" + directory + "/" + copy)), KarnText(copy));
    }
    EXPECT_EQ(ListDirectory(Host("KARNWORK")), directories);
    EXPECT_TRUE(karn::PackingFailed);
  }
};

TEST_F(FailingArchiverTest, ArchiverThatDoesNothing) {
  BuildTwoNodes();
  UseArchiver(Archiver::kLeaves);
  Outcome outcome = Consolidate();
  ASSERT_TRUE(Returned(outcome)) << outcome.console;
  EXPECT_EQ(outcome.console,
            "\n"
            "Consolidating Karns ...\n"
            "120/045 first\n"
            "Copy \\KARNOUT\\K1500012.E05 to \\KARNWORK\n"
            "Creating G0 bag for 120/045 first\n" +
                kBell +
                "pkzip did not move the Karns of 120/045 into \\MAILOUT\\G0001045.120: kept in \\KARNWORK\\120045 for "
                "its next BAG\n"
                "\n"
                "120/046 second\n"
                "Copy \\KARNOUT\\K1500100.E11 to \\KARNWORK\n"
                "Creating G0 bag for 120/046 second\n" +
                kBell +
                "pkzip did not move the Karns of 120/046 into \\MAILOUT\\G0001046.120: kept in \\KARNWORK\\120046 for "
                "its next BAG\n"
                "\n"
                "120/047 third\n"
                "\n"
                "Erasing Karns ... \n"
                " K1500012.E05    K1500100.E11   \n");
  // 120/047 must not have been handed the copies of the others.
  EXPECT_EQ(PkzipLog(),
            " /c pkzip -m \\MAILOUT\\G0001045.120 \\KARNWORK\\*.*\n"
            "  K1500012.E05\n"
            " /c pkzip -m \\MAILOUT\\G0001046.120 \\KARNWORK\\*.*\n"
            "  K1500100.E11\n");
  ExpectKeptFor({{"120045", {"K1500012.E05"}}, {"120046", {"K1500100.E11"}}});
}

TEST_F(FailingArchiverTest, BagThatCannotBeWritten) {
  // 120/045's bag cannot be written: a directory holds its name.  The
  // real karncmd packs the other node's bag, which must get its own Karn
  // alone, and 120/047 none at all.
  BuildTwoNodes();
  fs::create_directories(Host("MAILOUT/G0001045.120"));
  UseArchiver(Archiver::kKarncmd);
  Outcome outcome = Consolidate();
  ASSERT_TRUE(Returned(outcome)) << outcome.console;
  EXPECT_NE(outcome.console.find("Creating G0 bag for 120/045 first\n" + kBell + "pkzip failed with exit 1\n" + kBell +
                                 "pkzip did not move the Karns of 120/045 into \\MAILOUT\\G0001045.120: kept in "
                                 "\\KARNWORK\\120045 for its next BAG\n\n"),
            std::string::npos)
      << outcome.console;
  EXPECT_NE(outcome.console.find("Creating G0 bag for 120/046 second\n\n120/047 third\n\n"
                                 "Erasing Karns ... \n"),
            std::string::npos)
      << outcome.console;
  EXPECT_EQ(PkzipLog(),
            " /c pkzip -m \\MAILOUT\\G0001045.120 \\KARNWORK\\*.*\n"
            "  K1500012.E05\n"
            " /c pkzip -m \\MAILOUT\\G0001046.120 \\KARNWORK\\*.*\n"
            "  K1500100.E11\n");
  EXPECT_EQ(BagMembers("G0001046.120"), std::vector<std::string>{"K1500100.E11"});
  EXPECT_FALSE(FileExists(Host("MAILOUT/G0001047.120")));
  ExpectKeptFor({{"120045", {"K1500012.E05"}}});
}

// Whole BAG runs of the built program, its COMSPEC the built karncmd.
class BagRunTest : public ::testing::Test {
 protected:
  // The files are written after the sponsor tree is built, so that they replace its own KARN.CTL
  // and GCONSOL.CTL. Records of day 1800 beside Karns of day 1500 are intended: the days need not
  // agree.
  void SetUp() override {
    testsupport::BuildSponsorTree(root.path());
    WriteFile(root / "KARNOUT/KARN.CTL", Crlf({"120/045 Vivavad ODE"}));
    WriteFile(root / "MAILOUT/GCONSOL.CTL", ConsolBytes({{120, 45, 5, 12, 1800}, {120, 45, 11, 100, 1800}}));
    for (const char* name : {"K1500012.E05", "K1500100.E11"})
      WriteFile(root / (std::string("KARNOUT/") + name), Crlf({std::string("Karn ") + name}));
  }
  std::vector<std::string> Karnout() const { return ListDirectory(root / "KARNOUT"); }

  // The program runs as a process of its own, so its variables cannot be read from here. These
  // tests judge a run by its exit code, its output and the files in this tree.
  testsupport::TempDir root;
};

// Starts with one more newline than the captured runs, since the whole program has printed a line
// end before BAG begins. It stops after the bag line, so that the packed and the failed run can
// both be checked against it.
const std::string kRunConsolidation =
    "\n\n"
    "Consolidating Karns ...\n"
    "120/045 Vivavad ODE\n"
    "Copy \\KARNOUT\\K1500012.E05 to \\KARNWORK\n"
    "Copy \\KARNOUT\\K1500100.E11 to \\KARNWORK\n"
    "Creating G0 bag for 120/045 Vivavad ODE\n";

bool EndsWithElapsedTime(const std::string& output) {
  const std::size_t line = output.rfind("\nElapsed time = ");
  // 16 is the length of "\nElapsed time = " and 10 that of " seconds\n\n"; between them must stand
  // one digit or more and nothing else. With "0" and nothing before it the text has 27 characters:
  // 16 < 17, and the first non-digit is at 17. Testing the ending first keeps size() - 10 from
  // going below zero.
  return line != std::string::npos && output.ends_with(" seconds\n\n") && line + 16 < output.size() - 10 &&
         output.find_first_not_of("0123456789", line + 16) == output.size() - 10;
}

TEST_F(BagRunTest, PacksTheWaitingKarnsIntoTheNodesBag) {
  auto run = testsupport::RunKarn(root.path(), {"BAG"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(kRunConsolidation), std::string::npos) << run.output;
  const std::size_t erase =
      run.output.find("\nErasing Karns ... \n K1500012.E05    K1500100.E11   \n\nElapsed time = ");
  EXPECT_NE(erase, std::string::npos) << run.output;
  EXPECT_TRUE(EndsWithElapsedTime(run.output)) << run.output;
  auto listing = testsupport::RunProgram("/usr/bin/unzip", {"-Z1", root / "MAILOUT/G0001045.120"}, {}, "");
  EXPECT_EQ(listing.output, "K1500012.E05\nK1500100.E11\n");
  EXPECT_EQ(Karnout(), std::vector<std::string>{"KARN.CTL"});
  EXPECT_TRUE(ListDirectory(root / "KARNWORK").empty());
}

TEST_F(BagRunTest, FailedPackingKeepsTheKarnsAndEndsWithItsCode) {
  auto run = testsupport::RunKarn(root.path(), {"bag"}, "1992-03-07 09:05:00", {{"COMSPEC", "/bin/true"}});
  EXPECT_EQ(run.exitCode, karn::kPackingFailedExit) << run.output;
  EXPECT_NE(run.output.find(kRunConsolidation + kBell +
                            "pkzip did not move the Karns of 120/045 into \\MAILOUT\\G0001045.120: kept in "
                            "\\KARNWORK\\120045 for its next BAG\n"
                            "\n"
                            "Erasing Karns ... \n"
                            " K1500012.E05    K1500100.E11   \n"
                            "\nElapsed time = "),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(EndsWithElapsedTime(run.output)) << run.output;
  EXPECT_EQ(Karnout(), std::vector<std::string>{"KARN.CTL"});
  EXPECT_EQ(ListDirectory(root / "KARNWORK"), std::vector<std::string>{"120045"});
  EXPECT_EQ(ListDirectory(root / "KARNWORK/120045"), (std::vector<std::string>{"K1500012.E05", "K1500100.E11"}));
  EXPECT_EQ(ListDirectory(root / "MAILOUT"), std::vector<std::string>{"GCONSOL.CTL"});

  // The next BAG, with nothing new waiting, packs the kept copies for the
  // node and takes its directory away.
  run = testsupport::RunKarn(root.path(), {"BAG"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("120/045 Vivavad ODE\n"
                            "Creating G0 bag for 120/045 Vivavad ODE\n"),
            std::string::npos)
      << run.output;
  auto listing = testsupport::RunProgram("/usr/bin/unzip", {"-Z1", root / "MAILOUT/G0001045.120"}, {}, "");
  EXPECT_EQ(listing.output, "K1500012.E05\nK1500100.E11\n");
  EXPECT_TRUE(ListDirectory(root / "KARNWORK").empty());
}

// The copies kept for a node reach the disk before the Karns they were made
// from leave \KARNOUT: each copy, renamed out of \KARNWORK or gathered
// straight into a kept directory, is synced after it took its place, then
// its directory and \KARNWORK; and the file system is not synced whole.
TEST_F(BagRunTest, KeptCopiesReachTheDiskBeforeTheKarnsGo) {
  WriteFile(root / "KARNOUT/KARN.CTL", Crlf({"120/045 Vivavad ODE", "120/046 Other"}));
  WriteFile(root / "MAILOUT/GCONSOL.CTL",
            ConsolBytes({{120, 45, 5, 12, 1800}, {120, 45, 11, 100, 1800}, {120, 46, 5, 12, 1800}}));
  WriteFile(root / "KARNWORK/120046/K1499012.E05", Crlf({"Karn K1499012.E05"}));
  const std::string journal = root / "journal.txt";
  auto run = testsupport::RunKarn(root.path(), {"BAG"}, "1992-03-07 09:05:00",
                                  {{"COMSPEC", "/bin/true"}, {"KARN_JOURNAL", journal}});
  ASSERT_EQ(run.exitCode, karn::kPackingFailedExit) << run.output;
  ASSERT_EQ(ListDirectory(root / "KARNWORK/120045"), (std::vector<std::string>{"K1500012.E05", "K1500100.E11"}));
  ASSERT_EQ(ListDirectory(root / "KARNWORK/120046"), (std::vector<std::string>{"K1499012.E05", "K1500012.E05"}));

  std::vector<std::vector<std::string>> effects;
  std::istringstream lines(ReadFile(journal));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    effects.push_back(fields);
  }
  const auto ends = [](const std::string& path, const std::string& tail) { return path.ends_with("/" + tail); };
  std::size_t firstErase = effects.size();
  for (std::size_t i = 0; i < effects.size(); ++i) {
    EXPECT_NE(effects[i][0], "syncfs") << "the whole file system synced";
    if (firstErase == effects.size() && effects[i][0] == "erase" &&
        effects[i][1].find("/KARNOUT/") != std::string::npos)
      firstErase = i;
  }
  ASSERT_LT(firstErase, effects.size()) << "no Karn erased";
  // The last step that put `tail` in place (its writing, or a rename onto
  // it or out of its directory), and whether `kind` of it follows that
  // step before the first Karn is erased.
  const auto syncedInTime = [&](const std::string& kind, const std::string& tail, bool directory) {
    std::size_t placed = 0;
    for (std::size_t i = 0; i < firstErase; ++i) {
      const std::vector<std::string>& e = effects[i];
      const bool touches = directory ? (e[0] == "rename" && (ends(e[2].substr(0, e[2].rfind('/')), tail) ||
                                                             ends(e[1].substr(0, e[1].rfind('/')), tail))) ||
                                           (e[0] == "mkdir" && ends(e[1], tail))
                                     : ((e[0] == "write" || e[0] == "create") && ends(e[1], tail)) ||
                                           (e[0] == "rename" && ends(e[2], tail));
      if (touches) placed = i + 1;
    }
    if (placed == 0) return false;
    for (std::size_t i = placed; i < firstErase; ++i)
      if (effects[i][0] == kind && ends(effects[i][1], tail)) return true;
    return false;
  };
  for (const char* copy :
       {"KARNWORK/120045/K1500012.E05", "KARNWORK/120045/K1500100.E11", "KARNWORK/120046/K1500012.E05"})
    EXPECT_TRUE(syncedInTime("fsync", copy, false)) << copy;
  for (const char* directory : {"KARNWORK/120045", "KARNWORK"})
    EXPECT_TRUE(syncedInTime("dirsync", directory, true)) << directory;
  // 120046's copy was written in place: its directory's entry for it.
  bool keptEntrySynced = false;
  for (std::size_t i = 0; i < firstErase; ++i)
    keptEntrySynced = keptEntrySynced || (effects[i][0] == "dirsync" && ends(effects[i][1], "KARNWORK/120046"));
  EXPECT_TRUE(keptEntrySynced);
}

// A node that failed before has its kept copies packed with its Karns of
// the night, into its own bag alone; a kept copy as old as an old Karn goes
// unsent, and so does a kept directory of a node no longer listed.
TEST_F(BagRunTest, KeptCopiesGoToTheirNodeAloneUntilTheyAreOld) {
  WriteFile(root / "KARNOUT/KARN.CTL", Crlf({"120/045 Vivavad ODE", "120/046 Other"}));
  WriteFile(root / "MAILOUT/GCONSOL.CTL",
            ConsolBytes({{120, 45, 5, 12, 1800}, {120, 46, 5, 12, 1800}, {120, 46, 11, 100, 1800}}));
  fs::remove(root / "KARNOUT/K1500100.E11");
  WriteFile(root / "KARNWORK/120046/K1499100.E11", Crlf({"Karn K1499100.E11"}));
  testsupport::SetFileDate(root / "KARNWORK/120046/K1499100.E11", 1992, 3, 5);
  WriteFile(root / "KARNWORK/120046/K1497100.E11", Crlf({"Karn K1497100.E11"}));
  testsupport::SetFileDate(root / "KARNWORK/120046/K1497100.E11", 1992, 3, 4);
  WriteFile(root / "KARNWORK/130001/K1497012.E05", Crlf({"Karn K1497012.E05"}));
  testsupport::SetFileDate(root / "KARNWORK/130001/K1497012.E05", 1992, 3, 4);

  auto run = testsupport::RunKarn(root.path(), {"BAG"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Consolidating Karns ...\n"
                            "Erasing old kept copy \\KARNWORK\\120046\\K1497100.E11\n"
                            "Erasing old kept copy \\KARNWORK\\130001\\K1497012.E05\n"
                            "120/045 Vivavad ODE\n"
                            "Copy \\KARNOUT\\K1500012.E05 to \\KARNWORK\n"
                            "Creating G0 bag for 120/045 Vivavad ODE\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("120/046 Other\n"
                            "Copy \\KARNOUT\\K1500012.E05 to \\KARNWORK\\120046\n"
                            "Creating G0 bag for 120/046 Other\n"),
            std::string::npos)
      << run.output;
  const auto members = [this](const std::string& bag) {
    return testsupport::RunProgram("/usr/bin/unzip", {"-Z1", root / ("MAILOUT/" + bag)}, {}, "").output;
  };
  EXPECT_EQ(members("G0001045.120"), "K1500012.E05\n");
  EXPECT_EQ(members("G0001046.120"), "K1499100.E11\nK1500012.E05\n");
  EXPECT_TRUE(ListDirectory(root / "KARNWORK").empty());
  EXPECT_EQ(Karnout(), std::vector<std::string>{"KARN.CTL"});
}

TEST_F(BagRunTest, MissingKarnCtlEndsAtOnceWithCodeZero) {
  fs::remove(root / "KARNOUT/KARN.CTL");
  auto run = testsupport::RunKarn(root.path(), {"BAG"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The message must be the very end of the output: the run stops there and does not reach the
  // elapsed-time line that the other runs print.
  EXPECT_TRUE(run.output.ends_with("\n\nConsolidating Karns ...\n" + kBell + "Unable to find \\KARNOUT\\KARN.CTL\n"))
      << run.output;
  EXPECT_EQ(run.output.find("Elapsed time"), std::string::npos);
  EXPECT_EQ(Karnout(), (std::vector<std::string>{"K1500012.E05", "K1500100.E11"}));
}

// The interpreter's result is looked at right after it returns: a node whose
// interpreter could not be started, or whose pkzip ended non-zero, counts as
// not packed, even when \KARNWORK is empty afterwards.
TEST_F(FailingArchiverTest, InterpreterThatCannotBeStarted) {
  BuildTwoNodes();
  config::ComSpec = Host("no-such-interpreter");
  Outcome outcome = Consolidate();
  ASSERT_TRUE(Returned(outcome)) << outcome.console;
  const std::string notStarted = kBell + "COMSPEC " + Host("no-such-interpreter") + " could not be started\n";
  EXPECT_EQ(outcome.console,
            "\n"
            "Consolidating Karns ...\n"
            "120/045 first\n"
            "Copy \\KARNOUT\\K1500012.E05 to \\KARNWORK\n"
            "Creating G0 bag for 120/045 first\n" +
                notStarted + kBell +
                "pkzip did not move the Karns of 120/045 into \\MAILOUT\\G0001045.120: kept in \\KARNWORK\\120045 for "
                "its next BAG\n"
                "\n"
                "120/046 second\n"
                "Copy \\KARNOUT\\K1500100.E11 to \\KARNWORK\n"
                "Creating G0 bag for 120/046 second\n" +
                notStarted + kBell +
                "pkzip did not move the Karns of 120/046 into \\MAILOUT\\G0001046.120: kept in \\KARNWORK\\120046 for "
                "its next BAG\n"
                "\n"
                "120/047 third\n"
                "\n"
                "Erasing Karns ... \n"
                " K1500012.E05    K1500100.E11   \n");
  ExpectKeptFor({{"120045", {"K1500012.E05"}}, {"120046", {"K1500100.E11"}}});
}

TEST_F(FailingArchiverTest, PkzipThatMovesTheFilesButEndsWithOne) {
  BuildTwoNodes();
  // Moves every gathered copy away, as pkzip would, then ends with 1.
  const std::string script = Host("failing-pkzip.sh");
  WriteFile(script, "#!/bin/sh\nrm -f '" + Host("KARNWORK") + "'/*\nexit 1\n");
  ::chmod(script.c_str(), 0755);
  config::ComSpec = script;
  Outcome outcome = Consolidate();
  ASSERT_TRUE(Returned(outcome)) << outcome.console;
  EXPECT_EQ(outcome.console,
            "\n"
            "Consolidating Karns ...\n"
            "120/045 first\n"
            "Copy \\KARNOUT\\K1500012.E05 to \\KARNWORK\n"
            "Creating G0 bag for 120/045 first\n" +
                kBell + "pkzip failed with exit 1\n" +
                "\n"
                "120/046 second\n"
                "Copy \\KARNOUT\\K1500100.E11 to \\KARNWORK\n"
                "Creating G0 bag for 120/046 second\n" +
                kBell + "pkzip failed with exit 1\n" +
                "\n"
                "120/047 third\n"
                "\n"
                "Erasing Karns ... \n"
                " K1500012.E05    K1500100.E11   \n");
  ExpectKeptFor({});
}

}  // namespace
