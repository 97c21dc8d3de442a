// Clearing stray Karns out of the mail directories and old ones out of
// \KARNOUT before a DIST run distributes anything.
#include "karn/housekeeping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "config/runstate.h"
#include "support/capture.h"
#include "support/drivetest.h"
#include "support/hosttree.h"

namespace {

using testsupport::ListDirectory;
using testsupport::WriteFile;

// Gives the tests a fixed run date and a way to date files, because the age of a Karn is taken
// from its file date and not from the digits in its name.
class HousekeepingTest : public testsupport::DriveTest {
 protected:
  HousekeepingTest() : DriveTest({1991, 2, 9, 9, 5, 6}) {}

  // A file at `path` under the root, dated at noon of the day.
  void Dated(const std::string& path, int year, int month, int day) {
    // The date is set after the write, since writing would stamp the file with the current time
    // again.
    WriteFile(root / path, "karn");
    testsupport::SetFileDate(root / path, year, month, day);
  }
};

TEST_F(HousekeepingTest, WithNoKarnsWritesOnlyTheHeadings) {
  // The names of erased files go on a line of their own below a heading. With nothing erased that
  // line stays empty, which makes the blank line before the next heading and the one at the end.
  const std::string expected =
      "\nErasing Karns from mailin ...\n"
      "\nErasing Karns from mailout ...\n"
      "\nErasing old Karns ...\n"
      "\n";
  auto both = [] {
    karn::EraseMailKarns();
    karn::EraseOldKarns();
  };
  // The directories missing altogether, then present with other files only.
  testsupport::Outcome outcome = testsupport::Capture(both);
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, expected);

  // None of these may be erased or printed. KARN.CTL starts with K but is no Karn, and K1.EDIR is
  // a directory. A missing directory counts as an empty one, so the output matches that of the
  // first run.
  WriteFile(root / "MAILIN/G0A01001.012", "bag");
  WriteFile(root / "MAILOUT/GCONSOL.CTL", "consol");
  WriteFile(root / "KARNOUT/KARN.CTL", "takers");
  ::mkdir((root / "KARNOUT/K1.EDIR").c_str(), 0755);
  outcome = testsupport::Capture(both);
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, expected);
  EXPECT_EQ(ListDirectory(root / "MAILIN"), (std::vector<std::string>{"G0A01001.012"}));
  EXPECT_EQ(ListDirectory(root / "MAILOUT"), (std::vector<std::string>{"GCONSOL.CTL"}));
  EXPECT_EQ(ListDirectory(root / "KARNOUT"), (std::vector<std::string>{"K1.EDIR", "KARN.CTL"}));
}

TEST_F(HousekeepingTest, ErasesEveryKarnInTheMailDirectoriesWhateverItsDate) {
  config::EchoDay = 1500;
  Dated("MAILIN/K1500012.E05", 1991, 2, 9);
  // A lower-case name is a Karn as well and is printed as the directory holds it. It is expected
  // before K1500012.E05, so the order is by name without regard to case.
  Dated("MAILIN/k1499004.e01", 1991, 2, 8);
  Dated("MAILIN/G0A01001.012", 1980, 1, 1);
  // Dated one day after the run date: in the mail directories even a future date does not save a
  // Karn.
  Dated("MAILOUT/K1500012.E05", 1991, 2, 10);
  Dated("MAILOUT/GCONSOL.CTL", 1980, 1, 1);

  testsupport::Outcome outcome = testsupport::Capture(karn::EraseMailKarns);
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console,
            "\nErasing Karns from mailin ...\n"
            " k1499004.e01    K1500012.E05   \n"
            "Erasing Karns from mailout ...\n"
            " K1500012.E05   \n");
  EXPECT_EQ(ListDirectory(root / "MAILIN"), (std::vector<std::string>{"G0A01001.012"}));
  EXPECT_EQ(ListDirectory(root / "MAILOUT"), (std::vector<std::string>{"GCONSOL.CTL"}));
}

