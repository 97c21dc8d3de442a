/*
 * Runs the reading of the host configuration against files in a temporary host tree and compares
 * the console text, the way the run ended and the config globals left behind. A test replaces the
 * files it is about, calls SetRun, then ReadConfiguration, and only then looks at the globals,
 * because the command line, the path and the results are shared state of the process.
 * Parameterized suites take tables of switches, missing files, VEVIVO.BBS lines and node-list
 * lines. The node-list cases also lean on schedule.bbs, whose net and node form the address
 * searched for.
 */
#include "config/hostconfig.h"

#include <gtest/gtest.h>

#include "config/config_fixture.h"
#include "support/capture.h"
#include "support/drivetest.h"

namespace {

using configtest::SetRun;
using configtest::WriteConfigDirectory;
using testsupport::Capture;
using testsupport::Crlf;
using testsupport::NodelistLine;
using testsupport::TempDir;
using testsupport::WriteFile;

// The outcome carries the console text, endCode and runError. An endCode of -1 goes with a reading
// that came back by itself, 2 with a file the program reported as missing; a failed open shows in
// runError instead.
testsupport::Outcome ReadConfiguration() {
  return Capture([] { config::ReadHostConfiguration(); });
}

// A fresh host tree with the default configuration directory.
class HostConfigTest : public testsupport::DriveTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, and the default files are in place before the test body starts,
    // so a body has to write only the files it changes.
    DriveTest::SetUp();
    WriteConfigDirectory(root);
  }
  // The name is simply appended to "BBS/", so it may hold a directory part: "SUBDIR.BBS/x" puts a
  // directory called SUBDIR.BBS among the configuration files.
  void WriteConfigFile(const std::string& name, const std::string& bytes) { WriteFile(root / ("BBS/" + name), bytes); }
};

template <typename Case>
class HostConfigCaseTest : public HostConfigTest, public testing::WithParamInterface<Case> {};

// ---- switches -----------------------------------------------------------

struct SwitchCase {
  std::vector<std::string> parameters;
  std::string routingFile;
  // Equal to routingFile unless an /M: takes effect, since the routing file doubles as the
  // distribution file.
  std::string distributionFile;
  bool boxChars;
};

using SwitchTest = HostConfigCaseTest<SwitchCase>;

TEST_P(SwitchTest, ChooseFilesInTheConfigurationDirectory) {
  const SwitchCase& c = this->GetParam();
  // Empty files are enough here: the switches only need the names to exist, and a missing one
  // would end the run before the later console lines.
  for (const char* name : {"other.bbs", "DIST.BBS", "R.BBS"}) WriteConfigFile(name, "");
  SetRun(c.parameters);

  const auto outcome = ReadConfiguration();

  EXPECT_EQ(outcome.endCode, -1);
  EXPECT_EQ(config::RoutingFile.str(), c.routingFile);
  EXPECT_EQ(config::DistributionFile.str(), c.distributionFile);
  EXPECT_EQ(config::BoxChars, c.boxChars);
  EXPECT_EQ(outcome.console, "Routing Inst file    = " + c.routingFile + "\nDistribution file    = " +
                                 c.distributionFile + "\nNetmail message area = C:\\NETMAIL\n");
}

const std::string kDefault = "C:\\BBS\\ROUTING.BBS";

