#include "karn/create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/dos/clock.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/pattern.h"
#include "common/dos/temporaries.h"
#include "common/failure.h"
#include "config/conferences.h"
#include "config/hostconfig.h"
#include "config/runstate.h"
#include "karn/downstream.h"
#include "msgbase/header.h"
#include "support/capture.h"
#include "support/hosttree.h"
#include "support/reportlines.h"

namespace karn {
namespace {

using testsupport::Capture;
using testsupport::Consol;
using testsupport::Crlf;
using testsupport::FileExists;
using testsupport::ListDirectory;
using testsupport::NodelistLine;
using testsupport::Outcome;
using testsupport::ReadFile;
using testsupport::WriteFile;

using testsupport::kBranch;
using testsupport::kConnector;
const std::string& kHeader = testsupport::kReportHeader;
// The sponsor line of 012/001 AB C Riverton on day 1500 at 9.05.
const std::string kSponsor = "012/001 AB C Riverton (Sponsor) E1500  9:5";
// What the sponsor tree's area E05/012 holds before a Karn is posted.
const std::string kEarlierText = Crlf({"\x18SOM8", "An earlier message"});

// The routing report of Sysop Chat, from its fixed lines and the node lines.
std::string Report(const std::vector<std::string>& nodeLines, const std::string& sponsor = kSponsor,
                   const std::string& tagLine = "E05/012 Sysop Chat") {
  std::vector<std::string> lines = {kHeader, "", tagLine, "", sponsor, kConnector};
  lines.insert(lines.end(), nodeLines.begin(), nodeLines.end());
  lines.push_back("");
  return Crlf(lines);
}

class CreateKarnsTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(); }

  // A fresh sponsor tree: this system 012/001, conference E05/012 in
  // C:\ECHO\E05012 (last message 9), day 1500 at 9.05, and in GCONSOL.CTL the
  // two downstream nodes of the example: 012/003, in KARN.CTL and in the node
  // list as Lakeside, and 012/007, in neither.
  void Prepare() {
    root = std::make_unique<testsupport::TempDir>();
    testsupport::BuildSponsorTree(root->path());
    testsupport::UseRoot(root->path());
    config::ConfigPath = "C:\\BBS";
    config::OwnNet = "012";
    config::OwnNode = "001";
    config::OwnCode = "AB";
    config::OwnFlag = "C";
    config::OwnCity = "Riverton";
    config::BoxChars = true;
    config::EchoDay = 1500;
    config::StartTime = dos::Time{9, 5, 0, 0};
    msgbase::PrepareHeaderTemplate();
    AddConference("E05/012", "Sysop Chat", "C:\\ECHO\\E05012");
    WriteConsol({{12, 3, 5, 12, 1400}, {12, 7, 5, 12, 1400}});
  }

  std::string Host(const std::string& relative) const { return *root / relative; }
  void WriteConsol(const std::vector<Consol>& records) const {
    WriteFile(Host("MAILOUT/GCONSOL.CTL"), testsupport::ConsolBytes(records));
  }
  static void AddConference(const std::string& tag, const std::string& title, const std::string& area) {
    config::ConferenceTable.push_back(config::Conference{tag, title, area, ""});
  }
  // A second area, for E11/100, whose last message is 1.
  void AddSecondArea() const {
    WriteFile(Host("ECHO/E11100/MESSAGE.CTL"), testsupport::HeaderBytes(1));
    WriteFile(Host("ECHO/E11100/ROZURU/00001.MES"), Crlf({"\x18SOM0", "Hello"}));
  }

  std::string Karn(const std::string& name) const { return ReadFile(Host("KARNOUT/" + name)); }
  std::vector<std::string> KarnOut() const { return ListDirectory(Host("KARNOUT")); }
  std::string Messages(const std::string& area = "E05012") const {
    return ReadFile(Host("ECHO/" + area + "/ROZURU/00001.MES"));
  }
  std::string Headers(const std::string& area = "E05012") const {
    return ReadFile(Host("ECHO/" + area + "/MESSAGE.CTL"));
  }

