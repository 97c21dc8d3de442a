#include "karn/report.h"

#include <gtest/gtest.h>

#include "support/reportlines.h"

namespace karn {
namespace {

using testsupport::kBranch;

TEST(KarnNameTest, DayInFourCharactersThenMinorDotMajor) {
  struct Case {
    const char* tag;
    int16_t day;
    const char* name;
  };
  const Case cases[] = {
      {"E05/012", 1500, "K1500012.E05"},
      {"E05/012", 999, "K 999012.E05"},  // blanks, not zeros, below 1000
      {"E11/100", 7, "K   7100.E11"},
      {"E05/012", 9999, "K9999012.E05"},
      // From day 10000 on: the last four digits, zeros kept.
      {"E05/012", 10000, "K0000012.E05"},
      {"E05/012", 14600, "K4600012.E05"},
      {"E99/999", 32767, "K2767999.E99"},
      {"E05", 1500, "K1500.E05"},  // a short tag gives the part that exists
  };
  for (const Case& c : cases) EXPECT_EQ(KarnName(c.tag, c.day), c.name) << c.tag << " day " << c.day;
}

TEST(ReadKarnNameTest, NumbersAndTagFromFixedPositions) {
  struct Case {
    const char* name;
    int16_t major, minor;
    const char* tag;
  };
  const Case cases[] = {
      {"K1500012.E05", 5, 12, "E05/012"},
      {"K 999100.E11", 11, 100, "E11/100"},
      {"K4600012.E05", 5, 12, "E05/012"},
      {"k1500012.e05", 5, 12, "e05/012"},  // as the directory holds it
      {"KABCDXYZ.EAB", 0, 0, "EAB/XYZ"},   // not numbers: 0
      {"K1.E1", 0, 0, "/"},                // too short: the parts that exist
  };
  for (const Case& c : cases) {
    const KarnNumbers numbers = ReadKarnName(c.name);
    EXPECT_EQ(numbers.major, c.major) << c.name;
    EXPECT_EQ(numbers.minor, c.minor) << c.name;
    EXPECT_EQ(numbers.tag, c.tag) << c.name;
  }
}

TEST(ReadKarnNameTest, GivesBackWhatKarnNameWasMadeOf) {
  for (int16_t day : {int16_t{5}, int16_t{1500}, int16_t{14600}}) {
    const KarnNumbers numbers = ReadKarnName(KarnName("E42/007", day));
    EXPECT_EQ(numbers.major, 42);
    EXPECT_EQ(numbers.minor, 7);
    EXPECT_EQ(numbers.tag, "E42/007");
  }
}

TEST(ReportPiecesTest, HeaderAndConnector) {
  EXPECT_EQ(ReportHeader(), testsupport::kReportHeader);
  EXPECT_EQ(ConnectorLine(), testsupport::kConnector);
}

TEST(NodeLineTest, FieldsExactlyAsHeldNoteOnlyWithAStar) {
  struct Case {
    DownstreamNode node;  // Address, Code, Flag, City, Note, Mark
    std::string line;
  };
  const Case cases[] = {
      // Fixed node-list columns keep their trailing blanks.
      {{"012/003", "CD", "C", "Lakeside      ", "Hub         ", "K"}, "012/003 CD C K Lakeside      "},
      // Found nowhere: the blanks around the empty fields stand side by side.
      {{"012/007", "", "", "", "", " "}, "012/007     "},
      {{"012/003", "CD", "C", "Lakeside", "Hub*", " "}, "012/003 CD C   Lakeside Hub*"},
      {{"012/003", "CD", "C", "Lakeside", "*  gateway  ", " "}, "012/003 CD C   Lakeside *  gateway  "},
      {{"012/003", "CD", "C", "Lakeside", "Hub gateway ", " "}, "012/003 CD C   Lakeside"},
  };
  for (const Case& c : cases) EXPECT_EQ(NodeLine(c.node), kBranch + c.line);
}

}  // namespace
}  // namespace karn
