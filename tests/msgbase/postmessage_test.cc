// Posting a report as a new message of an area.
#include "msgbase/postmessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/dos/directories.h"
#include "common/dos/faults.h"
#include "config/hostconfig.h"
#include "msgbase/header.h"
#include "msgbase_fixture.h"
#include "support/drivec.h"
#include "support/failsweep.h"

using msgtest::Area;
using msgtest::Capture;
using msgtest::Outcome;
using testsupport::Crlf;
using testsupport::FileExists;
using testsupport::HeaderBytes;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Built by count because a literal of NULs, taken as a C string, would end at the first one.
std::string Nul(std::size_t count) { return std::string(count, '\0'); }

// The header of a message posted on 7 January 2005 at 09:05, a Sunday,
// written out from the host's layout.
std::string PostedHeader(int16_t number) {
  // Each replace below puts in exactly as many bytes as it takes out, so the string stays 128
  // bytes long and the later offsets hold. What is not set stays 0, including the padding after
  // each text.
  std::string h(128, '\0');
  h[1] = static_cast<char>(number & 0xFF);
  h[2] = static_cast<char>((number >> 8) & 0xFF);
  h.replace(3, 8, "KARN 2.1");
  h.replace(34, 5, "Sysop");
  h.replace(65, 12, "Echo Routing");
  h.replace(96, 8, " 1-07-05");
  h.replace(107, 5, "09:05");
  h[113] = 1;
  h[118] = 1;
  h[119] = 16;
  return h;
}

// Gives each test its own drive tree with a fixed clock and an area that has a text directory but
// no MESSAGE.CTL yet. A test writes the control records it needs, posts through Post, and compares
// the area's files byte for byte.
class PostMessageTest : public testing::Test {
 protected:
  void SetUp() override {
    // The date and time that PostedHeader expects come from this clock.
    testsupport::UseRoot(root.path(), 2005, 1, 7, 9, 5, 0);
    // The switch is global and ReportLineForms changes it, so it is set anew for each test.
    config::BoxChars = true;
    msgbase::PrepareHeaderTemplate();
    std::filesystem::create_directories(root / "ECHO/A/ROZURU");
  }

  // Writes the report as \KARNOUT\K1 and posts it into C:\ECHO\A.
  Outcome Post(const std::string& reportBytes) {
    // The report is replaced at each call, so a test can post several times.
    WriteFile(root / "KARNOUT/K1", reportBytes);
    return Capture([] { msgbase::PostMessage("C:\\ECHO\\A", "\\KARNOUT\\K1"); });
  }

  testsupport::TempDir root;
  // Keeps a reference to root, not a copy, so it must not outlive it. ECHO/A is the host's side of
  // C:\ECHO\A.
  Area area{root, "ECHO/A"};
};

// Message 10 is the last that fits in the first text file: (10 - 1) / 10 + 1 = 1 gives 00001.MES,
// and the last digit of 9 gives the marker SOM9. Both files must grow at their end with the old
// bytes unchanged.
TEST_F(PostMessageTest, AfterMessageNine) {
  area.WriteControl(HeaderBytes(9));
  area.WriteText("00001.MES", Crlf({"\x18SOM8", "Earlier"}));
  Outcome out = Post(Crlf({"Line one", "Line two"}));
  EXPECT_EQ(out.runError, 0);
  EXPECT_EQ(out.console, "") << "posting prints nothing";
  EXPECT_EQ(area.Control(), HeaderBytes(9) + PostedHeader(10));
  EXPECT_EQ(area.Text("00001.MES"), Crlf({"\x18SOM8", "Earlier", "\x18SOM9", "Line one", "Line two"}));
}