  static Outcome Create() {
    return Capture([] { CreateKarns(); });
  }

  std::unique_ptr<testsupport::TempDir> root;
};

TEST_F(CreateKarnsTest, WritesAndPostsTheExampleReport) {
  const Outcome outcome = Create();
  ASSERT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, "Creating Karn : K1500012.E05\n Downstream nodes:  012/003  012/007 \n\n");
  // The city keeps the six blanks of its node-list columns; the node found
  // nowhere has only the blanks around its empty fields.  The node list's
  // note "Hub" holds no "*" and is left out.
  const std::string report = Report({kBranch + "012/003 CD C K Lakeside      ", kBranch + "012/007     "});
  EXPECT_EQ(Karn("K1500012.E05"), report);
  EXPECT_EQ(KarnOut(), (std::vector<std::string>{"K1500012.E05", "KARN.CTL"}));
  EXPECT_EQ(Messages(), kEarlierText + "\x18SOM9\r\n" + report);
  EXPECT_EQ(Headers().size(), 2 * msgbase::kHeaderSize);
}

TEST_F(CreateKarnsTest, ConferenceWithoutDownstreamNodeGetsSevenLines) {
  WriteConsol({{12, 3, 5, 13, 1400}});
  const Outcome outcome = Create();
  ASSERT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, "Creating Karn : K1500012.E05\n Downstream nodes: \n\n");
  EXPECT_EQ(Karn("K1500012.E05"), Crlf({kHeader, "", "E05/012 Sysop Chat", "", kSponsor, kConnector, ""}));
}

TEST_F(CreateKarnsTest, SixAndSevenNodes) {
  const std::string blanks(19, ' ');
  const std::string six = " 013/001  013/002  013/003  013/004  013/005  013/006 ";
  struct Case {
    int16_t count;
    std::string nodeLine;
  };
  const Case cases[] = {{6, six + "\n" + blanks + "\n"}, {7, six + "\n" + blanks + " 013/007 \n"}};
  for (const Case& c : cases) {
    Prepare();
    std::vector<Consol> records;
    std::vector<std::string> nodeLines;
    for (int16_t node = 1; node <= c.count; ++node) {
      records.push_back({13, node, 5, 12, 1400});
      nodeLines.push_back(kBranch + "013/00" + std::to_string(node) + "     ");
    }
    WriteConsol(records);
    const Outcome outcome = Create();
    ASSERT_EQ(outcome.runError, 0);
    EXPECT_EQ(outcome.console, "Creating Karn : K1500012.E05\n Downstream nodes: " + c.nodeLine + "\n");
    EXPECT_EQ(Karn("K1500012.E05"), Report(nodeLines));
  }
}

TEST_F(CreateKarnsTest, NameAndSponsorLineCarryTheDayAndStartTime) {
  struct Case {
    int16_t day;
    uint16_t hour, minute;
    const char* name;
    const char* sponsor;
  };
  const Case cases[] = {
      {1500, 9, 5, "K1500012.E05", "012/001 AB C Riverton (Sponsor) E1500  9:5"},
      {1500, 14, 30, "K1500012.E05", "012/001 AB C Riverton (Sponsor) E1500 14:30"},
      {1500, 10, 0, "K1500012.E05", "012/001 AB C Riverton (Sponsor) E1500 10:0"},
      {999, 0, 59, "K 999012.E05", "012/001 AB C Riverton (Sponsor) E999  0:59"},
      // The name keeps four characters of the day; the line has all of it.
      {14600, 9, 5, "K4600012.E05", "012/001 AB C Riverton (Sponsor) E14600  9:5"},
  };
  for (const Case& c : cases) {
    Prepare();
    config::EchoDay = c.day;
    config::StartTime = dos::Time{c.hour, c.minute, 0, 0};
    WriteConsol({{12, 3, 5, 12, static_cast<int16_t>(c.day - 1)}});
    const Outcome outcome = Create();
    ASSERT_EQ(outcome.runError, 0) << c.name;
    EXPECT_EQ(outcome.console, std::string("Creating Karn : ") + c.name + "\n Downstream nodes:  012/003 \n\n");
    EXPECT_EQ(Karn(c.name), Report({kBranch + "012/003 CD C K Lakeside      "}, c.sponsor));
  }
}

