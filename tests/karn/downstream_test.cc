#include "karn/downstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/runstate.h"
#include "support/capture.h"
#include "support/drivetest.h"
#include "support/hosttree.h"

namespace karn {
namespace {

using testsupport::Capture;
using testsupport::Consol;
using testsupport::Crlf;
using testsupport::NodelistLine;
using testsupport::Outcome;
using testsupport::WriteFile;

class DownstreamTest : public testsupport::DriveTest {
 protected:
  // GCONSOL.CTL is left to the tests. The other two files get defaults because completion ends the
  // run with error 2 when either is missing. EchoDay 1500 puts the limit for day stamps at 1600.
  void SetUp() override {
    DriveTest::SetUp();
    config::EchoDay = 1500;
    WriteNodelist({NodelistLine("012/001", "Sponsor", "AB", "Riverton", "C")});
    WriteKarnCtl({"012/003 Lakeside hub"});
  }

  // A record reads net, node, major, minor, day stamp: {12, 3, 5, 12, 1400} is node 012/003 in
  // conference 5, 12.
  void WriteConsol(const std::vector<Consol>& records) { WriteConsolBytes(testsupport::ConsolBytes(records)); }
  // Raw bytes let a test write an empty file or a record cut short, which the typed form cannot
  // express.
  void WriteConsolBytes(const std::string& bytes) { WriteFile(root / "MAILOUT/GCONSOL.CTL", bytes); }
  void WriteNodelist(const std::vector<std::string>& lines) { WriteFile(root / "BBS/NODELIST.BBS", Crlf(lines)); }
  void WriteKarnCtl(const std::vector<std::string>& lines) { WriteFile(root / "KARNOUT/KARN.CTL", Crlf(lines)); }

  // The selection of the first Karn of a run: the files are read anew.
  static Outcome Select(int16_t major, int16_t minor, SelectForm form = SelectForm::kReadFirst) {
    // Without the clearing, a loop that rewrites GCONSOL.CTL between calls would be answered from
    // the earlier read.
    ClearDownstreamNodes();
    return Capture([&] { SelectDownstreamNodes(major, minor, form); });
  }
  // Selection and completion, as a Karn's writer runs them, for the first
  // Karn of a run.
  static Outcome SelectAndComplete(int16_t major, int16_t minor) {
    ClearDownstreamNodes();
    return NextKarn(major, minor);
  }
  // The same for a later Karn of the same run: what the first one read is
  // kept.
  static Outcome NextKarn(int16_t major, int16_t minor) {
    // One Capture surrounds both calls, so the outcome still holds the addresses printed by
    // selection when completion ends with a run error.
    return Capture([&] {
      SelectDownstreamNodes(major, minor, SelectForm::kReadFirst);
      CompleteDownstreamNodes();
    });
  }
  // The completed fields of `node`.
  static void ExpectFields(const DownstreamNode& node, const std::string& code, const std::string& flag,
                           const std::string& city, const std::string& note, const std::string& mark) {
    // The comparisons are exact, so trailing blanks of the fixed columns count; the address in the
    // message tells which row failed.
    EXPECT_EQ(node.Code.str(), code) << node.Address.str();
    EXPECT_EQ(node.Flag.str(), flag) << node.Address.str();
    EXPECT_EQ(node.City.str(), city) << node.Address.str();
    EXPECT_EQ(node.Note.str(), note) << node.Address.str();
    EXPECT_EQ(node.Mark.str(), mark) << node.Address.str();
  }
  static std::vector<std::string> Addresses() {
    std::vector<std::string> addresses;
    for (int i = 0; i < DownstreamNodeCount(); ++i) addresses.push_back(DownstreamNodeTable[i].Address.str());
    return addresses;
  }
};

// A record is taken when major and minor both match and its stamp is below EchoDay + 100. There is
// no lower limit, so -32000 passes, and a repeated node gets a second row. An address is printed
// with a blank on both sides, which gives two blanks between neighbours.
TEST_F(DownstreamTest, SelectsTheConferenceRecordsInFileOrder) {
  WriteConsol({
      {12, 3, 5, 12, 1400},
      {12, 4, 5, 13, 1400},    // another minor number
      {12, 5, 6, 12, 1400},    // another major number
      {13, 10, 5, 12, 1599},   // EchoDay + 99: still taken
      {13, 11, 5, 12, 1600},   // EchoDay + 100: passed over
      {12, 3, 5, 12, -32000},  // the same node again, from long ago
  });
  // The two forms differ in whether the end of the file is tested before the first read, so a file
  // with whole records must give the same result in both.
  for (SelectForm form : {SelectForm::kReadFirst, SelectForm::kTestFirst}) {
    const Outcome outcome = Select(5, 12, form);
    EXPECT_EQ(outcome.runError, 0);
    EXPECT_EQ(outcome.console, " 012/003  013/010  012/003 ");
    EXPECT_EQ(DownstreamNodeCount(), 3);
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"012/003", "013/010", "012/003"}));
  }
}

