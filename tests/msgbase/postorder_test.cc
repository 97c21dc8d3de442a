// A post that fails at any of its operations, or that a dead run left half
// done, leaves every header of the area with its whole text and no text
// twice under one number; the next post puts the message there once.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "config/hostconfig.h"
#include "msgbase/header.h"
#include "msgbase/messagetext.h"
#include "msgbase/postmessage.h"
#include "msgbase_fixture.h"

using msgtest::Area;
using msgtest::Capture;
using msgtest::Outcome;
using testsupport::Crlf;
using testsupport::FileExists;
using testsupport::HeaderBytes;
using testsupport::WriteFile;

namespace {

// The message area's two files as they stand on the host.
struct AreaState {
  std::string control;
  std::vector<std::string> texts;  // name and bytes of every file in ROZURU

  bool operator==(const AreaState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AreaState& state) {
  out << "MESSAGE.CTL of " << state.control.size() << " bytes;";
  for (std::size_t i = 0; i + 1 < state.texts.size(); i += 2)
    out << " " << state.texts[i] << " = \"" << testing::PrintToString(state.texts[i + 1]) << "\"";
  return out;
}

// A host tree with one area, C:\ECHO\A, and a report \KARNOUT\K1 to post.
struct PostCase {
  const char* what;
  std::string control;
  std::vector<std::pair<std::string, std::string>> texts;
  std::string report;
};

class PostOrderTest : public testing::Test {
 protected:
  // Lays `c` out on a fresh root and points the DOS layer at it.
  void Lay(const PostCase& c) {
    root = std::make_unique<testsupport::TempDir>();
    testsupport::UseRoot(root->path(), 2005, 1, 7, 9, 5, 0);
    config::BoxChars = true;
    msgbase::PrepareHeaderTemplate();
    std::filesystem::create_directories(*root / "ECHO/A/ROZURU");
    Area area{*root, "ECHO/A"};
    area.WriteControl(c.control);
    for (const auto& [name, bytes] : c.texts) area.WriteText(name, bytes);
    WriteFile(*root / "KARNOUT/K1", c.report);
  }

  AreaState State() const {
    Area area{*root, "ECHO/A"};
    AreaState state{area.Control(), {}};
    for (const std::string& name : testsupport::ListDirectory(*root / "ECHO/A/ROZURU")) {
      state.texts.push_back(name);
      state.texts.push_back(area.Text(name));
    }
    return state;
  }

  static Outcome Post() {
    return Capture([] { msgbase::PostMessage("C:\\ECHO\\A", "\\KARNOUT\\K1"); });
  }

  // The area after a clean post of `c`.
  AreaState PostedCleanly(const PostCase& c) {
    Lay(c);
    EXPECT_EQ(Post().runError, 0) << c.what;
    return State();
  }

  void TearDown() override { dos::FailOperation(0, 0); }

  std::unique_ptr<testsupport::TempDir> root;
};

const std::string kLongLine(200, 'x');

std::vector<PostCase> Cases() {
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back(kLongLine);  // more than one buffer of text
  return {
      {"into the file of the last message",
       HeaderBytes(9),
       {{"00001.MES", Crlf({"\x18SOM8", "Earlier"})}},
       Crlf({"Line one", "Line two"})},
      {"into a new text file", HeaderBytes(10), {{"00001.MES", Crlf({"\x18SOM9", "Tenth"})}}, Crlf({"Eleventh"})},
      {"over an end-of-file mark",
       HeaderBytes(3),
       {{"00001.MES", Crlf({"\x18SOM2", "Third"}) + "\x1A"}},
       Crlf({"Fourth"})},
      {"a text of many buffers",
       HeaderBytes(4) + HeaderBytes(5),
       {{"00001.MES", Crlf({"\x18SOM4", "Fifth"})}},
       Crlf(many)},
      {"over a partial record",
       HeaderBytes(1) + std::string(50, 'p'),
       {{"00001.MES", Crlf({"\x18SOM0", "First"})}},
       Crlf({"Second"})},
  };
}

// Every operation of a post fails in turn; each failure leaves the area as
// it was, and the post repeated cleanly puts the message there once.
TEST_F(PostOrderTest, FailureAtEveryOperationLeavesTheAreaAsItWas) {
  for (int error : {dos::kWriteError, dos::kAccessDenied}) {
    for (const PostCase& c : Cases()) {
      SCOPED_TRACE(std::string(c.what) + ", error " + std::to_string(error));
      const AreaState whole = PostedCleanly(c);
      int failures = 0;
      for (int n = 1;; ++n) {
        ASSERT_LT(n, 200);
        Lay(c);
        AreaState before = State();
        // A partial record is overwritten by the header, and cut with it.
        before.control.resize(before.control.size() / 128 * 128);
        const AreaState untouched = State();
        dos::FailOperation(n, error);
        Outcome out = Post();
        dos::FailOperation(0, 0);
        if (out.runError == 0) {
          EXPECT_EQ(State(), whole) << "no failure at operation " << n;
          break;
        }
        ++failures;
        EXPECT_EQ(out.runError, error);
        const AreaState after = State();
        EXPECT_TRUE(after == untouched || after == before) << "failing operation " << n << ": " << after;
        ASSERT_EQ(Post().runError, 0) << "rerun after failing operation " << n;
        EXPECT_EQ(State(), whole) << "rerun after failing operation " << n;
      }
      EXPECT_GT(failures, 8) << "the sweep reached the writes";
    }
  }
}

// What a run that died in the middle of a post left at the end of the text
// file is dropped; the post then stands there once.
TEST_F(PostOrderTest, UnfinishedTextOfADeadRunIsDropped) {
  const std::string earlier = Crlf({"\x18SOM8", "Earlier"});
  const struct {
    const char* what;
    std::string file;
    std::string leftover;
  } cases[] = {
      {"the whole text", "00001.MES", Crlf({"\x18SOM9", "Line one", "Line two"})},
      {"part of the text", "00001.MES", Crlf({"\x18SOM9", "Line"})},
      {"a marker line without its end", "00001.MES", "\x18SOM9"},
      {"part of a marker line", "00001.MES", "\x18SO"},
      {"a text of many buffers", "00001.MES", "\x18SOM9\r\n" + std::string(9000, 'y')},
      {"bytes never written", "00001.MES", std::string(300, '\0')},
  };
  const PostCase clean{"clean", HeaderBytes(9), {{"00001.MES", earlier}}, Crlf({"Line one", "Line two"})};
  const AreaState whole = PostedCleanly(clean);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PostCase dead = clean;
    dead.texts[0].second += c.leftover;
    Lay(dead);
    ASSERT_EQ(Post().runError, 0);
    EXPECT_EQ(State(), whole);
  }