TEST_F(HousekeepingTest, KeepsTheKarnsOfTheLastThreeDays) {
  // Run date 9 February 1991, day 1500.
  config::EchoDay = 1500;
  Dated("KARNOUT/K1497001.E01", 1991, 2, 6);
  Dated("KARNOUT/K1498001.E01", 1991, 2, 7);
  Dated("KARNOUT/K1499001.E01", 1991, 2, 8);
  Dated("KARNOUT/K1500001.E01", 1991, 2, 9);
  Dated("KARNOUT/K1501001.E01", 1991, 2, 10);
  Dated("KARNOUT/K1985.E01", 1985, 1, 1);  // day number 0
  Dated("KARNOUT/KARN.CTL", 1985, 1, 1);
  Dated("KARNOUT/OTHER.E01", 1985, 1, 1);

  testsupport::Outcome outcome = testsupport::Capture(karn::EraseOldKarns);
  EXPECT_EQ(outcome.runError, 0);
  EXPECT_EQ(outcome.console, "Erasing old Karns ...\n K1497001.E01    K1985.E01   \n");
  EXPECT_EQ(ListDirectory(root / "KARNOUT"), (std::vector<std::string>{"K1498001.E01", "K1499001.E01", "K1500001.E01",
                                                                       "K1501001.E01", "KARN.CTL", "OTHER.E01"}));
}

TEST_F(HousekeepingTest, ComparesDayNumbersIn16Bits) {
  struct Case {
    int year, month, day;
    int16_t echoDay;
    bool erased;
  };
  const std::vector<Case> cases = {
      {1985, 1, 1, 2, false},                                  // day 0 + 2 is not before day 2
      {1985, 1, 1, 3, true},      {1986, 12, 31, 367, true},   // a year before 1987 counts from its own start: day 364
      {1986, 12, 31, 366, false}, {2076, 9, 15, 1500, false},  // day 32765: 32767 after the two days
      {2076, 9, 16, 1500, true},                               // day 32766: the sum wraps to -32768
      {2100, 3, 1, 1500, true},                                // day 41333 is negative in 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) + " on day " +
                 std::to_string(c.echoDay));
    config::EchoDay = c.echoDay;
    Dated("KARNOUT/K1500012.E05", c.year, c.month, c.day);
    testsupport::Outcome outcome = testsupport::Capture(karn::EraseOldKarns);
    EXPECT_EQ(outcome.console, std::string("Erasing old Karns ...\n") + (c.erased ? " K1500012.E05   " : "") + "\n");
    EXPECT_EQ(testsupport::FileExists(root / "KARNOUT/K1500012.E05"), !c.erased);
  }
}

// 1 January 1990 is day 1096, so all three are old enough to go and the read-only file alone makes
// the difference.
TEST_F(HousekeepingTest, AKarnThatCannotBeErasedEndsTheRun) {
  config::EchoDay = 1500;
  Dated("KARNOUT/K1400001.E01", 1990, 1, 1);
  Dated("KARNOUT/K1400002.E01", 1990, 1, 1);
  Dated("KARNOUT/K1400003.E01", 1990, 1, 1);
  testsupport::MakeReadOnly(root / "KARNOUT/K1400002.E01");

  testsupport::Outcome outcome = testsupport::Capture(karn::EraseOldKarns);
  // Error 5 is access denied. The name is printed before the erasing is tried, so K1400002.E01
  // shows on the console though it is still there. The run ends at that point: no closing line
  // break is written and K1400003.E01 is not reached.
  EXPECT_EQ(outcome.runError, 5);
  EXPECT_EQ(outcome.console, "Erasing old Karns ...\n K1400001.E01    K1400002.E01   ");
  EXPECT_EQ(ListDirectory(root / "KARNOUT"), (std::vector<std::string>{"K1400002.E01", "K1400003.E01"}));
}

}  // namespace
