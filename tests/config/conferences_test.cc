/*
 * Checks how the text of a routing file and a distribution file becomes config::ConferenceTable. A
 * test writes its files into a host tree, runs one of two readers, Gen or Dist, under Capture,
 * then compares the console text, the end code and the table. The routing section decides which
 * tags get an entry; the distribution section then fills area and title of entries already there.
 * File names and table are globals in config, so the files and names must be set before a reader
 * runs, and the table holds the result of the last run.
 */
#include "config/conferences.h"

#include <gtest/gtest.h>

#include "config/config_fixture.h"
#include "config/hostconfig.h"
#include "support/capture.h"
#include "support/drivetest.h"

namespace {

using testsupport::Capture;
using testsupport::Crlf;
using testsupport::TempDir;
using testsupport::WriteFile;

// Fills "Sysop chat ", 11 characters with its last blank, up to the 20 characters DIST gives a
// title.
const std::string kBlanks9(9, ' ');

// A host tree whose routing file (C:\BBS\ROUTING.BBS) holds `lines`; the
// distribution file is the same unless a test names another.
class ConferenceTableTest : public testsupport::DriveTest {
 protected:
  // Sets the three globals anew for each test, so a name changed by one test does not reach the
  // next. With both file names alike, one WriteRouting call can supply both sections.
  void SetUp() override {
    DriveTest::SetUp();
    config::RoutingFile = "C:\\BBS\\ROUTING.BBS";
    config::DistributionFile = config::RoutingFile;
    config::NetmailAreaPath = "C:\\NETMAIL";
  }
  void WriteRouting(const std::vector<std::string>& lines) { WriteFile(root / "BBS/ROUTING.BBS", Crlf(lines)); }
  // Takes raw bytes, not lines, so a test can put a Ctrl-Z in the middle. It also points
  // DistributionFile at the new file, which undoes any earlier setting of that name.
  void WriteDistribution(const std::string& name, const std::string& bytes) {
    WriteFile(root / ("BBS/" + name), bytes);
    config::DistributionFile = "C:\\BBS\\" + name;
  }
  // Runs the GEN reader. In these tests endCode is -1 when the reader comes back normally and 2
  // when it ends the run over a heading.
  testsupport::Outcome Gen() {
    return Capture([] { config::ReadSponsoredConferences(); });
  }
  testsupport::Outcome Dist() {
    return Capture([] { config::ReadEchomailAreas(); });
  }
  // Compares the stored texts exactly, trailing blanks included. The ASSERT keeps a short table
  // from being read past its end, but it leaves only this helper: the calling test goes on with
  // its next line.
  static void ExpectEntry(int index, const std::string& tag, const std::string& title, const std::string& areaPath,
                          const std::string& sponsor) {
    ASSERT_LT(index, static_cast<int>(config::ConferenceTable.size()));
    const config::Conference& c = config::ConferenceTable[index];
    EXPECT_EQ(c.Tag.str(), tag) << index;
    EXPECT_EQ(c.Title.str(), title) << index;
    EXPECT_EQ(c.AreaPath.str(), areaPath) << index;
    EXPECT_EQ(c.Sponsor.str(), sponsor) << index;
  }
};

// Holds one conference marked "$" and one whose sponsor is named after ">", so the same file shows
// what each reader picks. The line before the first heading must be skipped.
const std::vector<std::string> kWorkedExample = {"Routing of net 104",
                                                 "ROUTING INSTRUCTIONS",
                                                 "001 E01/004 $",
                                                 "002 E01/007 > 104/020 Harbour Light",
                                                 "END",
                                                 "MESSAGE DISTRIBUTION",
                                                 "E01/004 C:\\ECHO\\E01004 ,Sysop_chat (all nodes)",
                                                 "   E01/007 ,Net news",
                                                 "END"};

// GEN keeps only the "$" line. In the title the underscore becomes a blank and the text stops
// before "(", so "Sysop_chat (all nodes)" gives "Sysop chat " with its last blank. The sponsor
// stays empty.
TEST_F(ConferenceTableTest, WorkedExampleInGen) {
  WriteRouting(kWorkedExample);

  const auto outcome = Gen();

  EXPECT_EQ(outcome.endCode, -1);
  EXPECT_EQ(outcome.console, "\nSponsored conferences ...\nE01/004  Sysop chat \n");
  EXPECT_EQ(config::ConferenceCount(), 1);
  ExpectEntry(0, "E01/004", "Sysop chat ", "C:\\ECHO\\E01004", "");
}

// DIST takes both lines. A "$" line gets the word "sponsor", a ">" line the text after the arrow.
// "Net news" has 8 characters, so 12 blanks follow it, and as its line names no directory it gets
// the netmail area.
TEST_F(ConferenceTableTest, WorkedExampleInDist) {
  WriteRouting(kWorkedExample);

  const auto outcome = Dist();

  EXPECT_EQ(outcome.endCode, -1);
  EXPECT_EQ(outcome.console,
            "Echomail message areas ...\n"
            "E01/004 sponsor Sysop chat " +
                kBlanks9 +
                " C:\\ECHO\\E01004\n"
                "E01/007 104/020 Harbour Light Net news" +
                std::string(12, ' ') + " C:\\NETMAIL\n");
  EXPECT_EQ(config::ConferenceCount(), 2);
  ExpectEntry(0, "E01/004", "Sysop chat " + kBlanks9, "C:\\ECHO\\E01004", "sponsor");
  ExpectEntry(1, "E01/007", "Net news" + std::string(12, ' '), "C:\\NETMAIL", "104/020 Harbour Light");
}

// ---- finding a section ------------------------------------------------------

struct HeadingCase {
  // Becomes part of the test's name through the generator below, so it must be unique and made of
  // letters and digits only.
  std::string name;
  bool gen;
  // The whole file as bytes, so that a case can leave out the last line end or place a Ctrl-Z.
  std::string routing;
  std::string console;
};
// Test names and failures show the case by its name.
void PrintTo(const HeadingCase& test, std::ostream* out) { *out << test.name; }

class HeadingTest : public ConferenceTableTest, public testing::WithParamInterface<HeadingCase> {};

// Only the routing file is written and DistributionFile still names it, so both headings are
// looked for in the same file. The console text tells which of the two searches failed.
TEST_P(HeadingTest, MissingOrLastEndsTheRunWithCode2) {
  const HeadingCase& c = GetParam();
  WriteFile(root / "BBS/ROUTING.BBS", c.routing);

  const auto outcome = c.gen ? Gen() : Dist();

  EXPECT_EQ(outcome.endCode, 2);
  EXPECT_EQ(outcome.console, c.console);
}

const std::string kGenStart = "\nSponsored conferences ...\n";
const std::string kDistStart = "Echomail message areas ...\n";
const std::string kNoRouting = "\aUnable to find \"ROUTING INSTRUCTIONS\"\n";
const std::string kNoDistribution = "\aUnable to find \"MESSAGE DISTRIBUTION\"\n";

// A heading counts as found only when another line follows it. In HeadingBeforeCtrlZ the file ends
// at the \x1A, so the conference line behind it does not help. In GenNoDistributionHeading the
// routing section is read to its END first, and the second search then runs out of lines.
INSTANTIATE_TEST_SUITE_P(
    Files, HeadingTest,
    testing::Values(
        HeadingCase{"GenNoHeading", true, Crlf({"Routing", "001 E01/004 $", "END"}), kGenStart + kNoRouting},
        HeadingCase{"DistNoHeading", false, Crlf({"001 E01/004 $", "END"}), kDistStart + kNoRouting},
        HeadingCase{"HeadingIsLastLine", true, Crlf({"x", "ROUTING INSTRUCTIONS"}), kGenStart + kNoRouting},
        HeadingCase{"HeadingWithoutLineEndIsLastLine", false, "ROUTING INSTRUCTIONS", kDistStart + kNoRouting},
        HeadingCase{"HeadingBeforeCtrlZ", true, Crlf({"ROUTING INSTRUCTIONS"}) + "\x1A" + Crlf({"001 E01/004 $"}),
                    kGenStart + kNoRouting},
        // The heading must be the whole line, in capitals.
        HeadingCase{"HeadingWithTrailingBlank", true, Crlf({"ROUTING INSTRUCTIONS ", "001 E01/004 $", "END"}),
                    kGenStart + kNoRouting},
        HeadingCase{"HeadingInSmallLetters", false, Crlf({"routing instructions", "001 E01/004 $", "END"}),
                    kDistStart + kNoRouting},
        HeadingCase{"GenNoDistributionHeading", true,
                    Crlf({"ROUTING INSTRUCTIONS", "001 E01/004 $", "END", "E01/004 C:\\E ,T", "END"}),
                    kGenStart + kNoDistribution},
        // DIST needs the distribution section even with no conferences.
        HeadingCase{"DistNoConferencesNoDistributionHeading", false, Crlf({"ROUTING INSTRUCTIONS", "END", "x"}),
                    kDistStart + kNoDistribution},
        HeadingCase{"DistributionHeadingIsLastLine", false,
                    Crlf({"ROUTING INSTRUCTIONS", "001 E01/004 $", "END", "MESSAGE DISTRIBUTION"}),
                    kDistStart + kNoDistribution}),
    [](const testing::TestParamInfo<HeadingCase>& testInfo) { return testInfo.param.name; });

TEST_F(ConferenceTableTest, GenWithoutSponsoredConferencesNeverOpensTheDistributionFile) {
  WriteRouting({"ROUTING INSTRUCTIONS", "002 E01/007 > 104/020 Harbour Light", "END"});
  // This path names no file, so run error 0 shows that no open was tried. The ">" line above is no
  // conference for GEN, which leaves nothing to look up.
  config::DistributionFile = "C:\\BBS\\MISSING.BBS";

  const auto outcome = Gen();

  EXPECT_EQ(outcome.endCode, -1);
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, kGenStart);
  EXPECT_EQ(config::ConferenceCount(), 0);
}