TEST_F(CreateKarnsTest, NoteWithAStarIsWrittenWhole) {
  WriteFile(Host("BBS/NODELIST.BBS"), Crlf({NodelistLine("012/003", "Hub * ZMH", "CD", "Lake_side", "+")}));
  ASSERT_EQ(Create().runError, 0);
  EXPECT_EQ(Karn("K1500012.E05"),
            Report({kBranch + "012/003 CD C K Lake side      Hub * ZMH   ", kBranch + "012/007     "}));
}

TEST_F(CreateKarnsTest, XoffConvertsThePostedMessageOnly) {
  config::BoxChars = false;
  ASSERT_EQ(Create().runError, 0);
  EXPECT_EQ(Karn("K1500012.E05"), Report({kBranch + "012/003 CD C K Lakeside      ", kBranch + "012/007     "}));
  EXPECT_EQ(Messages(), kEarlierText + "\x18SOM9\r\n" +
                            Crlf({kHeader, "", "E05/012 Sysop Chat", "", kSponsor, "   |",
                                  "   |--- 012/003 CD C K Lakeside      ", "   |--- 012/007     ", ""}));
}

TEST_F(CreateKarnsTest, SecondRunOnTheSameDayMakesNothing) {
  ASSERT_EQ(Create().runError, 0);
  const std::string karn = Karn("K1500012.E05");
  const std::string messages = Messages();
  const std::string headers = Headers();
  // What would change the Karn, had it been written again.
  WriteConsol({{12, 9, 5, 12, 1400}});
  const Outcome second = Create();
  ASSERT_EQ(second.runError, 0);
  EXPECT_EQ(second.console, "\n");
  EXPECT_EQ(Karn("K1500012.E05"), karn);
  EXPECT_EQ(Messages(), messages);
  EXPECT_EQ(Headers(), headers);
}

TEST_F(CreateKarnsTest, TakesTheTableInOrderPassingOverEmptyAndRepeatedTags) {
  AddSecondArea();
  AddConference("", "Emptied by the scan", "C:\\ECHO\\E11100");
  AddConference("E05/012", "Sysop Chat again", "C:\\ECHO\\E11100");
  AddConference("E11/100", "News", "C:\\ECHO\\E11100");
  WriteConsol({{12, 3, 11, 100, 1400}, {12, 7, 5, 12, 1400}});
  const Outcome outcome = Create();
  ASSERT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console,
            "Creating Karn : K1500012.E05\n Downstream nodes:  012/007 \n"
            "Creating Karn : K1500100.E11\n Downstream nodes:  012/003 \n\n");
  EXPECT_EQ(KarnOut(), (std::vector<std::string>{"K1500012.E05", "K1500100.E11", "KARN.CTL"}));
  EXPECT_EQ(Messages(), kEarlierText + "\x18SOM9\r\n" + Report({kBranch + "012/007     "}));
  // The repeated E05/012 posted nothing: the second area got E11/100 alone.
  EXPECT_EQ(Messages("E11100"), Crlf({"\x18SOM0", "Hello", "\x18SOM1"}) +
                                    Report({kBranch + "012/003 CD C K Lakeside      "}, kSponsor, "E11/100 News"));
}