// Checks the same header as PostedHeader does, but with the bytes spelled out by field, so a
// failure names the field and a mistake in the helper cannot hide.
TEST_F(PostMessageTest, PostedHeaderFieldByField) {
  area.WriteControl(HeaderBytes(9));
  ASSERT_EQ(Post(Crlf({"Text"})).runError, 0);
  // Skips the 128 bytes of message 9's header, leaving only the posted one.
  std::string h = area.Control().substr(128);
  ASSERT_EQ(h.size(), 128u);
  EXPECT_EQ(h[0], '\0') << "Status";
  // The length is given because the second byte is NUL and would otherwise end the string.
  EXPECT_EQ(h.substr(1, 2), std::string("\x0A\x00", 2)) << "Number 10, little-endian";
  EXPECT_EQ(h.substr(3, 31), "KARN 2.1" + Nul(23)) << "From";
  EXPECT_EQ(h.substr(34, 31), "Sysop" + Nul(26)) << "To";
  EXPECT_EQ(h.substr(65, 31), "Echo Routing" + Nul(19)) << "Subject";
  EXPECT_EQ(h.substr(96, 9), " 1-07-05" + Nul(1)) << "Date";
  EXPECT_EQ(h.substr(105, 2), Nul(2));
  EXPECT_EQ(h.substr(107, 6), "09:05" + Nul(1)) << "Time";
  EXPECT_EQ(h[113], 1) << "DayOfWeek";
  EXPECT_EQ(h.substr(114, 4), Nul(4));
  EXPECT_EQ(h[118], 1) << "Attribute";
  EXPECT_EQ(h[119], 16) << "Flags";
  EXPECT_EQ(h.substr(120, 8), Nul(8));
}

// Ten messages share a text file, so 11 opens the next: (11 - 1) / 10 + 1 = 2, with the marker
// back at SOM0.
TEST_F(PostMessageTest, MessageElevenStartsANewTextFile) {
  area.WriteControl(HeaderBytes(10));
  const std::string old = Crlf({"\x18SOM9", "Tenth"});
  area.WriteText("00001.MES", old);
  ASSERT_EQ(Post(Crlf({"Eleventh"})).runError, 0);
  EXPECT_EQ(area.Control(), HeaderBytes(10) + PostedHeader(11));
  EXPECT_EQ(area.Text("00002.MES"), Crlf({"\x18SOM0", "Eleventh"}));
  EXPECT_EQ(area.Text("00001.MES"), old);
}

TEST_F(PostMessageTest, NumbersFromTheLastRecordAndOverwritesAPartialOne) {
  // The highest number stands first: only the last whole record counts.
  const std::string records = HeaderBytes(30) + HeaderBytes(5) + HeaderBytes(7);
  // Three whole records are 384 bytes, and the 50 stray bytes make 434. The new header goes in at
  // 384, not at 434, and covers the stray bytes entirely, which leaves 512.
  area.WriteControl(records + std::string(50, 'x'));
  ASSERT_EQ(Post(Crlf({"Eighth"})).runError, 0);
  std::string control = area.Control();
  EXPECT_EQ(control.size(), 512u);
  EXPECT_EQ(control, records + PostedHeader(8));
  EXPECT_EQ(area.Text("00001.MES"), Crlf({"\x18SOM7", "Eighth"}));
}

// The new marker is written over the mark itself, and no mark is put back at the end.
TEST_F(PostMessageTest, TextTakesThePlaceOfAnEndOfFileMark) {
  area.WriteControl(HeaderBytes(3));
  area.WriteText("00001.MES", Crlf({"\x18SOM2", "Third"}) + "\x1A");
  ASSERT_EQ(Post(Crlf({"Fourth"})).runError, 0);
  EXPECT_EQ(area.Text("00001.MES"), Crlf({"\x18SOM2", "Third", "\x18SOM3", "Fourth"}));
}

// Only a mark among the last 128 bytes of the text file ends it: one that
// is the 128th byte from the end does, one a byte before it stays in the
// text and the new message follows the file's last byte.
TEST_F(PostMessageTest, AnEndOfFileMarkCountsOnlyAmongTheLast128Bytes) {
  // The number of bytes that follow the mark: with 127 it is the 128th byte from the end, with 128
  // the 129th.
  for (const std::size_t after : {127u, 128u}) {
    SCOPED_TRACE(after);
    // The post of the round before added message 4, so the control file is set back to end at 3.
    area.WriteControl(HeaderBytes(3));
    const std::string third = Crlf({"\x18SOM2", "Third"});
    // The line end counts as two of the bytes, and it lets the new marker start a line of its own
    // when the tail is kept.
    const std::string tail = std::string(after - 2, 'x') + "\r\n";
    area.WriteText("00001.MES", third + "\x1A" + tail);
    ASSERT_EQ(Post(Crlf({"Fourth"})).runError, 0);
    // When the mark counts, everything from it onward goes, the 127 bytes after it included.
    EXPECT_EQ(area.Text("00001.MES"), (after == 127 ? third : third + "\x1A" + tail) + Crlf({"\x18SOM3", "Fourth"}));
  }
}