TEST_F(ConferenceTableTest, DistWithoutConferencesListsNothing) {
  // The second word of "just a note" is "a", which is no tag. The E01/004 line in the distribution
  // section matches no entry and must not add one.
  WriteRouting({"ROUTING INSTRUCTIONS", "just a note", "END", "MESSAGE DISTRIBUTION", "E01/004 C:\\E ,T", "END"});

  const auto outcome = Dist();

  EXPECT_EQ(outcome.endCode, -1);
  EXPECT_EQ(outcome.console, kDistStart);
  EXPECT_EQ(config::ConferenceCount(), 0);
}

// ---- routing lines -------------------------------------------------------------

// GEN looks three places before the first "/"; DIST at the second word.  So a
// line that begins with the tag is a conference for GEN and none for DIST.
TEST_F(ConferenceTableTest, RoutingLineBeginningWithTheTag) {
  WriteRouting({"ROUTING INSTRUCTIONS", "E01/004 $", "END", "MESSAGE DISTRIBUTION", "E01/004 C:\\E01004 ,Chat", "END"});

  EXPECT_EQ(Gen().console, kGenStart + "E01/004  Chat\n");
  EXPECT_EQ(config::ConferenceCount(), 1);

  // The table held one entry from the GEN run, so a count of 0 also shows that a reader drops the
  // old entries first.
  EXPECT_EQ(Dist().console, kDistStart);
  EXPECT_EQ(config::ConferenceCount(), 0);
}