TEST_F(DownstreamTest, NoMatchingRecordPrintsNothing) {
  WriteConsol({{12, 3, 5, 12, 1400}});
  const Outcome outcome = SelectAndComplete(5, 13);
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, "");
  EXPECT_EQ(DownstreamNodeCount(), 0);
}

TEST_F(DownstreamTest, DayStampLimitIsTakenInSixteenBits) {
  // 32700 + 100 wraps to -32736: only stamps below that are taken.
  config::EchoDay = 32700;
  // The limit is 32800 - 65536 = -32736. Stamp -32737 lies just below it and passes, -32736 equals
  // it and fails. Stamps 0 and 32767 would pass if the sum were taken in a wider type.
  WriteConsol({{1, 1, 5, 12, 0}, {1, 2, 5, 12, 32767}, {1, 3, 5, 12, -32737}, {1, 4, 5, 12, -32736}});
  EXPECT_EQ(Select(5, 12).console, " 001/003 ");
}

TEST_F(DownstreamTest, AddressIsThreeDigitsEachWithZerosAndCutToSeven) {
  struct Case {
    int16_t net, node;
    const char* address;
  };
  const Case cases[] = {
      {12, 3, "012/003"},      {0, 0, "000/000"},
      {999, 999, "999/999"},   {1000, 3, "1000/00"},  // above 999 the node loses its end
      {12345, 678, "12345/6"}, {-5, 3, "0-5/003"},    // the sign comes before the zeros
      {12, -12, "012/-12"},    {-123, 4, "-123/00"},
  };
  for (const Case& c : cases) {
    WriteConsol({{c.net, c.node, 5, 12, 0}});
    const Outcome outcome = Select(5, 12);
    ASSERT_EQ(DownstreamNodeCount(), 1) << c.address;
    EXPECT_EQ(DownstreamNodeTable[0].Address.str(), c.address);
    EXPECT_EQ(outcome.console, std::string(" ") + c.address + " ");
  }
}

TEST_F(DownstreamTest, SixAddressesToALineThenNineteenBlanks) {
  const std::string blanks(19, ' ');
  std::vector<Consol> records;
  for (int16_t node = 1; node <= 13; ++node) records.push_back({12, node, 5, 12, 0});
  struct Case {
    std::size_t count;
    std::string console;
  };
  const std::string six = " 012/001  012/002  012/003  012/004  012/005  012/006 ";
  const std::string twelve = " 012/007  012/008  012/009  012/010  012/011  012/012 ";
  // The line break and the blanks follow the sixth address at once rather than waiting for a
  // seventh, so exactly 6 or 12 nodes end with an empty, indented line.
  const Case cases[] = {
      {5, " 012/001  012/002  012/003  012/004  012/005 "},
      {6, six + "\n" + blanks},
      {7, six + "\n" + blanks + " 012/007 "},
      {12, six + "\n" + blanks + twelve + "\n" + blanks},
      {13, six + "\n" + blanks + twelve + "\n" + blanks + " 012/013 "},
  };
  for (const Case& c : cases) {
    WriteConsol(std::vector<Consol>(records.begin(), records.begin() + c.count));
    // DIST has no label before the first address, yet puts the same blanks
    // before the next lines.
    for (SelectForm form : {SelectForm::kReadFirst, SelectForm::kTestFirst})
      EXPECT_EQ(Select(5, 12, form).console, c.console) << c.count;
  }
}

// The last row is checked after completion too, so the later steps must also reach row 149. Its
// mark is a blank because the default KARN.CTL names 012/003 alone.
TEST_F(DownstreamTest, TableHasNoFixedLimit) {
  std::vector<Consol> records;
  for (int16_t node = 1; node <= 150; ++node) records.push_back({12, node, 5, 12, 0});
  WriteConsol(records);
  EXPECT_EQ(SelectAndComplete(5, 12).runError, 0);
  ASSERT_EQ(DownstreamNodeCount(), 150);
  EXPECT_EQ(DownstreamNodeTable[149].Address.str(), "012/150");
  EXPECT_EQ(DownstreamNodeTable[149].Mark.str(), " ");
}