TEST_F(CreateKarnsTest, ConsolOrKarnCtlFailureKeepsTheKarnsMadeBefore) {
  const std::string record = testsupport::ConsolBytes({{12, 3, 11, 100, 1400}});
  // Each case breaks a file of the second run in its own way.
  struct Case {
    const char* what;
    void (*breakFiles)(const std::string& consol, const std::string& karnCtl, const std::string& one);
    int error;
    const char* nodes;  // printed before the run ends
  };
  const Case cases[] = {
      {"GCONSOL.CTL missing",
       [](const std::string& consol, const std::string&, const std::string&) { std::remove(consol.c_str()); }, 2, ""},
      {"GCONSOL.CTL empty",
       [](const std::string& consol, const std::string&, const std::string&) { WriteFile(consol, ""); }, 100, ""},
      {"GCONSOL.CTL of odd length",
       [](const std::string& consol, const std::string&, const std::string& one) {
         WriteFile(consol, one + one.substr(0, 5));
       },
       100, " 012/003 "},
      // The selection is over and its line ended before KARN.CTL is read.
      {"KARN.CTL missing",
       [](const std::string& consol, const std::string& karnCtl, const std::string& one) {
         WriteFile(consol, one);
         std::remove(karnCtl.c_str());
       },
       2, " 012/003 \n"},
  };
  for (const Case& c : cases) {
    Prepare();
    AddSecondArea();
    ASSERT_EQ(Create().runError, 0);  // E05/012 gets its Karn
    const std::string karn = Karn("K1500012.E05");
    const std::string messages = Messages();
    const std::string headers = Headers();

    // A new run, which reads the files anew.
    karn::ClearDownstreamNodes();
    AddConference("E11/100", "News", "C:\\ECHO\\E11100");
    c.breakFiles(Host("MAILOUT/GCONSOL.CTL"), Host("KARNOUT/KARN.CTL"), record);
    const Outcome outcome = Create();
    EXPECT_EQ(outcome.runError, c.error) << c.what;
    EXPECT_EQ(outcome.console, std::string("Creating Karn : K1500100.E11\n Downstream nodes: ") + c.nodes) << c.what;
    EXPECT_EQ(Karn("K1500012.E05"), karn) << c.what;
    EXPECT_EQ(Messages(), messages) << c.what;
    EXPECT_EQ(Headers(), headers) << c.what;
    EXPECT_FALSE(FileExists(Host("KARNOUT/K1500100.E11"))) << c.what;
    EXPECT_EQ(Messages("E11100"), Crlf({"\x18SOM0", "Hello"})) << c.what;
  }
}

// The Karn takes its name only after it is posted, so a run whose post
// fails leaves no Karn and the next run makes and posts it.
// A post that no rerun can mend (here a missing MESSAGE.CTL) must not stop
// every later run at the same conference: the Karn takes its name unposted.
TEST_F(CreateKarnsTest, PostingFailureForGoodPublishesTheKarnSoTheNextRunPassesItOver) {
  std::remove(Host("ECHO/E05012/MESSAGE.CTL").c_str());
  Outcome outcome = Create();
  EXPECT_EQ(outcome.runError, 2);
  EXPECT_EQ(outcome.console, "Creating Karn : K1500012.E05\n Downstream nodes:  012/003  012/007 \n");
  const std::string report = Report({kBranch + "012/003 CD C K Lakeside      ", kBranch + "012/007     "});
  EXPECT_EQ(Karn("K1500012.E05"), report);
  EXPECT_EQ(Messages(), kEarlierText);
  for (const std::string& name : KarnOut()) EXPECT_FALSE(dos::IsTemporaryName(name)) << name;

  outcome = Create();
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, "\n");
}