TEST_F(ConferenceTableTest, GenTakesTheSevenCharactersFromThreeBeforeTheFirstSlash) {
  // The "$" may stand before the tag, as in "x $ E05/012". E01/007 has no "$" and is left out, and
  // X01/009 does not begin with "E". E02/001 comes after the indented END and still counts.
  WriteRouting({"ROUTING INSTRUCTIONS", "001 E01/004 (sponsored) $", "x $ E05/012", "002 E01/007 >104/020",
                "003 X01/009 $", "004 E1/009 $", "   END", "005 E02/001 $", "END", "006 E02/002 $"});
  config::DistributionFile = "C:\\BBS\\NONE.BBS";
  // Heading and END alone are enough to pass the heading check. No line matches, so the three
  // conferences are listed with empty titles.
  WriteDistribution("D.BBS", Crlf({"MESSAGE DISTRIBUTION", "END"}));

  const auto outcome = Gen();

  // "004 E1/009": three before the slash is the blank.  An indented END
  // does not end GEN's routing section; nothing after END is read.
  EXPECT_EQ(outcome.console, kGenStart + "E01/004  \nE05/012  \nE02/001  \n");
  EXPECT_EQ(config::ConferenceCount(), 3);
}

TEST_F(ConferenceTableTest, DistTakesTheSecondWordAndTheSponsorAfterTheArrow) {
  WriteRouting({"ROUTING INSTRUCTIONS", "   001   E01/004   $", "002 E01/007 >   104/020 Harbour Light",
                "003 E01/008 no arrow here", "004 E01/009 > " + std::string(40, 'x'), "005 x01/010 $",
                "006 E01/011 > 104/020 Harbour Light of the far north", "alone", "END", "007 E01/012 $",
                "MESSAGE DISTRIBUTION", "END"});

  const auto outcome = Dist();

  EXPECT_EQ(outcome.endCode, -1);
  EXPECT_EQ(config::ConferenceCount(), 5);
  // DIST pads even an empty title to 20. The area stays empty here, since the netmail area is
  // given only when a distribution line matches the tag.
  const std::string blankTitle(20, ' ');
  ExpectEntry(0, "E01/004", blankTitle, "", "sponsor");
  ExpectEntry(1, "E01/007", blankTitle, "", "104/020 Harbour Light");
  // No ">": the first 30 characters, tag included.
  ExpectEntry(2, "E01/008", blankTitle, "", "E01/008 no arrow here");
  ExpectEntry(3, "E01/009", blankTitle, "", std::string(29, 'x'));
  // 30 characters after the ">", then its blank taken off.
  ExpectEntry(4, "E01/011", blankTitle, "", "104/020 Harbour Light of the ");
  // A conference without a distribution line: 20 blanks and a blank, no area.
  EXPECT_EQ(outcome.console.substr(kDistStart.size(), 38), "E01/004 sponsor " + blankTitle + " \n");
}