// Of two /M: switches the last wins. "/RR.BBS" lacks the colon, so it counts as an unknown word
// and both files keep their default.
INSTANTIATE_TEST_SUITE_P(
    EveryOrder, SwitchTest,
    testing::Values(SwitchCase{{}, kDefault, kDefault, true}, SwitchCase{{"GEN"}, kDefault, kDefault, true},
                    // The name is kept as typed; the prefix is read in any case.
                    SwitchCase{{"GEN", "/r:other.bbs"}, "C:\\BBS\\other.bbs", "C:\\BBS\\other.bbs", true},
                    SwitchCase{{"GEN", "/M:DIST.BBS", "XOFF"}, kDefault, "C:\\BBS\\DIST.BBS", false},
                    SwitchCase{{"GEN", "XOFF", "/m:DIST.BBS"}, kDefault, "C:\\BBS\\DIST.BBS", false},
                    // A later /R: takes the distribution file along; a later /M: stays.
                    SwitchCase{{"GEN", "/M:DIST.BBS", "/R:R.BBS"}, "C:\\BBS\\R.BBS", "C:\\BBS\\R.BBS", true},
                    SwitchCase{{"GEN", "/R:R.BBS", "/M:DIST.BBS"}, "C:\\BBS\\R.BBS", "C:\\BBS\\DIST.BBS", true},
                    SwitchCase{{"GEN", "/M:R.BBS", "/M:DIST.BBS"}, kDefault, "C:\\BBS\\DIST.BBS", true},
                    // Unknown words are ignored; XOFF must be the whole word.
                    SwitchCase{{"GEN", "xOfF", "junk", "/X:R.BBS"}, kDefault, kDefault, false},
                    SwitchCase{{"GEN", "XOFFX", "/RR.BBS"}, kDefault, kDefault, true},
                    // Parameter 1 is the mode word, never a switch.
                    SwitchCase{{"/R:R.BBS", "GEN"}, kDefault, kDefault, true},
                    SwitchCase{{"XOFF"}, kDefault, kDefault, true}));

// The file name is joined with a backslash of its own without a look at the end of the path, so
// "C:\BBS\" gives two in a row. The files are still found, as the -1 shows.
TEST_F(HostConfigTest, ConfigPathIsUsedAsFoundEvenWithATrailingBackslash) {
  SetRun({"GEN"}, "C:\\BBS\\");

  const auto outcome = ReadConfiguration();

  EXPECT_EQ(outcome.endCode, -1);
  EXPECT_EQ(outcome.console,
            "Routing Inst file    = C:\\BBS\\\\ROUTING.BBS\nDistribution file    = C:\\BBS\\\\ROUTING.BBS\n"
            "Netmail message area = C:\\NETMAIL\n");
}

struct MissingFileCase {
  std::vector<std::string> parameters;
  // The complete output up to the end of the run. It begins with the bell when the routing file is
  // missing, and with the routing line when only the distribution file is.
  std::string console;
};

using MissingFileTest = HostConfigCaseTest<MissingFileCase>;

TEST_P(MissingFileTest, EndsTheRunWithCode2) {
  // A directory of the name is no file.
  WriteConfigFile("SUBDIR.BBS/x", "");
  SetRun(this->GetParam().parameters);

  const auto outcome = ReadConfiguration();

  EXPECT_EQ(outcome.endCode, 2);
  EXPECT_EQ(outcome.console, this->GetParam().console);
}

// A name with a drive is still put behind the configuration path, giving C:\BBS\C:\X.BBS. A bare
// "/R:" leaves just the directory, which is no file either.
INSTANTIATE_TEST_SUITE_P(
    RoutingThenDistribution, MissingFileTest,
    testing::Values(MissingFileCase{{"GEN", "/R:C:\\X.BBS"}, "\aUnable to find C:\\BBS\\C:\\X.BBS\n"},
                    MissingFileCase{{"GEN", "/R:"}, "\aUnable to find C:\\BBS\\\n"},
                    MissingFileCase{{"GEN", "/R:SUBDIR.BBS"}, "\aUnable to find C:\\BBS\\SUBDIR.BBS\n"},
                    MissingFileCase{{"GEN", "/M:NONE.BBS"},
                                    "Routing Inst file    = C:\\BBS\\ROUTING.BBS\n"
                                    "\aUnable to find C:\\BBS\\NONE.BBS\n"},
                    // The routing file is looked for first.
                    MissingFileCase{{"GEN", "/M:NONE.BBS", "/R:NONE2.BBS"}, "\aUnable to find C:\\BBS\\NONE2.BBS\n"}));

// The readers of the three host files have no check of their own: a missing
// one ends the run with the DOS error.
TEST_F(HostConfigTest, MissingHostFileIsAFailingOpen) {
  // One file is removed per pass and the whole directory is written again at the end, so a pass
  // never fails because of the file taken away before it. Error 2 is the DOS "file not found".
  for (const char* name : {"VEVIVO.BBS", "schedule.bbs", "NODELIST.BBS"}) {
    std::remove((root / (std::string("BBS/") + name)).c_str());
    SetRun({"GEN"});

    EXPECT_EQ(ReadConfiguration().runError, 2) << name;
    WriteConfigDirectory(root);
  }
}

