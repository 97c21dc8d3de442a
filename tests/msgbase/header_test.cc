// The header template and the header tool that shows headers to the demo.
#include "msgbase/header.h"

#include <gtest/gtest.h>

#include <string>

#include "support/hosttree.h"

namespace {

std::string Nul(std::size_t count) { return std::string(count, '\0'); }

TEST(PrepareHeaderTemplateTest, FieldsOnTheSeventhOfJanuary2005) {
  testsupport::TempDir root;
  // The template takes its date, time and weekday from the values given here, so UseRoot has to
  // come before PrepareHeaderTemplate.
  testsupport::UseRoot(root.path(), 2005, 1, 7, 9, 5, /*Sunday*/ 0);
  msgbase::PrepareHeaderTemplate();
  const msgbase::MessageHeader& h = msgbase::HeaderTemplate;
  EXPECT_EQ(h[0], 0) << "Status";
  EXPECT_EQ(msgbase::HeaderNumber(h), 0);
  // HeaderText gives a field at its full width, so the expected text carries the NUL padding: 8
  // characters and 23 NULs fill the 31 bytes of From.
  EXPECT_EQ(msgbase::HeaderText(h, 3, 31), "KARN 2.1" + Nul(23));
  EXPECT_EQ(msgbase::HeaderText(h, 34, 31), "Sysop" + Nul(26));
  EXPECT_EQ(msgbase::HeaderText(h, 65, 31), "Echo Routing" + Nul(19));
  EXPECT_EQ(msgbase::HeaderText(h, 96, 9), std::string(" 1-07-05") + '\0');
  EXPECT_EQ(msgbase::HeaderText(h, 107, 6), std::string("09:05") + '\0');
  EXPECT_EQ(h[113], 1) << "DayOfWeek of a Sunday";
  EXPECT_EQ(h[118], 1) << "Attribute";
  EXPECT_EQ(h[119], 16) << "Flags";
  // The gaps around the fields: Date ends at byte 104 and Time starts at 107, which leaves 105 and
  // 106 unused.
  for (std::size_t unused : {105, 106, 114, 115, 116, 117, 120, 121, 122, 123, 124, 125, 126, 127})
    EXPECT_EQ(h[unused], 0) << "byte " << unused;
}

// The demo reads headers through the header tool, which decodes them as the
// tests do: the last header of the file, each text up to its first NUL.
TEST(HeaderToolTest, ShowsTheFieldsOfTheLastHeader) {
  testsupport::TempDir root;
  testsupport::UseRoot(root.path(), 2005, 1, 7, 9, 5, /*Sunday*/ 0);
  msgbase::PrepareHeaderTemplate();
  // The tool has to read the number as signed 16 bits; taken as unsigned, -2 would be shown as
  // 65534.
  msgbase::SetHeaderNumber(msgbase::HeaderTemplate, -2);
  const std::string posted(reinterpret_cast<const char*>(msgbase::HeaderTemplate.data()), msgbase::kHeaderSize);
  testsupport::WriteFile(root / "MESSAGE.CTL", testsupport::HeaderBytes(3, "All") + posted);
  const testsupport::RunResult all =
      testsupport::RunProgram(testsupport::MsgheaderBinary(), {root / "MESSAGE.CTL"}, {}, root.path());
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(all.output,
            "Status 0\nNumber -2\nFrom KARN 2.1\nTo Sysop\nSubject Echo Routing\nDate  1-07-05\nTime 09:05\n"
            "DayOfWeek 1\nAttribute 1\nFlags 16\n");
  // Given a field name, the tool prints that value alone, without its label.
  const testsupport::RunResult one =
      testsupport::RunProgram(testsupport::MsgheaderBinary(), {root / "MESSAGE.CTL", "Subject"}, {}, root.path());
  EXPECT_EQ(one.output, "Echo Routing\n");
  // One byte short of a whole header, so there is no record to show and the tool reports failure.
  testsupport::WriteFile(root / "SHORT.CTL", posted.substr(0, 127));
  EXPECT_EQ(testsupport::RunProgram(testsupport::MsgheaderBinary(), {root / "SHORT.CTL"}, {}, root.path()).exitCode, 1);
}

TEST(PrepareHeaderTemplateTest, DateAndTimeForms) {
  // A month below 10 is padded with a blank, while day, hour and minute get a leading zero: 5
  // March 1991 gives 3-05-91 behind a blank. The year keeps its last two digits, so 2000 ends in
  // 00.
  const struct {
    int year, month, day, hour, minute, dayOfWeek;
    const char* date;
    const char* time;
    int dayField;
  } cases[] = {
      {1991, 3, 5, 0, 0, 2, " 3-05-91", "00:00", 3},
      {1991, 11, 12, 23, 59, 6, "11-12-91", "23:59", 7},
      {2000, 10, 31, 12, 30, 2, "10-31-00", "12:30", 3},
  };
  for (const auto& c : cases) {
    testsupport::TempDir root;
    testsupport::UseRoot(root.path(), c.year, c.month, c.day, c.hour, c.minute, c.dayOfWeek);
    msgbase::PrepareHeaderTemplate();
    EXPECT_EQ(msgbase::HeaderText(msgbase::HeaderTemplate, 96, 9), std::string(c.date) + '\0');
    EXPECT_EQ(msgbase::HeaderText(msgbase::HeaderTemplate, 107, 6), std::string(c.time) + '\0');
    EXPECT_EQ(msgbase::HeaderTemplate[113], c.dayField);
  }
}

}  // namespace
