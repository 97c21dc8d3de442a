// The whole-drive checks on hand-made drives: each fault they are there for
// is found, and what a night may leave is let through.
#include "reliability/night.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/hosttree.h"

namespace night {
namespace {

using testsupport::Crlf;
using testsupport::HeaderBytes;

const std::string kKarn = Crlf({"Echomail routing report", "", "E05/012 Sysop Chat", ""});
// The digit after SOM is the message number less one, modulo ten: this text belongs to message 9,
// hence SOM8.
const std::string kOld = Crlf({"\x18SOM8", "An earlier message"});

// GEN's night in miniature: one Karn made and posted as message 10.
Night GenNight() {
  Night night;
  // Directories are listed apart from files, and each parent is named as well as its child.
  night.before.directories = {"ECHO", "ECHO/E05012", "ECHO/E05012/ROZURU", "KARNOUT"};
  night.before.files = {{"KARNOUT/KARN.CTL", "012/003\r\n"},
                        {"ECHO/E05012/MESSAGE.CTL", HeaderBytes(9)},
                        {"ECHO/E05012/ROZURU/00001.MES", kOld}};
  // Starting from a copy means the night's work is exactly the three changes below: the Karn, its
  // header and its text. Everything else in the reference must match the drive it started from.
  night.reference = night.before;
  night.reference.files["KARNOUT/K1886012.E05"] = kKarn;
  night.reference.files["ECHO/E05012/MESSAGE.CTL"] += HeaderBytes(10);
  // Ten texts share one .MES file. Message 10 has place 9, so it goes to file 9 / 10 + 1 = 1 under
  // SOM9, behind the older text.
  night.reference.files["ECHO/E05012/ROZURU/00001.MES"] += "\x18SOM9\r\n" + kKarn;
  return night;
}

// Matches a fragment of any violation, so a case passes even when its damage raises further
// violations beside the expected one.
bool Mentions(const std::vector<std::string>& violations, const std::string& text) {
  for (const std::string& v : violations)
    if (v.find(text) != std::string::npos) return true;
  return false;
}

TEST(DriveCheckTest, FinalStateOfGen) {
  const Night night = GenNight();
  // Message 11 has place 10: file 10 / 10 + 1 = 2, digit 0, hence a new 00002.MES starting with
  // SOM0. Header and text are added together, so they still pair up and only the number of new
  // messages can be objected to.
  const auto posted = [](powercut::Drive& d) {
    d.files["ECHO/E05012/MESSAGE.CTL"] += HeaderBytes(11);
    d.files["ECHO/E05012/ROZURU/00002.MES"] = "\x18SOM0\r\n" + kKarn;
  };
  // The two rows that use `posted` end in the same final drive and differ only in whether the
  // interrupted drive had the Karn under its name. That alone decides if the second message is let
  // through.
  const struct {
    std::string name;
    std::function<void(powercut::Drive&)> change;     // of the night's end state
    std::function<void(powercut::Drive&)> stoppedAt;  // of that state, as the disturbed run left it
    std::string found;                                // empty: no violation
  } cases[] = {
      {"the night itself", [](powercut::Drive&) {}, [](powercut::Drive&) {}, ""},
      {"a header without its text", [&](powercut::Drive& d) { d.files["ECHO/E05012/ROZURU/00001.MES"] = kOld; },
       [](powercut::Drive&) {}, "header 10 has 0 texts"},
      {"a text without its header", [&](powercut::Drive& d) { d.files["ECHO/E05012/MESSAGE.CTL"] = HeaderBytes(9); },
       [](powercut::Drive&) {}, "text of place 9 without a header"},
      {"a temporary left", [](powercut::Drive& d) { d.files["KARNOUT/~KRN0A9Z.$$$"] = "half"; },
       [](powercut::Drive&) {}, "temporary left: KARNOUT/~KRN0A9Z.$$$"},
      {"the Karn missing", [](powercut::Drive& d) { d.files.erase("KARNOUT/K1886012.E05"); }, [](powercut::Drive&) {},
       "missing: KARNOUT/K1886012.E05"},
      {"a Karn cut short", [](powercut::Drive& d) { d.files["KARNOUT/K1886012.E05"] = "Echomail"; },
       [](powercut::Drive&) {}, "KARNOUT/K1886012.E05 differs"},
      {"posted twice after a stop before the Karn's rename", posted,
       [](powercut::Drive& d) { d.files.erase("KARNOUT/K1886012.E05"); }, ""},
      {"posted twice although the Karn had its name", posted, [](powercut::Drive&) {},
       "2 new messages where the night adds 1"},
      {"an old header changed",
       [](powercut::Drive& d) { d.files["ECHO/E05012/MESSAGE.CTL"].replace(119, 1, 1, '\x11'); },
       [](powercut::Drive&) {}, "message 1 is not as the night leaves it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps one row's damage out of the next.
    powercut::Drive drive = night.reference;
    c.change(drive);
    // Copied after `change`, so the interrupted drive already holds both posts in the `posted`
    // rows; `stoppedAt` then takes away only what the stop had left undone.
    powercut::Drive interrupted = drive;
    c.stoppedAt(interrupted);
    // The scenario is looked up for what it allows to differ; the drives are the hand-made ones,
    // and no program is run.
    const std::vector<std::string> v = CheckFinal(Find("GenOnTheFirst"), night, interrupted, drive);
    if (c.found.empty()) {
      EXPECT_TRUE(v.empty()) << Show(v);
    } else {
      EXPECT_TRUE(Mentions(v, c.found)) << Show(v);
    }
  }
}

TEST(DriveCheckTest, StateRightAfterAStop) {
  const Night night = GenNight();
  const Scenario& scenario = Find("GenNetmailRequest");
  powercut::Drive drive = night.before;
  // A stop before anything was written leaves the starting drive, which must pass.
  EXPECT_TRUE(CheckInterrupted(scenario, night, drive).empty());

  // A text that waits for its header is the next post's to drop.
  drive.files["ECHO/E05012/ROZURU/00001.MES"] += "\x18SOM9\r\n" + kKarn.substr(0, 9);
  EXPECT_TRUE(CheckInterrupted(scenario, night, drive).empty()) << Show(CheckInterrupted(scenario, night, drive));

  // Nine bytes, "Echomail ", are neither the Karn's absence as before the night nor its full text
  // as after it. The stray text of the previous step is still on the drive, and was just shown to
  // pass.
  drive.files["KARNOUT/K1886012.E05"] = kKarn.substr(0, 9);
  EXPECT_TRUE(Mentions(CheckInterrupted(scenario, night, drive), "KARNOUT/K1886012.E05 is not whole"));

  // A header whose text is cut short, and a request marked before its Karn.
  drive = night.before;
  // The new header is the second record of MESSAGE.CTL, so the violation calls it message 2
  // although its number is 10. The same cut text passed above while no header claimed it.
  drive.files["ECHO/E05012/MESSAGE.CTL"] += HeaderBytes(10);
  drive.files["ECHO/E05012/ROZURU/00001.MES"] += "\x18SOM9\r\n" + kKarn.substr(0, 9);
  EXPECT_TRUE(Mentions(CheckInterrupted(scenario, night, drive), "message 2 has no whole text"));
  drive = night.before;
  // Byte 119 of a 128-byte header holds its Flags, and 17 there marks a request as handled. Index
  // 119 falls in the first record, and the Karn is still absent from this drive.
  drive.files["ECHO/E05012/MESSAGE.CTL"][119] = 17;
  EXPECT_TRUE(Mentions(CheckInterrupted(scenario, night, drive), "a request is marked, but KARNOUT/K1886012.E05"));
}

// BAG: a conference may reach a node through any of the Karns that waited
// for it, in any of the node's bags; a bag must be readable and hold no
// Karn of a conference the node does not take.
TEST(DriveCheckTest, BagsOfANode) {
  testsupport::TempDir dir;
  // Packs the members through a file on the host, since MakeBag writes to a path, and returns the
  // archive's bytes for use as a file of a Drive.
  const auto bag = [&](const std::map<std::string, std::string>& members) {
    MakeBag(dir / "bag", members);
    return testsupport::ReadFile(dir / "bag");
  };
  Night night;
  night.before.directories = {"KARNOUT", "MAILOUT"};
  // Both Karns are of conference 012E05, the name without its day: K1891012.E05 and K1892012.E05
  // differ only in 1891 and 1892. The packet already in the bag has to survive the night.
  night.before.files = {{"KARNOUT/K1891012.E05", "day 1891"},
                        {"KARNOUT/K1892012.E05", "day 1892"},
                        {"MAILOUT/G0002007.012", bag({{"ECHO.PKT", "packet"}})}};
  night.reference.directories = night.before.directories;
  // K1891012.E05 comes first by name and is bagged; K1892012.E05 is erased, so neither is left in
  // KARNOUT.
  night.reference.files = {{"MAILOUT/G0002007.012", bag({{"ECHO.PKT", "packet"}, {"K1891012.E05", "day 1891"}})}};
  const struct {
    std::string name;
    // These are all the files of the row's drive, by path. A member must match a waiting Karn in
    // content as well as name: "day 18" under a waiting name is refused. Cutting an archive to 40
    // bytes loses the directory that zip keeps at its end.
    std::map<std::string, std::string> bags;
    std::string found;
  } cases[] = {
      {"as the night", {{"MAILOUT/G0002007.012", night.reference.files.at("MAILOUT/G0002007.012")}}, ""},
      {"the other waiting Karn",
       {{"MAILOUT/G0002007.012", bag({{"ECHO.PKT", "packet"}, {"K1892012.E05", "day 1892"}})}},
       ""},
      {"in a new bag beside the waiting one",
       {{"MAILOUT/G0002007.012", bag({{"ECHO.PKT", "packet"}})},
        {"MAILOUT/G0001007.012", bag({{"K1891012.E05", "day 1891"}})}},
       ""},
      {"no Karn of the conference", {{"MAILOUT/G0002007.012", bag({{"ECHO.PKT", "packet"}})}}, "no Karn of 012E05"},
      {"a Karn that never waited",
       {{"MAILOUT/G0002007.012", bag({{"ECHO.PKT", "packet"}, {"K1891012.E05", "day 18"}})}},
       "member K1891012.E05 is no Karn that waited"},
      {"the packet lost", {{"MAILOUT/G0002007.012", bag({{"K1891012.E05", "day 1891"}})}}, "member missing: ECHO.PKT"},
      {"a bag cut short",
       {{"MAILOUT/G0002007.012", night.reference.files.at("MAILOUT/G0002007.012").substr(0, 40)}},
       "is not readable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    powercut::Drive drive;
    drive.directories = night.reference.directories;
    drive.files = c.bags;
    // The same drive stands for the interrupted and the final state, so the rerun changes nothing
    // and the verdict rests on the bags.
    const std::vector<std::string> v = CheckFinal(Find("BagTwoNodes"), night, drive, drive);
    if (c.found.empty()) {
      EXPECT_TRUE(v.empty()) << Show(v);
    } else {
      EXPECT_TRUE(Mentions(v, c.found)) << Show(v);
    }
  }
}

TEST(DriveCheckTest, TemporaryNames) {
  // Besides the fixed ~KARNTMP.$$$, a temporary is ~KRN, four digits or capitals, and .$$$.
  for (const std::string name : {"~KARNTMP.$$$", "~KRN0000.$$$", "~KRNZ9A1.$$$"})
    EXPECT_TRUE(IsTemporary(name)) << name;
  // Each name breaks the pattern in one way: three characters instead of four, small letters, no
  // tilde, another extension; the last is a finished Karn.
  for (const std::string name : {"~KRN000.$$$", "~KRNabcd.$$$", "KRN0000.$$$", "~KRN0000.TMP", "K1892012.E05"})
    EXPECT_FALSE(IsTemporary(name)) << name;
}

}  // namespace
}  // namespace night