// ---- distribution lines ----------------------------------------------------------

TEST_F(ConferenceTableTest, TagListedTwiceMeetsTheLineAsTheFirstMatchCutIt) {
  // The first E01/004 entry takes the area and cuts the line after the comma, so what remains no
  // longer begins with the tag. The second E01/004 entry therefore gets nothing, not even the
  // netmail area.
  WriteRouting({"ROUTING INSTRUCTIONS", "001 E01/004 $", "002 E01/004 $", "003 E01/005 $", "004 E01/005 $", "END",
                "MESSAGE DISTRIBUTION", "E01/004 C:\\ECHO\\E01004 ,Sysop_chat (all)", "E01/005 no directory nor title",
                "END"});

  const auto outcome = Gen();

  EXPECT_EQ(outcome.console, kGenStart + "E01/004  Sysop chat \nE01/004  \nE01/005  \nE01/005  \n");
  EXPECT_EQ(config::ConferenceCount(), 4);
  ExpectEntry(0, "E01/004", "Sysop chat ", "C:\\ECHO\\E01004", "");
  ExpectEntry(1, "E01/004", "", "", "");
  // Nothing cut the line, so both entries take the netmail area from it.
  ExpectEntry(2, "E01/005", "", "C:\\NETMAIL", "");
  ExpectEntry(3, "E01/005", "", "C:\\NETMAIL", "");
}