TEST_F(DownstreamTest, BrokenConsolFileEndsTheRun) {
  const std::string record = testsupport::ConsolBytes({{12, 3, 5, 12, 0}});
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    int genError, distError;
    const char* console;  // the same in both forms
  };
  const Case cases[] = {
      // GEN reads the first record before it tests for the end; DIST does not.
      {"empty", true, "", 100, 0, ""},
      {"short last record", true, record + record.substr(0, 4), 100, 100, " 012/003 "},
      {"missing", false, "", 2, 2, ""},
  };
  for (const Case& c : cases) {
    if (c.present)
      WriteConsolBytes(c.bytes);
    else
      std::remove((root / "MAILOUT/GCONSOL.CTL").c_str());
    const Outcome gen = Select(5, 12, SelectForm::kReadFirst);
    EXPECT_EQ(gen.runError, c.genError) << c.what;
    EXPECT_EQ(gen.console, c.console) << c.what;
    const Outcome dist = Select(5, 12, SelectForm::kTestFirst);
    EXPECT_EQ(dist.runError, c.distError) << c.what;
    EXPECT_EQ(dist.console, c.console) << c.what;
    if (c.distError == 0) {
      EXPECT_EQ(DownstreamNodeCount(), 0) << c.what;
    }
  }
}

TEST_F(DownstreamTest, CompletionTakesTheNodeListColumns) {
  WriteConsol({{12, 3, 5, 12, 0},
               {13, 10, 5, 12, 0},
               {13, 11, 5, 12, 0},
               {13, 12, 5, 12, 0},
               {13, 13, 5, 12, 0},
               {14, 1, 5, 12, 0},
               {12, 3, 5, 12, 0}});
  WriteNodelist({
      NodelistLine("012/003", "old", "XY", "Old_town", "x"),
      NodelistLine("012/003", "Hub*", "CD", "Lake_side", "*"),  // the last line wins
      NodelistLine("013/010", "", "EF", "Hilltop", "+"),
      NodelistLine("013/011", "Gateway note", "GH", "Very_long_city_name", "x"),
      NodelistLine("013/012", "", "IJ", "Dale", " "),
      "013/013 Note12345678 KL Tiny_C",                // 30 characters: no flag, a 6-character city
      NodelistLine("13/010", "", "ZZ", "Wrong", "Z"),  // not the same seven characters
  });
  EXPECT_EQ(SelectAndComplete(5, 12).runError, 0);
  ASSERT_EQ(DownstreamNodeCount(), 7);
  struct Expected {
    const char *code, *flag, *city, *note, *mark;
  };
  const Expected expected[] = {
      {"CD", "C", "Lake side     ", "Hub*        ", "K"}, {"EF", "C", "Hilltop       ", "            ", " "},
      {"GH", "x", "Very long city", "Gateway note", " "}, {"IJ", " ", "Dale          ", "            ", " "},
      {"KL", "", "Tiny C", "Note12345678", " "},          {"", "", "", "", " "},  // not in the node list: still listed
      {"CD", "C", "Lake side     ", "Hub*        ", "K"},
  };
  for (std::size_t i = 0; i < DownstreamNodeTable.size(); ++i)
    ExpectFields(DownstreamNodeTable[i], expected[i].code, expected[i].flag, expected[i].city, expected[i].note,
                 expected[i].mark);
}

TEST_F(DownstreamTest, KarnCtlMarksExactAddresses) {
  WriteConsol({{12, 3, 5, 12, 0}, {13, 10, 5, 12, 0}, {13, 11, 5, 12, 0}, {12, 3, 5, 12, 0}});
  // Text after the seventh character is ignored, so "012/003 Lakeside hub" marks 012/003. Neither
  // "013/01" nor "13/010" may mark 013/010, as a shorter or unpadded address is no match.
  WriteKarnCtl({"012/003 Lakeside hub", "013/01", "13/010", "013/011"});
  EXPECT_EQ(SelectAndComplete(5, 12).runError, 0);
  ASSERT_EQ(DownstreamNodeCount(), 4);
  EXPECT_EQ(DownstreamNodeTable[0].Mark.str(), "K");
  EXPECT_EQ(DownstreamNodeTable[1].Mark.str(), " ");
  EXPECT_EQ(DownstreamNodeTable[2].Mark.str(), "K");
  EXPECT_EQ(DownstreamNodeTable[3].Mark.str(), "K");

  // An empty KARN.CTL is valid, unlike a missing one: nothing is marked and the run goes on.
  WriteFile(root / "KARNOUT/KARN.CTL", "");
  EXPECT_EQ(SelectAndComplete(5, 12).runError, 0);
  for (int i = 0; i < DownstreamNodeCount(); ++i) EXPECT_EQ(DownstreamNodeTable[i].Mark.str(), " ");
}