// ---- VEVIVO.BBS ---------------------------------------------------------

struct NetmailCase {
  // Also becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  std::string name;
  std::vector<std::string> lines;
  std::string netmailAreaPath;
  // Kept apart from the path because the netmail line can be printed with an empty path, as when
  // no blank ends the directory.
  bool written;
};
// Test names and failures show the case by its name.
void PrintTo(const NetmailCase& test, std::ostream* out) { *out << test.name; }

using NetmailAreaTest = HostConfigCaseTest<NetmailCase>;

TEST_P(NetmailAreaTest, IsTheFirstFieldAfterTheFirstBlankThatBeginsWithTilde) {
  const NetmailCase& c = this->GetParam();
  // An empty list stands for a file of no bytes.
  WriteConfigFile("VEVIVO.BBS", c.lines.empty() ? std::string() : Crlf(c.lines));
  SetRun({"GEN"});

  const auto outcome = ReadConfiguration();

  EXPECT_EQ(config::NetmailAreaPath.str(), c.netmailAreaPath);
  const std::string files = "Routing Inst file    = " + kDefault + "\nDistribution file    = " + kDefault + "\n";
  EXPECT_EQ(outcome.console, files + (c.written ? "Netmail message area = " + c.netmailAreaPath + "\n" : ""));
}

// In "~C:\FIRST Netmail" the field after the first blank is "Netmail", so the next line supplies
// the path. In "  ~C:\LEAD x" the first blank is column 1, so the first word does count. With 70
// blanks the directory and the blank that closes it still fit within the 80 characters.
INSTANTIATE_TEST_SUITE_P(
    Lines, NetmailAreaTest,
    testing::Values(
        NetmailCase{"LeadingFieldNeverExamined", {"~C:\\FIRST Netmail", "0 ~C:\\NETMAIL Netmail"}, "C:\\NETMAIL", true},
        NetmailCase{"BlanksBeforeTheField", {"0     ~C:\\NET x"}, "C:\\NET", true},
        NetmailCase{"LineBeginningWithABlank", {"  ~C:\\LEAD x", "0 ~C:\\LATER x"}, "C:\\LEAD", true},
        NetmailCase{"NoBlankAfterTheDirectoryStopsTheSearch", {"0 ~C:\\NOBLANK", "1 ~C:\\LATER x"}, "", true},
        NetmailCase{"OnlyTheSecondField", {"0 C:\\ECHO x ~C:\\NO x", "a b ~C:\\NO x"}, "", false},
        // What follows the first blank is cut to 80 characters: here right
        // after the tilde, so no blank follows it.
        NetmailCase{"CutTo80", {"0" + std::string(79, ' ') + "~C:\\FAR x"}, "", true},
        NetmailCase{"Within80", {"0" + std::string(70, ' ') + "~C:\\FAR x"}, "C:\\FAR", true},
        NetmailCase{"EmptyFile", {}, "", false}),
    [](const testing::TestParamInfo<NetmailCase>& testInfo) { return testInfo.param.name; });

// ---- schedule.bbs -------------------------------------------------------

TEST_F(HostConfigTest, ScheduleIgnoresBlanksAndSmallLetters) {
  // "C I T Y = Old _Town" loses its blanks and becomes CITY=Old_Town, then the underscore turns
  // into the blank of "Old Town"; in the other order that blank would be lost. "NODES=7" is a
  // different key and leaves the node at 045.
  WriteConfigFile("schedule.bbs", Crlf({"; mail schedule", "NET = 1 23", "net=999", "Net=998", "  NODE=0 45",
                                        "CITY=New_York", "NODES=7", "C I T Y = Old _Town"}));
  SetRun({"GEN"});

  ReadConfiguration();

  EXPECT_EQ(config::OwnNet.str(), "123");
  EXPECT_EQ(config::OwnNode.str(), "045");
  EXPECT_EQ(config::OwnCity.str(), "Old Town");  // the last CITY= wins
  EXPECT_EQ(config::OwnAddress(), "123/045");
}