// What a match leaves of the line is the working text for the entries after
// it, in table order: when it begins with another tag, a later entry of that
// tag takes its area and title from it, an earlier one does not.
TEST_F(ConferenceTableTest, TextLeftByAMatchIsComparedWithTheLaterEntries) {
  WriteRouting({"ROUTING INSTRUCTIONS", "001 E01/006 $", "002 E01/004 $", "003 E01/005 $", "004 E01/006 $", "END",
                "MESSAGE DISTRIBUTION", "E01/004 C:\\A ,E01/006 D:\\B ,E01/005 ,Last", "END"});

  const auto outcome = Gen();

  EXPECT_EQ(outcome.endCode, -1);
  // When this entry has its turn the line still begins with E01/004. The pass does not come back
  // to it after the next entry has cut the line.
  ExpectEntry(0, "E01/006", "", "", "");
  // The title is what follows the comma, cut to 20; the working text keeps
  // all of it.
  ExpectEntry(1, "E01/004", "E01/006 D:\\B ,E01/00", "C:\\A", "");
  // E01/005 comes before the later E01/006 in the table but the working text
  // begins with E01/006 when E01/005's turn comes.
  ExpectEntry(2, "E01/005", "", "", "");
  // This match leaves "E01/005 ,Last", but the E01/005 entry has already had its turn and stays
  // empty.
  ExpectEntry(3, "E01/006", "E01/005 ,Last", "D:\\B", "");
}

// One distribution line with the area and title expected from it. The title is given as GEN stores
// it, without padding.
struct DistributionCase {
  std::string name;
  std::string line;
  std::string title;
  std::string areaPath;
};
// Test names and failures show the case by its name.
void PrintTo(const DistributionCase& test, std::ostream* out) { *out << test.name; }

class DistributionLineTest : public ConferenceTableTest, public testing::WithParamInterface<DistributionCase> {};

// GEN and DIST read a distribution line alike; only DIST pads the title.
TEST_P(DistributionLineTest, GivesAreaAndTitleInBothModes) {
  const DistributionCase& c = GetParam();
  // The E01/005 line belongs to no routed conference. It stands before the tested line to show
  // that a line with another tag leaves the entry alone.
  const std::vector<std::string> lines = {"ROUTING INSTRUCTIONS",     "001 E01/004 $", "END", "MESSAGE DISTRIBUTION",
                                          "E01/005 C:\\WRONG ,Wrong", c.line,          "END"};
  WriteRouting(lines);
  Gen();
  ExpectEntry(0, "E01/004", c.title, c.areaPath, "");

  WriteRouting(lines);
  Dist();
  std::string padded = c.title;
  // Only adds blanks, as no title in the cases is longer than 20.
  padded.resize(20, ' ');
  ExpectEntry(0, "E01/004", padded, c.areaPath, "sponsor");
}

// The path may have other text on both sides and ends at a blank or the line's end. PathCutTo30
// keeps "C:\" and 27 of the 40 letters, 30 in all. Only the first comma parts path and title, so "
// Chat, more" keeps the second, and blanks after the first comma stay in the title.
INSTANTIATE_TEST_SUITE_P(
    Lines, DistributionLineTest,
    testing::Values(
        DistributionCase{"Plain", "E01/004 C:\\ECHO\\E01004 ,Sysop_chat (all)", "Sysop chat ", "C:\\ECHO\\E01004"},
        DistributionCase{"IndentedWithTextBeforeThePath", "   E01/004 area D:\\E\\X any ,Title", "Title", "D:\\E\\X"},
        DistributionCase{"NoDirectoryGivesNetmail", "E01/004 ,Net_news", "Net news", "C:\\NETMAIL"},
        DistributionCase{"NoDirectoryNoTitle", "E01/004", "", "C:\\NETMAIL"},
        DistributionCase{"PathEndsTheLine", "E01/004 C:\\ECHO\\LAST", "", "C:\\ECHO\\LAST"},
        DistributionCase{"PathCutTo30", "E01/004 C:\\" + std::string(40, 'P') + " ,T", "T",
                         "C:\\" + std::string(27, 'P')},
        DistributionCase{"TitleKeepsBlanksAfterTheComma", "E01/004 C:\\E ,  Padded (x)", "  Padded ", "C:\\E"},
        DistributionCase{"TitleCutTo20", "E01/004 C:\\E ,A_very_long_title_that_goes_on", "A very long title th",
                         "C:\\E"},
        DistributionCase{"TitleWithoutParenthesis", "E01/004 C:\\E , Chat, more", " Chat, more", "C:\\E"}),
    [](const testing::TestParamInfo<DistributionCase>& testInfo) { return testInfo.param.name; });