// A post that a rerun can mend (a full disk while the text is written)
// publishes nothing and cuts the text back: the next run makes and posts it.
TEST_F(CreateKarnsTest, PostingFailureThatARerunMendsLeavesNoKarnSoTheNextRunPostsIt) {
  const std::string report = Report({kBranch + "012/003 CD C K Lakeside      ", kBranch + "012/007     "});
  for (const int error : {29, 30, 31, 39, dos::kWriteError}) {
    SCOPED_TRACE(error);
    bool reached = false;
    for (int n = 1; n < 1000 && !reached; ++n) {
      Prepare();
      dos::FailOperation(n, error);
      const Outcome failed = Create();
      dos::FailOperation(0, 0);
      reached = failed.where.starts_with("write C:\\ECHO\\E05012\\ROZURU");
      if (!reached) continue;
      EXPECT_EQ(failed.runError, error);
      EXPECT_FALSE(FileExists(Host("KARNOUT/K1500012.E05")));
      EXPECT_EQ(Messages(), kEarlierText);
      const Outcome again = Create();
      EXPECT_EQ(again.runError, 0);
      EXPECT_EQ(Karn("K1500012.E05"), report);
      EXPECT_EQ(Messages(), kEarlierText + "\x18SOM9\r\n" + report);
    }
    EXPECT_TRUE(reached) << "no operation wrote the text";
  }
}

TEST_F(CreateKarnsTest, ConferenceWithoutAreaIsNotPostedIntoTheRoot) {
  config::ConferenceTable[0].AreaPath = "";
  const Outcome outcome = Create();
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console,
            "Creating Karn : K1500012.E05\n Downstream nodes:  012/003  012/007 \n"
            "\x07"
            "E05/012 has no message area\n\n");
  EXPECT_TRUE(FileExists(Host("KARNOUT/K1500012.E05")));
  EXPECT_FALSE(FileExists(Host("MESSAGE.CTL")));
}

// Whatever operation fails, \KARNOUT holds either no Karn or the whole one:
// the next GEN would pass over a partial Karn and BAG would send it on.
TEST_F(CreateKarnsTest, FailureAtAnyOperationLeavesNoPartialKarn) {
  const std::string report = Report({kBranch + "012/003 CD C K Lakeside      ", kBranch + "012/007     "});
  std::vector<std::string> failedBeforeKarn;
  for (int n = 1;; ++n) {
    Prepare();
    dos::FailOperation(n, dos::kWriteError);
    std::string where;
    testing::internal::CaptureStdout();
    try {
      CreateKarns();
    } catch (const common::RunError& error) {
      where = error.where;
    }
    testing::internal::GetCapturedStdout();
    if (!dos::FaultFired()) break;  // past the last operation
    dos::FailOperation(0, 0);
    ASSERT_LT(n, 1000);
    for (const std::string& name : KarnOut()) {
      if (!dos::MatchesPattern(name, "K*.E*")) continue;
      EXPECT_EQ(name, "K1500012.E05") << "failing " << where;
      EXPECT_EQ(Karn(name), report) << "failing " << where;
    }
    if (!FileExists(Host("KARNOUT/K1500012.E05"))) failedBeforeKarn.push_back(where);
  }
  // The sweep did reach the writing of the Karn and the renaming into place.
  const auto failed = [&](const std::string& where) {
    return std::find(failedBeforeKarn.begin(), failedBeforeKarn.end(), where) != failedBeforeKarn.end();
  };
  EXPECT_TRUE(failed("write \\KARNOUT\\K1500012.E05"));
  EXPECT_TRUE(failed("rename \\KARNOUT\\K1500012.E05"));
}

TEST_F(CreateKarnsTest, TemporaryOfARunThatDiedIsNoKarn) {
  // A run killed while writing leaves its temporary behind, under a name
  // that no Karn search matches; the next run writes the Karn whole.
  EXPECT_FALSE(dos::MatchesPattern(dos::kOldTemporaryName, "K*.E*"));
  WriteFile(Host(std::string("KARNOUT/") + dos::kOldTemporaryName), Crlf({kHeader, "", "E05/0"}));
  ASSERT_EQ(Create().runError, 0);
  EXPECT_EQ(Karn("K1500012.E05"), Report({kBranch + "012/003 CD C K Lakeside      ", kBranch + "012/007     "}));
}

}  // namespace
}  // namespace karn