TEST_F(PostMessageTest, ReportLineForms) {
  // Longer than the 255 characters a posted line keeps; the rest is dropped, not carried to a
  // second line.
  const std::string longLine(300, 'L');
  const struct {
    bool boxChars;
    std::string report;
    std::vector<std::string> posted;  // lines after the marker
  } cases[] = {
      {true, "", {""}},  // an empty report is one empty line
      {true, Crlf({longLine}), {longLine.substr(0, 255)}},
      {true, Crlf({"\xBA \xC7\xC4 \x18"}), {"\xBA \xC7\xC4 \x18"}},
      {false, Crlf({"\xBA \xC7\xC4 \x18", "plain"}), {"| |- ^", "plain"}},
      // A line that would read as the marker of another message is disarmed
      // whatever the switch says; a lone character 24 stays with box characters.
      {true, Crlf({"\x18SOM5 forged", "\x18 mark", "x\x18SOM3"}), {"^SOM5 forged", "\x18 mark", "x\x18SOM3"}},
      {false, Crlf({"\x18SOM5 forged"}), {"^SOM5 forged"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    // Resetting both files makes every case post message 2, hence the marker SOM1 each time.
    area.WriteControl(HeaderBytes(1));
    area.WriteText("00001.MES", "");
    config::BoxChars = c.boxChars;
    ASSERT_EQ(Post(c.report).runError, 0);
    std::vector<std::string> lines = {"\x18SOM1"};  // the marker is never converted
    lines.insert(lines.end(), c.posted.begin(), c.posted.end());
    EXPECT_EQ(area.Text("00001.MES"), Crlf(lines));
  }
}

// The second post takes its number from the record the first has just written. Apart from the
// number the two headers must be equal, so nothing of the first post may linger in the template.
TEST_F(PostMessageTest, TwoPostsInOneRunShareTheTemplate) {
  area.WriteControl(HeaderBytes(1));
  ASSERT_EQ(Post(Crlf({"Second"})).runError, 0);
  ASSERT_EQ(Post(Crlf({"Third"})).runError, 0);
  EXPECT_EQ(area.Control(), HeaderBytes(1) + PostedHeader(2) + PostedHeader(3));
  EXPECT_EQ(area.Text("00001.MES"), Crlf({"\x18SOM1", "Second", "\x18SOM2", "Third"}));
}

TEST_F(PostMessageTest, FailuresBeforeAnythingIsWritten) {
  const struct {
    const char* what;
    bool control;        // MESSAGE.CTL present
    std::string bytes;   // its bytes
    bool textDirectory;  // ROZURU present
    int error;
  } cases[] = {
      {"no MESSAGE.CTL", false, "", true, 2},
      {"MESSAGE.CTL without a whole record", true, std::string(100, 'x'), true, 100},
      {"empty MESSAGE.CTL", true, "", true, 100},
      // The text file is opened before the header is written, so a missing
      // ROZURU leaves no message without a text.
      {"no ROZURU", true, HeaderBytes(4), false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A tree for each case, because the fixture's own already has ROZURU, and files of one case
    // would spoil the next.
    testsupport::TempDir fresh;
    testsupport::UseRoot(fresh.path(), 2005, 1, 7, 9, 5, 0);
    msgbase::PrepareHeaderTemplate();
    Area here{fresh, "ECHO/A"};
    // The area directory itself is present in every case; NoAreaDirectoryIsPathNotFound covers its
    // absence.
    std::filesystem::create_directories(fresh / "ECHO/A");
    if (c.control) here.WriteControl(c.bytes);
    if (c.textDirectory) std::filesystem::create_directories(fresh / "ECHO/A/ROZURU");
    WriteFile(fresh / "KARNOUT/K1", Crlf({"Text"}));
    // Called directly, since Post would write the report into the fixture's tree instead of this
    // one.
    Outcome out = Capture([] { msgbase::PostMessage("C:\\ECHO\\A", "\\KARNOUT\\K1"); });
    EXPECT_EQ(out.runError, c.error);
    if (c.control) {
      EXPECT_EQ(here.Control(), c.bytes);
    }
    // Also holds where ROZURU was not made: a missing directory is expected to list as empty.
    EXPECT_EQ(testsupport::ListDirectory(fresh / "ECHO/A/ROZURU"), std::vector<std::string>{});
  }
}

// Whichever operation of a post fails, no file of it stays open: the files
// close themselves as the failure passes them.
TEST_F(PostMessageTest, AFailureAnywhereLeavesNoFileOpen) {
  // Declared outside both functions because the first builds the tree and the second posts into
  // it, so it has to outlast the first.
  std::unique_ptr<testsupport::TempDir> fresh;
  const int failures = testsupport::FailEachOperationLeavingNoFileOpen(
      [&] {
        // The new tree is made before the old one is removed, and each setup starts without files
        // from an earlier post.
        fresh = std::make_unique<testsupport::TempDir>();
        testsupport::UseRoot(fresh->path(), 2005, 1, 7, 9, 5, 0);
        msgbase::PrepareHeaderTemplate();
        Area here{*fresh, "ECHO/A"};
        std::filesystem::create_directories(*fresh / "ECHO/A/ROZURU");
        here.WriteControl(HeaderBytes(4));
        WriteFile(*fresh / "KARNOUT/K1", Crlf({"Text"}));
      },
      [] { return Capture([] { msgbase::PostMessage("C:\\ECHO\\A", "\\KARNOUT\\K1"); }); });
  // Shows that the sweep really reached the operations of a post; with no failures brought about,
  // the check for open files would prove nothing.
  EXPECT_GT(failures, 5);
}

// The missing directory gives 3, where a missing MESSAGE.CTL in an existing directory gives 2.
TEST_F(PostMessageTest, NoAreaDirectoryIsPathNotFound) {
  WriteFile(root / "KARNOUT/K1", Crlf({"Text"}));
  Outcome out = Capture([] { msgbase::PostMessage("C:\\NOWHERE", "\\KARNOUT\\K1"); });
  EXPECT_EQ(out.runError, 3);
}

// 32767 is the largest number a signed 16-bit field holds, so the next must be refused, not
// wrapped to a negative one. The program ends with code 9 and leaves both files as they were.
TEST_F(PostMessageTest, AreaFullAfter32767) {
  const std::string records = HeaderBytes(12) + HeaderBytes(32767);
  area.WriteControl(records);
  // The text file where 32767 belongs: 32766 / 10 + 1 = 3277, and the last digit of 32766 gives
  // SOM6.
  area.WriteText("03277.MES", Crlf({"\x18SOM6", "Last"}));
  Outcome out = Post(Crlf({"One too many"}));
  EXPECT_EQ(out.endCode, 9);
  EXPECT_EQ(out.console, "\x07Message area C:\\ECHO\\A is full: no message number after 32767\n");
  EXPECT_EQ(area.Control(), records);
  EXPECT_EQ(area.Text("03277.MES"), Crlf({"\x18SOM6", "Last"}));
  // No further text file may have been created before the refusal.
  EXPECT_EQ(testsupport::ListDirectory(root / "ECHO/A/ROZURU"), std::vector<std::string>{"03277.MES"});
}

// A conference whose AreaPath is not set gets a message on the console and the run goes on, with
// no run error.
TEST_F(PostMessageTest, ReportIntoAConferenceWithoutAreaPostsNothing) {
  WriteFile(root / "KARNOUT/K1", Crlf({"Text"}));
  config::Conference conference;
  conference.Tag = "E05/012";
  Outcome out = Capture([&] { msgbase::PostReport(conference, "\\KARNOUT\\K1"); });
  EXPECT_EQ(out.runError, 0);
  // The literal is split after the bell character because E05 are hex digits and would be read as
  // part of the escape.
  EXPECT_EQ(out.console,
            "\x07"
            "E05/012 has no message area\n");
  // Nothing was made at the root of the drive.
  EXPECT_EQ(testsupport::ListDirectory(root.path()), (std::vector<std::string>{"ECHO", "KARNOUT"}));
}

// With AreaPath set, PostReport gives the same header and text as PostMessage does. The area has
// no text file beforehand, so the post also has to create 00001.MES.
TEST_F(PostMessageTest, ReportIntoAConferenceArea) {
  area.WriteControl(HeaderBytes(9));
  WriteFile(root / "KARNOUT/K1", Crlf({"Text"}));
  config::Conference conference;
  conference.Tag = "E05/012";
  conference.AreaPath = "C:\\ECHO\\A";
  Outcome out = Capture([&] { msgbase::PostReport(conference, "\\KARNOUT\\K1"); });
  EXPECT_EQ(out.console, "");
  EXPECT_EQ(area.Control(), HeaderBytes(9) + PostedHeader(10));
  EXPECT_EQ(area.Text("00001.MES"), Crlf({"\x18SOM9", "Text"}));
}

}  // namespace