// ---- ends of sections ---------------------------------------------------------

TEST_F(ConferenceTableTest, SectionsWithoutEndStopAtTheEndOfTheirFile) {
  WriteRouting({"ROUTING INSTRUCTIONS", "001 E01/004 $", "002 E01/005 $"});
  // The Ctrl-Z ends the file, so the E01/004 line behind it is not read and that conference keeps
  // an empty title.
  WriteDistribution("D.BBS",
                    Crlf({"MESSAGE DISTRIBUTION", "E01/005 C:\\B ,Second"}) + "\x1A" + Crlf({"E01/004 C:\\A ,First"}));

  const auto outcome = Gen();

  EXPECT_EQ(outcome.endCode, -1);
  EXPECT_EQ(outcome.console, kGenStart + "E01/004  \nE01/005  Second\n");
}

TEST_F(ConferenceTableTest, IndentedEndEndsTheDistributionSection) {
  // Unlike in GEN's routing section, blanks before END do not matter here: the section closes and
  // the E01/004 line after it is not used.
  WriteRouting({"ROUTING INSTRUCTIONS", "001 E01/004 $", "END", "MESSAGE DISTRIBUTION", "   END",
                "E01/004 C:\\A ,First", "END"});

  EXPECT_EQ(Gen().console, kGenStart + "E01/004  \n");
}

TEST_F(ConferenceTableTest, RoutingAndDistributionInSeparateFiles) {
  WriteRouting(
      {"ROUTING INSTRUCTIONS", "001 E01/004 $", "END", "MESSAGE DISTRIBUTION", "E01/004 C:\\WRONG ,Wrong", "END"});
  // Both files have a distribution section for the same tag, so the title shows which one was
  // read.
  WriteDistribution("DIST.BBS", Crlf({"MESSAGE DISTRIBUTION", "E01/004 C:\\RIGHT ,Right", "END"}));

  EXPECT_EQ(Gen().console, kGenStart + "E01/004  Right\n");
}

TEST_F(ConferenceTableTest, TableHasNoFixedLimit) {
  std::vector<std::string> lines = {"ROUTING INSTRUCTIONS"};
  for (int i = 0; i < 400; ++i) {
    char line[32];
    // Tags run from E00/000 to E03/399: for i = 399, i / 100 gives 03 and i % 1000 gives 399. A
    // line has 13 characters, well within the buffer.
    std::snprintf(line, sizeof line, "%03d E%02d/%03d $", i, i / 100, i % 1000);
    lines.push_back(line);
  }
  lines.insert(lines.end(), {"END", "MESSAGE DISTRIBUTION", "E03/399 C:\\LAST ,Last", "END"});
  WriteRouting(lines);

  const auto outcome = Gen();

  EXPECT_EQ(config::ConferenceCount(), 400);
  ASSERT_EQ(config::ConferenceTable.size(), 400u);
  ExpectEntry(399, "E03/399", "Last", "C:\\LAST", "");
  // The last entry alone has a distribution line, so a title on it shows that matching reaches the
  // end of the table, while its neighbour stays without one.
  EXPECT_TRUE(outcome.console.ends_with("\nE03/398  \nE03/399  Last\n"));
}

}  // namespace