TEST_F(HostConfigTest, ScheduleValueIsEverythingAfterTheFirstEqualsSign) {
  WriteConfigFile("schedule.bbs", Crlf({"NET==12", "NODE=1=2"}));
  SetRun({"GEN"});

  ReadConfiguration();

  EXPECT_EQ(config::OwnNet.str(), "=12");
  EXPECT_EQ(config::OwnNode.str(), "1=2");
  // The replaced file has no CITY line, so the city is empty, not the Riverton of the default
  // file.
  EXPECT_EQ(config::OwnCity.str(), "");
}

// ---- own node-list entry -------------------------------------------------

struct NodelistCase {
  std::string name;
  std::vector<std::string> lines;
  std::string code;
  std::string flag;
};
// Test names and failures show the case by its name.
void PrintTo(const NodelistCase& test, std::ostream* out) { *out << test.name; }

using OwnEntryTest = HostConfigCaseTest<NodelistCase>;

TEST_P(OwnEntryTest, TakesCodeAndFlagOfTheFirstEntryWithACode) {
  const NodelistCase& c = this->GetParam();
  WriteConfigFile("NODELIST.BBS", Crlf(c.lines));
  SetRun({"GEN"});

  const auto outcome = ReadConfiguration();

  // Checked for every case, NotFound included: a system absent from the node list neither ends the
  // run nor raises an error.
  EXPECT_EQ(outcome.endCode, -1);
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(config::OwnCode.str(), c.code);
  EXPECT_EQ(config::OwnFlag.str(), c.flag);
}

// The code sits in columns 22-23: "012/001" and 14 blanks fill 21 columns, so Q lands in column 22
// as a code of one character. "*" and "+" are stored as C, while another flag such as x is kept.
INSTANTIATE_TEST_SUITE_P(
    Lines, OwnEntryTest,
    testing::Values(
        NodelistCase{"Star", {NodelistLine("012/001", "Sponsor", "AB", "Riverton", "*")}, "AB", "C"},
        NodelistCase{"Plus", {NodelistLine("012/001", "Sponsor", "AB", "Riverton", "+")}, "AB", "C"},
        NodelistCase{"OtherFlagStays", {NodelistLine("012/001", "Sponsor", "AB", "Riverton", "x")}, "AB", "x"},
        NodelistCase{"OtherNodesPassedOver",
                     {NodelistLine("012/003", "Hub", "CD", "Lakeside", "*"),
                      NodelistLine("012/001", "Sponsor", "AB", "Riverton", "C")},
                     "AB",
                     "C"},
        // Shorter than 22 characters: no code, and the search goes on.
        NodelistCase{"ShortLineThenFullLine",
                     {"012/001 Sponsor", NodelistLine("012/001", "Sponsor", "EF", "Riverton", "+")},
                     "EF",
                     "C"},
        NodelistCase{"OneCodeCharacter", {"012/001" + std::string(14, ' ') + "Q"}, "Q", ""},
        // Ends before column 39: a code but no flag, and the search stops.
        NodelistCase{"NoFlagColumn",
                     {"012/001 Sponsor      GH Riverton", NodelistLine("012/001", "Sponsor", "AB", "Riverton", "*")},
                     "GH",
                     ""},
        NodelistCase{"NotFound", {NodelistLine("012/002", "Other", "AB", "Riverton", "*"), ""}, "", ""}),
    [](const testing::TestParamInfo<NodelistCase>& testInfo) { return testInfo.param.name; });

// The address is compared as text: without the node list's leading zeros
// the own entry is not found, and nothing is said about it.
TEST_F(HostConfigTest, OwnEntryNeedsTheNodelistsLeadingZeros) {
  // These lines give the address "12/1", which does not match the "012/001" of the default node
  // list.
  WriteConfigFile("schedule.bbs", Crlf({"NET=12", "NODE=1"}));
  SetRun({"GEN"});

  const auto outcome = ReadConfiguration();

  EXPECT_EQ(config::OwnCode.str(), "");
  EXPECT_EQ(config::OwnFlag.str(), "");
  EXPECT_EQ(outcome.runError, 0);
}

}  // namespace