  // A power cut can leave the header's size on the disk without its bytes:
  // a last header of NUL bytes only, after a real one.  The post takes its
  // place, and the text it pointed at is dropped with the other leftovers.
  for (const std::string& leftover : {std::string(), Crlf({"\x18SOM9", "Line one", "Line two"})}) {
    SCOPED_TRACE("a torn header" + std::string(leftover.empty() ? "" : " and its text"));
    PostCase torn = clean;
    torn.control += std::string(128, '\0');
    torn.texts[0].second += leftover;
    Lay(torn);
    ASSERT_EQ(Post().runError, 0);
    EXPECT_EQ(State(), whole);
  }

  // The first message of a new text file: the file holds nothing else.
  const PostCase fresh{"fresh", HeaderBytes(10), {{"00001.MES", Crlf({"\x18SOM9", "Tenth"})}}, Crlf({"Eleventh"})};
  const AreaState wholeFresh = PostedCleanly(fresh);
  PostCase dead = fresh;
  dead.texts.push_back({"00002.MES", Crlf({"\x18SOM0", "Elev"})});
  Lay(dead);
  ASSERT_EQ(Post().runError, 0);
  EXPECT_EQ(State(), wholeFresh);
}

// A blank header counts as torn only after a real one: an area whose only
// header is blank is numbered from it, as from any last header.
TEST_F(PostOrderTest, AnAreaOfOneBlankHeaderIsNumberedFromIt) {
  Lay({"one blank header", std::string(128, '\0'), {}, Crlf({"New"})});
  ASSERT_EQ(Post().runError, 0);
  const std::string control = Area(*root, "ECHO/A").Control();
  ASSERT_EQ(control.size(), 256u);
  EXPECT_EQ(control.substr(0, 128), std::string(128, '\0'));
  EXPECT_EQ(Area(*root, "ECHO/A").Text("00001.MES"), Crlf({"\x18SOM0", "New"}));
}

// The texts of messages that have their headers stay whole, however they end.
TEST_F(PostOrderTest, TextsOfPostedMessagesStay) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a last line without its end", Crlf({"\x18SOM8"}) + "Earlier"},
      {"a line that only looks like a marker inside", Crlf({"\x18SOM8", "x\x18SOM9"})},
      {"an empty message before", Crlf({"\x18SOM7", "Eighth", "\x18SOM8"})},
      {"a message of another number", Crlf({"\x18SOM8", "Earlier", "\x18SOM7", "misnumbered"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lay({c.what, HeaderBytes(9), {{"00001.MES", c.text}}, Crlf({"New"})});
    ASSERT_EQ(Post().runError, 0);
    EXPECT_EQ(Area(*root, "ECHO/A").Text("00001.MES"), c.text + Crlf({"\x18SOM9", "New"}));
    EXPECT_EQ(Area(*root, "ECHO/A").Control().size(), 256u);
  }
}

}  // namespace
