// Distribution at a relay: received Karns extended by this system's section,
// queued in \KARNOUT, posted and erased from \KARNIN.
#include "karn/distribute.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/conferences.h"
#include "config/hostconfig.h"
#include "config/runstate.h"
#include "msgbase/header.h"
#include "support/capture.h"
#include "support/drivetest.h"
#include "support/hosttree.h"
#include "support/reportlines.h"

namespace {

using testsupport::Crlf;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kName = "K1500012.E05";

std::string Connector() { return testsupport::kConnector; }
std::string Node(const std::string& fields) { return "   \xC7\xC4\xC4\xC4 " + fields; }

// The sponsor 012/001 made this report on day 1500 for E05/012, feeding this
// system 012/003 (in KARN.CTL, found in its node list) and 012/007.
std::vector<std::string> Head() {
  return {testsupport::kReportHeader,
          "",
          "E05/012 Sysop Chat",
          "",
          "012/001 AB C Riverton (Sponsor) E1500  9:5",
          Connector()};
}
std::vector<std::string> SponsorsReport() {
  std::vector<std::string> lines = Head();
  lines.push_back(Node("012/003 CD C K Lakeside      "));
  lines.push_back(Node("012/007     "));
  lines.push_back("");
  return lines;
}

// What 012/003 adds on day 1501: its relay line with the sponsor of its one
// conference entry, and its one downstream node 013/010 (in the node list
// with the city Hilltop, not in KARN.CTL).
const std::string kRelayLine = "012/003 CD C Lakeside E1501  \x18 012/001 Riverton";
std::vector<std::string> OwnSection() {
  return {Connector(), kRelayLine, Connector(), Node("013/010 EF C   Hilltop       "), ""};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The host tree of the relay 012/003 of Lakeside, which takes E05/012 from
// its sponsor 012/001 and passes it on to 013/010.
void BuildRelayTree(const std::string& root) {
  WriteFile(root + "/BBS/ROUTING.BBS",
            Crlf({"Routing for 012/003", "ROUTING INSTRUCTIONS", "003 E05/012 > 012/001 Riverton", "END",
                  "MESSAGE DISTRIBUTION", "E05/012 C:\\ECHO\\E05012 ,Sysop_Chat", "END"}));
  WriteFile(root + "/BBS/VEVIVO.BBS", Crlf({"0 ~C:\\NETMAIL Netmail", "1 C:\\ECHO\\E05012 Sysop chat"}));
  WriteFile(root + "/BBS/schedule.bbs", Crlf({"NET=012", "NODE=003", "CITY=Lakeside"}));
  WriteFile(root + "/BBS/NODELIST.BBS", Crlf({testsupport::NodelistLine("012/001", "Sponsor", "AB", "Riverton", "C"),
                                              testsupport::NodelistLine("012/003", "Hub", "CD", "Lakeside", "*"),
                                              testsupport::NodelistLine("013/010", "Hill BBS", "EF", "Hilltop", "C")}));
  WriteFile(root + "/MAILOUT/GCONSOL.CTL", testsupport::ConsolBytes({{13, 10, 5, 12, 1550}}));
  WriteFile(root + "/KARNOUT/KARN.CTL", Crlf({"012/001 the sponsor"}));
  WriteFile(root + "/ECHO/E05012/MESSAGE.CTL", testsupport::HeaderBytes(9));
  WriteFile(root + "/ECHO/E05012/ROZURU/00001.MES", Crlf({"\x18SOM8", "An earlier message"}));
  WriteFile(root + "/NETMAIL/MESSAGE.CTL", testsupport::HeaderBytes(1));
  WriteFile(root + "/NETMAIL/ROZURU/00001.MES", Crlf({"\x18SOM0", "Hello"}));
  ::mkdir((root + "/MAILIN").c_str(), 0755);
  ::mkdir((root + "/KARNIN").c_str(), 0755);
}

// The text of area E05012 after one message numbered 10 holding `karn`.
std::string AreaTextWith(const std::string& karn) {
  return Crlf({"\x18SOM8", "An earlier message", "\x18SOM9"}) + karn;
}

// The console of a distribution with `karns` the lines of the received Karns
// and their downstream nodes.
std::string Console(const std::string& karns) {
  return "\nUnpacking Karns ...\n\nDistributing Karns ...\n" + karns + "\nErasing Karns in \\KARNIN\n\n";
}

class DistributeTest : public testsupport::DriveTest {
 protected:
  // Sunday 10 February 1991, day 1501.
  DistributeTest() : DriveTest({1991, 2, 10, 9, 5, 0}) {}

  void SetUp() override {
    BuildRelayTree(root.path());
    DriveTest::SetUp();
    config::ComSpec = "/bin/true";
    config::EchoDay = 1501;
    config::OwnNet = "012";
    config::OwnNode = "003";
    config::OwnCity = "Lakeside";
    config::OwnCode = "CD";
    config::OwnFlag = "C";
    SetConferences({{"E05/012", "Sysop Chat          ", "C:\\ECHO\\E05012", "012/001 Riverton"}});
    msgbase::PrepareHeaderTemplate();
  }

  void SetConferences(const std::vector<config::Conference>& conferences) {
    config::ConferenceTable = conferences;
    config::IndexConferences();
  }

  void Receive(const std::string& bytes, const std::string& name = kName) {
    WriteFile(root / ("KARNIN/" + name), bytes);
  }
  testsupport::Outcome Distribute() { return testsupport::Capture(karn::DistributeKarns); }
  std::string Queued(const std::string& name = kName) { return ReadFile(root / ("KARNOUT/" + name)); }
  std::string AreaText() { return ReadFile(root / "ECHO/E05012/ROZURU/00001.MES"); }
};

TEST_F(DistributeTest, ExtendsTheSponsorsReportQueuesPostsAndErasesIt) {
  Receive(Crlf(SponsorsReport()));
  testsupport::Outcome outcome = Distribute();

  // The relay's own node line and the report's closing empty line are gone;
  // this system's section follows the sponsor's directly.
  const std::string extended = Crlf(Join(Join(Head(), {Node("012/007     ")}), OwnSection()));
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(Queued(), extended);
  EXPECT_EQ(outcome.console, Console(" K1500012.E05\n 013/010 \n"));
  EXPECT_EQ(AreaText(), AreaTextWith(extended));
  EXPECT_EQ(ReadFile(root / "ECHO/E05012/MESSAGE.CTL").size(), 2 * msgbase::kHeaderSize);
  EXPECT_TRUE(testsupport::ListDirectory(root / "KARNIN").empty());
  EXPECT_EQ(testsupport::ListDirectory(root / "KARNOUT"), (std::vector<std::string>{kName, "KARN.CTL"}));
}

// A received Karn that the disk spells in small letters is the same Karn:
// its tag, its line and its copy in \KARNOUT take the name in capitals, and
// a waiting copy spelt otherwise is replaced, not kept beside it.
TEST_F(DistributeTest, ANameInSmallLettersIsTakenInCapitals) {
  Receive(Crlf(SponsorsReport()), "k1500012.e05");
  WriteFile(root / "KARNOUT/k1500012.E05", "an earlier copy");
  testsupport::Outcome outcome = Distribute();

  const std::string extended = Crlf(Join(Join(Head(), {Node("012/007     ")}), OwnSection()));
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, Console(" K1500012.E05\n 013/010 \n"));
  EXPECT_EQ(testsupport::ListDirectory(root / "KARNOUT"), (std::vector<std::string>{kName, "KARN.CTL"}));
  EXPECT_EQ(Queued(), extended);
  EXPECT_EQ(AreaText(), AreaTextWith(extended));
  EXPECT_TRUE(testsupport::ListDirectory(root / "KARNIN").empty());
}

TEST_F(DistributeTest, RunsTheUnpackerOnThisSystemsInboundBags) {
  // A stand-in for the command interpreter that notes the words it was given.
  const std::string comspec = root / "comspec";
  WriteFile(comspec, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.words\"\n");
  ::chmod(comspec.c_str(), 0755);
  config::ComSpec = comspec;
  EXPECT_EQ(Distribute().runError, 0);
  EXPECT_EQ(ReadFile(comspec + ".words"), "/c\npkunzip\n-o\n\\mailin\\g0???003.012\nk*.e*\n\\karnin\n");
}

TEST_F(DistributeTest, WithNothingReceivedWritesOnlyTheHeadings) {
  testsupport::Outcome outcome = Distribute();
  EXPECT_EQ(outcome.console, Console(""));
  EXPECT_EQ(testsupport::ListDirectory(root / "KARNOUT"), (std::vector<std::string>{"KARN.CTL"}));
  EXPECT_EQ(AreaText(), Crlf({"\x18SOM8", "An earlier message"}));
}

TEST_F(DistributeTest, AConferenceNotPassedOnEndsWithTheRelayLine) {
  // Records of another conference, and one of this conference whose day
  // stamp has run out (EchoDay + 100).
  WriteFile(root / "MAILOUT/GCONSOL.CTL", testsupport::ConsolBytes({{13, 10, 5, 13, 1550}, {13, 11, 5, 12, 1601}}));
  Receive(Crlf(SponsorsReport()));
  testsupport::Outcome outcome = Distribute();
  EXPECT_EQ(Queued(), Crlf(Join(Head(), {Node("012/007     "), Connector(), kRelayLine, ""})));
  EXPECT_EQ(outcome.console, Console(" K1500012.E05\n\n"));
}

TEST_F(DistributeTest, AConferenceInTwoEntriesGetsTwoArrowsAndTwoMessages) {
  WriteFile(root / "ECHO/SECOND/MESSAGE.CTL", testsupport::HeaderBytes(20));
  ::mkdir((root / "ECHO/SECOND/ROZURU").c_str(), 0755);
  SetConferences({{"E05/012", "Sysop Chat          ", "C:\\ECHO\\E05012", "012/001 Riverton"},
                  {"E01/004", "Other               ", "C:\\ECHO\\OTHER", "sponsor"},
                  {"E05/012", "Sysop Chat          ", "C:\\ECHO\\SECOND", "011/002 Elsewhere"}});
  Receive(Crlf(SponsorsReport()));
  EXPECT_EQ(Distribute().runError, 0);

  const std::string extended =
      Crlf(Join(Head(), {Node("012/007     "), Connector(), kRelayLine + "  \x18 011/002 Elsewhere", Connector(),
                         Node("013/010 EF C   Hilltop       "), ""}));
  EXPECT_EQ(Queued(), extended);
  EXPECT_EQ(AreaText(), AreaTextWith(extended));
  // Message 21 opens the third text file of the second area.
  EXPECT_EQ(ReadFile(root / "ECHO/SECOND/ROZURU/00003.MES"), Crlf({"\x18SOM0"}) + extended);
  EXPECT_FALSE(testsupport::FileExists(root / "ECHO/OTHER"));
}

TEST_F(DistributeTest, ThisSystemListedTwiceLosesBothLines) {
  // The conference reaches 012/003 from the sponsor and again through the
  // relay 012/007.
  Receive(Crlf(Join(SponsorsReport(), {Connector(), "012/007 GH C Seaside E1500  \x18 012/001 Riverton", Connector(),
                                       Node("012/003 CD C K Lakeside      "), ""})));
  EXPECT_EQ(Distribute().runError, 0);
  EXPECT_EQ(Queued(), Crlf(Join(Join(Head(), {Node("012/007     "), Connector(),
                                              "012/007 GH C Seaside E1500  \x18 012/001 Riverton", Connector()}),
                                OwnSection())));
}

TEST_F(DistributeTest, AShortOwnAddressKeepsItsNodeLine) {
  // schedule.bbs gave the numbers without leading zeros, so the address never
  // equals the seven columns of a node line.
  config::OwnNet = "12";
  config::OwnNode = "3";
  Receive(Crlf(SponsorsReport()));
  EXPECT_EQ(Distribute().runError, 0);
  EXPECT_EQ(Queued(), Crlf(Join(Join(Head(), {Node("012/003 CD C K Lakeside      "), Node("012/007     ")}),
                                {Connector(), "12/3 CD C Lakeside E1501  \x18 012/001 Riverton", Connector(),
                                 Node("013/010 EF C   Hilltop       "), ""})));
}

// What becomes of the lines of unusual received reports; the section that
// this system adds is the same for all of them.
TEST_F(DistributeTest, CopiesTheHeadAndKeepsEveryOtherLineThatIsNotEmpty) {
  const std::string longLine = Node("014/001 " + std::string(284, 'x'));  // 300 characters
  const std::vector<std::string> head = Head();
  struct Case {
    const char* what;
    std::string received;
    std::vector<std::string> kept;  // the extended report before this system's section
  };
  const std::vector<Case> cases = {
      {"blank-only lines stay, empty ones go", Crlf(Join(head, {"   ", "", Node("012/007     "), "", " ", ""})),
       Join(head, {"   ", Node("012/007     "), " "})},
      {"a report of three lines gets three empty lines",
       Crlf({head[0], head[1], head[2]}),
       {head[0], head[1], head[2], "", "", ""}},
      {"a report of six lines", Crlf(head), head},
      {"an empty report", "", {"", "", "", "", "", ""}},
      {"a 300-character line is cut to 255", Crlf(Join(head, {longLine})), Join(head, {longLine.substr(0, 255)})},
      {"this system's address in the head stays",
       Crlf({head[0], "", "E05/012 Sysop Chat", Node("012/003 seen early"),
             "012/003 CD C Lakeside (Sponsor) E1500  9:5", Node("012/003 seen late"), Node("012/003 dropped")}),
       {head[0], "", "E05/012 Sysop Chat", Node("012/003 seen early"), "012/003 CD C Lakeside (Sponsor) E1500  9:5",
        Node("012/003 seen late")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Receive(c.received);
    ASSERT_EQ(Distribute().runError, 0);
    EXPECT_EQ(Queued(), Crlf(Join(c.kept, OwnSection())));
    EXPECT_TRUE(testsupport::ListDirectory(root / "KARNIN").empty());
  }
}

TEST_F(DistributeTest, ANameNotOfTheKarnFormGoesThroughEveryStep) {
  // Its numbers read as 0, which the host has a record for; its tag "/Z" is
  // in no conference entry.
  WriteFile(root / "MAILOUT/GCONSOL.CTL", testsupport::ConsolBytes({{14, 1, 0, 0, 1550}}));
  Receive(Crlf({"Some text"}), "KX.EYZ");
  testsupport::Outcome outcome = Distribute();
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, Console(" KX.EYZ\n 014/001 \n"));
  EXPECT_EQ(Queued("KX.EYZ"), Crlf({"Some text", "", "", "", "", "", Connector(), "012/003 CD C Lakeside E1501",
                                    Connector(), Node("014/001     "), ""}));
  EXPECT_EQ(AreaText(), Crlf({"\x18SOM8", "An earlier message"}));
  EXPECT_TRUE(testsupport::ListDirectory(root / "KARNIN").empty());
}

TEST_F(DistributeTest, AHostNameThatIsNoBareDosNameIsLeftAlone) {
  // Joined to "\KARNIN\" this name would lead to \BBS\SECRET.E, and to
  // "\KARNOUT\" likewise.
  const std::string name = "K\\..\\..\\BBS\\SECRET.E";
  WriteFile(root / "BBS/SECRET.E", "keep out");
  Receive("received", name);
  testsupport::Outcome outcome = Distribute();
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, Console(""));
  EXPECT_EQ(ReadFile(root / "BBS/SECRET.E"), "keep out");
  EXPECT_EQ(ReadFile(root / ("KARNIN/" + name)), "received");
  EXPECT_EQ(testsupport::ListDirectory(root / "KARNOUT"), (std::vector<std::string>{"KARN.CTL"}));
}

TEST_F(DistributeTest, AConferenceWithoutAreaIsQueuedButNotPosted) {
  SetConferences({{"E05/012", "Sysop Chat          ", "", "012/001 Riverton"}});
  Receive(Crlf(SponsorsReport()));
  testsupport::Outcome outcome = Distribute();
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_NE(outcome.console.find(" 013/010 \n\x07"
                                 "E05/012 has no message area\n"),
            std::string::npos)
      << outcome.console;
  EXPECT_EQ(Queued(), Crlf(Join(Join(Head(), {Node("012/007     ")}), OwnSection())));
  EXPECT_FALSE(testsupport::FileExists(root / "MESSAGE.CTL"));
  EXPECT_FALSE(testsupport::FileExists(root / "ROZURU"));
  EXPECT_TRUE(testsupport::ListDirectory(root / "KARNIN").empty());
}

// A run that ends while the nodes are selected leaves \KARNOUT as it was, so
// BAG never sends a half-written Karn, and keeps the received Karn for the
// next run.
TEST_F(DistributeTest, ANodeSelectionFailureLeavesNoPartialKarnAndLosesNone) {
  struct Case {
    std::string missing;
    std::string consoleEnd;         // the run ends after these lines
    std::vector<std::string> left;  // in \KARNOUT
  };
  const std::vector<Case> cases = {
      {"MAILOUT/GCONSOL.CTL", "\nDistributing Karns ...\n K1500012.E05\n", {kName, "KARN.CTL"}},
      {"KARNOUT/KARN.CTL", "\nDistributing Karns ...\n K1500012.E05\n 013/010 ", {kName}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    BuildRelayTree(root.path());
    WriteFile(root / ("KARNOUT/" + kName), "queued by an earlier run");
    std::remove((root / c.missing).c_str());
    Receive(Crlf(SponsorsReport()));

    testsupport::Outcome outcome = Distribute();
    EXPECT_EQ(outcome.runError, 2);
    ASSERT_GE(outcome.console.size(), c.consoleEnd.size());
    EXPECT_EQ(outcome.console.substr(outcome.console.size() - c.consoleEnd.size()), c.consoleEnd);
    EXPECT_EQ(Queued(), "queued by an earlier run");
    EXPECT_EQ(testsupport::ListDirectory(root / "KARNOUT"), c.left);
    EXPECT_EQ(ReadFile(root / ("KARNIN/" + kName)), Crlf(SponsorsReport()));
    EXPECT_EQ(AreaText(), Crlf({"\x18SOM8", "An earlier message"}));
  }
}

TEST_F(DistributeTest, APostingFailureKeepsTheReceivedKarnForTheNextRun) {
  std::remove((root / "ECHO/E05012/MESSAGE.CTL").c_str());
  Receive(Crlf(SponsorsReport()));
  EXPECT_EQ(Distribute().runError, 2);
  EXPECT_EQ(Queued(), Crlf(Join(Join(Head(), {Node("012/007     ")}), OwnSection())));
  EXPECT_EQ(ReadFile(root / ("KARNIN/" + kName)), Crlf(SponsorsReport()));
}

}  // namespace

namespace {

// A DIST run of the whole program at 012/003 on 10 February 1991, day 1501,
// with the sponsor's Karn arriving in a real bag.
TEST(DistributeRunTest, ARelayExtendsTheKarnOfItsInboundBag) {
  testsupport::TempDir root;
  BuildRelayTree(root.path());
  ::rmdir((root / "KARNIN").c_str());
  WriteFile(root / ("bags/mine/" + kName), Crlf(SponsorsReport()));
  WriteFile(root / "bags/mine/README.TXT", "not a Karn");
  WriteFile(root / "bags/other/K1500013.E05", "for another system");
  auto pack = [&](const std::string& bag, const std::vector<std::string>& files) {
    std::vector<std::string> args = {"-j", "-q", root / ("MAILIN/" + bag)};
    for (const std::string& file : files) args.push_back(root / file);
    ASSERT_EQ(testsupport::RunProgram("/usr/bin/zip", args, {}, root.path()).exitCode, 0);
  };
  pack("G0A01003.012", {"bags/mine/" + kName, "bags/mine/README.TXT"});
  pack("G0A01007.012", {"bags/other/K1500013.E05"});
  // Left over from earlier runs: a stray Karn in the mail and an old one.
  WriteFile(root / "MAILIN/K1490001.E01", "stray");
  WriteFile(root / "KARNOUT/K1400001.E01", "old");
  testsupport::SetFileDate(root / "KARNOUT/K1400001.E01", 1991, 2, 7);

  // The clock runs at a tenth of its speed, so that the elapsed time shown
  // stays 0 however slowly a checking build runs the unpacking.
  testsupport::RunResult run =
      testsupport::RunKarn(root.path(), {"DIST"}, "1991-02-10 09:05:00", {{"FAKETIME", "@1991-02-10 09:05:00 x0.1"}});

  const std::string extended = Crlf(Join(Join(Head(), {Node("012/007     ")}), OwnSection()));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            "\n"
            "KARN  2.1  \n"
            "\n"
            "   Date =  2/10/1991\n"
            "   Time =  9:5\n"
            "EchoDay = 1501\n"
            "   Mode = DIST\n"
            "\n"
            "Configuration PATH   = C:\\BBS\n"
            "Routing Inst file    = C:\\BBS\\ROUTING.BBS\n"
            "Distribution file    = C:\\BBS\\ROUTING.BBS\n"
            "Netmail message area = C:\\NETMAIL\n"
            "Creating directory : \\KARNIN\n"
            "Creating directory : \\KARNWORK\n"
            "\n"
            "Erasing Karns from mailin ...\n"
            " K1490001.E01   \n"
            "Erasing Karns from mailout ...\n"
            "\n"
            "Erasing old Karns ...\n"
            " K1400001.E01   \n"
            "Echomail message areas ...\n"
            "E05/012 012/001 Riverton Sysop Chat" +
                std::string(10, ' ') +
                " C:\\ECHO\\E05012\n"
                "\n"
                "Unpacking Karns ...\n"
                // karncmd's pkunzip names each bag it searches and each member it
                // takes out.
                "Searching ZIP: \\mailin\\G0A01003.012\n"
                "  Extracting: \\karnin\\K1500012.E05\n"
                "\n"
                "Distributing Karns ...\n"
                " K1500012.E05\n"
                " 013/010 \n"
                "\n"
                "Erasing Karns in \\KARNIN\n"
                "\n"
                "\n"
                "Elapsed time = 0 seconds\n"
                "\n");
  EXPECT_EQ(ReadFile(root / ("KARNOUT/" + kName)), extended);
  EXPECT_EQ(testsupport::ListDirectory(root / "KARNOUT"), (std::vector<std::string>{kName, "KARN.CTL"}));
  EXPECT_EQ(ReadFile(root / "ECHO/E05012/ROZURU/00001.MES"), AreaTextWith(extended));
  EXPECT_TRUE(testsupport::ListDirectory(root / "KARNIN").empty());
  EXPECT_EQ(testsupport::ListDirectory(root / "MAILIN"), (std::vector<std::string>{"G0A01003.012", "G0A01007.012"}));
}

TEST(DistributeRunTest, AKarnThatCannotBeErasedEndsTheRunBeforeAnythingIsDistributed) {
  testsupport::TempDir root;
  BuildRelayTree(root.path());
  WriteFile(root / "KARNOUT/K1400001.E01", "old");
  testsupport::SetFileDate(root / "KARNOUT/K1400001.E01", 1991, 2, 7);
  testsupport::MakeReadOnly(root / "KARNOUT/K1400001.E01");
  WriteFile(root / ("KARNIN/" + kName), Crlf(SponsorsReport()));

  testsupport::RunResult run = testsupport::RunKarn(root.path(), {"DIST"}, "1991-02-10 09:05:00");
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_NE(run.output.find("\nErasing old Karns ...\n K1400001.E01   "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Runtime error 005"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Distributing"), std::string::npos) << run.output;
  EXPECT_EQ(testsupport::ListDirectory(root / "KARNOUT"), (std::vector<std::string>{"K1400001.E01", "KARN.CTL"}));
  EXPECT_EQ(ReadFile(root / "KARNOUT/KARN.CTL"), Crlf({"012/001 the sponsor"}));
  EXPECT_EQ(ReadFile(root / ("KARNIN/" + kName)), Crlf(SponsorsReport()));
}

}  // namespace