namespace karn {
namespace {

// The whole program on the sponsor tree, on the 16th (no request scan):
// day 1901, Sysop Chat with the blank that its distribution line leaves
// before "(all)", and 012/003 as the one downstream node.
class GenProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::BuildSponsorTree(root.path()); }

  testsupport::RunResult Gen(const std::string& time = "1992-03-16 09:05:00",
                             const std::map<std::string, std::string>& extra = {}) const {
    return testsupport::RunKarn(root.path(), {"GEN"}, time, extra);
  }
  std::string Host(const std::string& relative) const { return root / relative; }
  static std::string ExpectedKarn() {
    return Report({kBranch + "012/003 CD C K Lakeside      "}, "012/001 AB C Riverton (Sponsor) E1901  9:5",
                  "E05/012 Sysop Chat ");
  }

  testsupport::TempDir root;
};

TEST_F(GenProgramTest, CreatesOnceADay) {
  const testsupport::RunResult first = Gen();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("Creating Karn : K1901012.E05\n Downstream nodes:  012/003 \n\n\nElapsed time = "),
            std::string::npos)
      << first.output;
  EXPECT_EQ(ReadFile(Host("KARNOUT/K1901012.E05")), ExpectedKarn());
  const std::string messages = ReadFile(Host("ECHO/E05012/ROZURU/00001.MES"));
  EXPECT_EQ(messages, kEarlierText + "\x18SOM9\r\n" + ExpectedKarn());

  const testsupport::RunResult second = Gen("1992-03-16 17:30:00");
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(second.output.find("Creating Karn"), std::string::npos) << second.output;
  EXPECT_EQ(ReadFile(Host("KARNOUT/K1901012.E05")), ExpectedKarn());
  EXPECT_EQ(ReadFile(Host("ECHO/E05012/ROZURU/00001.MES")), messages);
}

TEST_F(GenProgramTest, MissingConsolFileEndsWithFileNotFound) {
  std::remove(Host("MAILOUT/GCONSOL.CTL").c_str());
  const testsupport::RunResult run = Gen();
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_NE(run.output.find("Creating Karn : K1901012.E05\n Downstream nodes: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Runtime error 002 at "), std::string::npos) << run.output;
  EXPECT_FALSE(FileExists(Host("KARNOUT/K1901012.E05")));
}

// Each operation of the run in turn fails: \KARNOUT never holds a part of a
// Karn, and the next run ends the work.
TEST_F(GenProgramTest, RunDyingAnywhereLeavesNoPartialKarn) {
  bool failedWriting = false;
  for (int n = 1;; ++n) {
    testsupport::TempDir tree;
    testsupport::BuildSponsorTree(tree.path());
    const testsupport::RunResult run = testsupport::RunKarn(tree.path(), {"GEN"}, "1992-03-16 09:05:00",
                                                            {{"KARN_FAIL_AT", std::to_string(n) + ":101"}});
    if (run.errors.find("KARN_FAIL_AT: operation ") == std::string::npos) break;  // past the last operation
    ASSERT_LT(n, 1000);
    failedWriting |= run.output.find("Runtime error 101 at write \\KARNOUT\\K1901012.E05") != std::string::npos;
    for (const std::string& name : ListDirectory(tree / "KARNOUT")) {
      if (dos::MatchesPattern(name, "K*.E*")) {
        EXPECT_EQ(ReadFile(tree / ("KARNOUT/" + name)), ExpectedKarn()) << "failing operation " << n;
      }
    }

    const testsupport::RunResult again = testsupport::RunKarn(tree.path(), {"GEN"}, "1992-03-16 09:05:00");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(ReadFile(tree / "KARNOUT/K1901012.E05"), ExpectedKarn()) << "failing operation " << n;
  }
  EXPECT_TRUE(failedWriting);
}

}  // namespace
}  // namespace karn