TEST_F(DownstreamTest, EachKarnStartsFromEmptyFields) {
  WriteConsol({{12, 3, 5, 12, 0}, {13, 10, 6, 12, 0}});
  WriteNodelist({NodelistLine("012/003", "Hub*", "CD", "Lakeside", "*")});
  ASSERT_EQ(SelectAndComplete(5, 12).runError, 0);
  // These values show that row 0 held something which could leak into the next Karn.
  ASSERT_EQ(DownstreamNodeTable[0].City.str(), "Lakeside      ");
  ASSERT_EQ(DownstreamNodeTable[0].Mark.str(), "K");

  // A later Karn of the run, whose node neither file names.
  ASSERT_EQ(NextKarn(6, 12).runError, 0);
  // The new selection replaces the old rows instead of adding to them, so 013/010 takes row 0,
  // where 012/003 stood.
  ASSERT_EQ(DownstreamNodeCount(), 1);
  EXPECT_EQ(DownstreamNodeTable[0].Address.str(), "013/010");
  ExpectFields(DownstreamNodeTable[0], "", "", "", "", " ");
}

// The files are read once, by the first Karn; every later Karn of the run,
// of whatever conference, finds its own records, the last node-list line of
// each of its addresses and its marks.
TEST_F(DownstreamTest, LaterKarnsOfTheRunFindTheirOwnNodes) {
  WriteConsol({{12, 3, 5, 12, 0},
               {13, 10, 11, 100, 0},
               {12, 4, 5, 12, 0},
               {12, 3, 11, 100, 0},
               {13, 11, 11, 100, 1600}});  // a day stamp of EchoDay + 100 is passed over
  WriteNodelist({NodelistLine("013/010", "first", "AA", "First", "x"),
                 NodelistLine("012/003", "", "CD", "Lakeside", "*"),
                 NodelistLine("013/010", "Hub*", "EF", "Hill_top", "+"),  // the last line of 013/010 wins
                 NodelistLine("099/099", "", "ZZ", "Nobody_asks", "z")});
  WriteKarnCtl({"013/010", "012/004"});
  ASSERT_EQ(SelectAndComplete(5, 12).console, " 012/003  012/004 ");
  ASSERT_EQ(DownstreamNodeCount(), 2);
  EXPECT_EQ(DownstreamNodeTable[0].Mark.str(), " ");
  EXPECT_EQ(DownstreamNodeTable[1].Mark.str(), "K");

  const Outcome second = NextKarn(11, 100);
  EXPECT_EQ(second.runError, 0);
  EXPECT_EQ(second.console, " 013/010  012/003 ");
  ASSERT_EQ(DownstreamNodeCount(), 2);
  ExpectFields(DownstreamNodeTable[0], "EF", "C", "Hill top      ", "Hub*        ", "K");
  ExpectFields(DownstreamNodeTable[1], "CD", "C", "Lakeside      ", "            ", " ");

  // A conference that no record names: nothing selected, nothing read again.
  std::remove((root / "BBS/NODELIST.BBS").c_str());
  const Outcome third = NextKarn(7, 7);
  EXPECT_EQ(third.runError, 0);
  EXPECT_EQ(third.console, "");
  EXPECT_EQ(DownstreamNodeCount(), 0);
}

// Selection prints before completion opens its files, so the address is on the console in both
// cases although the run ends.
TEST_F(DownstreamTest, MissingNodeListOrKarnCtlEndsTheRunAfterTheAddresses) {
  WriteConsol({{12, 3, 5, 12, 0}});
  std::remove((root / "KARNOUT/KARN.CTL").c_str());
  Outcome outcome = SelectAndComplete(5, 12);
  EXPECT_EQ(outcome.runError, 2);
  EXPECT_EQ(outcome.console, " 012/003 ");

  // Puts KARN.CTL back so that the second error can come from the node list alone.
  WriteKarnCtl({"012/003"});
  std::remove((root / "BBS/NODELIST.BBS").c_str());
  outcome = SelectAndComplete(5, 12);
  EXPECT_EQ(outcome.runError, 2);
  EXPECT_EQ(outcome.console, " 012/003 ");
}

}  // namespace
}  // namespace karn
