// The sample network of examples/ through four nights of March 1992, run with
// the built karn and karncmd and carried by examples/mailer.sh:
//
//   Sunday the 1st   every sponsored conference gets its Karn
//   Wednesday the 4th  no request, no Karn; the leaves' Karns of the 1st are old
//   Thursday the 5th   a refused netmail request, a refused and a standing
//                      echomail request: Net News alone
//   Friday the 6th     a standing netmail request: every conference again
//
// Each night runs GEN and BAG at Riverton, the mailer, DIST and BAG at
// Lakeside, the mailer, DIST at Hill Top and (with XOFF) at Seaview.  After
// every step each system's whole tree is compared with what the rules make of
// the sample's host files: every Karn, every message header and text, every
// bag's members, \KARNIN, \KARNWORK and \MAILIN.  The expected tree starts as
// the fresh copy of examples/ (the host's own files) and each step below adds
// what that step writes; the lines themselves are in network_reports.h.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "examples/network_fixture.h"
#include "examples/network_reports.h"
#include "support/hosttree.h"

namespace network {
namespace {

using testsupport::Crlf;

const std::string kRiverton = "sponsor";
const std::string kLakeside = "hub";
const std::string kHillTop = "leaf1";
const std::string kSeaview = "leaf2";

// A request from another system: its origin line is echoed as its first 75
// characters.
const std::string kOriginShown = ".ORIGIN 104/020 Harbour Light BBS, the lighthouse of the south coast, 555-4";
const std::string kOriginLine = kOriginShown + "020, open 24 hours";

class SampleNetwork : public testing::Test {
 public:
  // One network for the whole suite: each night starts from the state the
  // night before left, so a test runs its own night and no other.
  static void SetUpTestSuite() {
    network_ = std::make_unique<Network>(std::vector<std::string>{kRiverton, kLakeside, kHillTop, kSeaview}, kFirst);
    nightsRun_ = 0;
  }
  static void TearDownTestSuite() { network_.reset(); }

 protected:
  // Runs night `n` (1 to 4) of the week.  Run alone (a test filter), a test
  // first runs the nights before its own that this process has not run.
  void Night(int n) {
    ASSERT_LT(nightsRun_, n) << "night " << n << " has run already in this process";
    for (int night = nightsRun_ + 1; night <= n; ++night) {
      switch (night) {
        case 1: FirstOfTheMonth(); break;
        case 2: DayWithoutRequest(); break;
        case 3: EchomailRequestDay(); break;
        default: NetmailRequestDay(); break;
      }
      nightsRun_ = night;
    }
  }

  Tree& At(const std::string& system) { return net_.Expected(system); }

  // One karn run: its exit code, its console, the archivers it ran and
  // every system's tree.
  void Run(const std::string& system, const Day& day, const Event& event, const std::vector<std::string>& words,
           const Lines& console, const Lines& archivers = {}) {
    SCOPED_TRACE(system + " " + words.front());
    Network::KarnRun run = net_.Karn(system, day, event, words);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
    ExpectConsole(run.result.output, console);
    EXPECT_TRUE(CommandsMatch(run.commands, archivers)) << "expected:\n"
                                                        << Show(archivers) << "actual:\n"
                                                        << Show(run.commands) << run.result.output;
    net_.ExpectEverySystem();
  }

  // The mail session of `system`, which sends each of `bags` to its system.
  void Send(const std::string& system, const std::vector<std::pair<std::string, std::string>>& bags) {
    SCOPED_TRACE("mailer " + system);
    for (const auto& [bag, to] : bags) {
      auto found = At(system).bags.find("MAILOUT/" + bag);
      ASSERT_NE(found, At(system).bags.end()) << bag;
      At(to).bags["MAILIN/" + bag] = found->second;
      At(system).bags.erase(found);
    }
    testsupport::RunResult mail = net_.Mailer(system);
    EXPECT_EQ(mail.exitCode, 0) << mail.output;
    net_.ExpectEverySystem();
  }

  // Before a night: each host has unpacked its inbound bags of the last night
  // and removed them.
  void TossInboundMail() {
    for (const std::string& system : {kRiverton, kLakeside, kHillTop, kSeaview}) {
      for (const std::string& bag : Keys(At(system).bags))
        if (bag.rfind("MAILIN/", 0) == 0) {
          std::filesystem::remove(net_.Root(system) + "/" + bag);
          At(system).bags.erase(bag);
        }
    }
  }

  // ---- what the steps write ---------------------------------------------------

  void WorkDirectories(const std::string& system) {
    At(system).directories.insert("KARNIN");
    At(system).directories.insert("KARNWORK");
  }

  void Queue(const std::string& system, const std::string& name, const Lines& karn) {
    At(system).files["KARNOUT/" + name] = Crlf(karn);
  }

  void Unqueue(const std::string& system, const Lines& names) {
    for (const std::string& name : names) ASSERT_EQ(At(system).files.erase("KARNOUT/" + name), 1u) << name;
  }

  void Pack(const std::string& system, const std::string& bag, const Members& karns) {
    for (const auto& [name, bytes] : karns) At(system).bags["MAILOUT/" + bag][name] = bytes;
  }

  // A message appended: its header at the end of MESSAGE.CTL, its marker
  // line and text at the end of its text file.
  void Append(const std::string& system, const std::string& area, const Header& header, const std::string& textFile,
              const Lines& text) {
    At(system).files[area + "/MESSAGE.CTL"] += HeaderBytes(header);
    At(system).files[area + "/ROZURU/" + textFile] += Crlf(text);
  }

  // A report that KARN posts: the header of the run, the Karn as its text.
  void Post(const std::string& system, const std::string& area, int16_t number, const std::string& textFile,
            const std::string& marker, const Lines& karn, const Day& day, const Event& event) {
    Append(system, area,
           Header{0, number, "KARN 2.1", "Sysop", "Echo Routing", day.header, event.header,
                  static_cast<uint8_t>(day.dayOfWeek), 1, 16},
           textFile, Lines{marker} + karn);
  }

  // A message that a user writes before the night: on disk and expected.
  void UserWrites(const std::string& system, const std::string& area, const Header& header, const std::string& textFile,
                  const Lines& text) {
    Append(system, area, header, textFile, text);
    for (const std::string& file : {area + "/MESSAGE.CTL", area + "/ROZURU/" + textFile})
      testsupport::WriteFile(net_.Root(system) + "/" + file, At(system).files[file]);
  }

  // A request handled: Flags 17 and Attribute 1, every other byte as it was.
  void Handled(const std::string& system, const std::string& area, int record) {
    std::string& headers = At(system).files[area + "/MESSAGE.CTL"];
    ASSERT_GE(headers.size(), static_cast<std::size_t>(record + 1) * msgbase::kHeaderSize);
    headers[record * msgbase::kHeaderSize + msgbase::field::kAttribute] = msgbase::kHandledAttribute;
    headers[record * msgbase::kHeaderSize + msgbase::field::kFlags] = msgbase::kHandledFlags;
  }

  // ---- the nights ---------------------------------------------------------------

  // BAG at Riverton after GEN has queued `forLakeside` (Lakeside takes every
  // conference, so these are all of the night's Karns), then the mailer.  A
  // node's copies follow GCONSOL.CTL, which lists Sysop Chat before Net News,
  // the order in which their names sort; the erasing follows the names.
  void RivertonBagsAndSends(const Day& day, const Members& forLakeside, const Members& forSeaview) {
    Lines lakesideCopies, seaviewCopies;
    for (const auto& [name, bytes] : forLakeside) lakesideCopies.push_back(Copy(name));
    for (const auto& [name, bytes] : forSeaview) seaviewCopies.push_back(Copy(name));
    Unqueue(kRiverton, Keys(forLakeside));
    Pack(kRiverton, "G0001003.012", forLakeside);
    Pack(kRiverton, "G0001007.012", forSeaview);
    Run(kRiverton, day, kRivertonEvent, {"BAG"},
        BagConsole(day, kRivertonEvent,
                   Lines{"Consolidating Karns ...", kRivertonToLakeside} + lakesideCopies +
                       Lines{"Creating G0 bag for " + kRivertonToLakeside, kArchiver, "", kRivertonToSeaview} +
                       seaviewCopies +
                       Lines{"Creating G0 bag for " + kRivertonToSeaview, kArchiver, "", "Erasing Karns ... ",
                             Erased(Keys(forLakeside))}),
        {Pkzip("G0001003.012"), Pkzip("G0001007.012")});
    Send(kRiverton, {{"G0001003.012", kLakeside}, {"G0001007.012", kSeaview}});
  }

  // BAG at Lakeside after DIST has queued `karns`, all of them for Hill Top,
  // into `bag` (new, or the host's waiting one), then the mailer.
  void LakesideBagsAndSends(const Day& day, const Members& karns, const std::string& bag, bool newBag) {
    Lines copies;
    for (const auto& [name, bytes] : karns) copies.push_back(Copy(name));
    Unqueue(kLakeside, Keys(karns));
    Pack(kLakeside, bag, karns);
    Run(kLakeside, day, kLakesideEvent, {"BAG"},
        BagConsole(day, kLakesideEvent,
                   Lines{"Consolidating Karns ...", kLakesideToHillTop} + copies +
                       Lines{newBag ? "Creating G0 bag for " + kLakesideToHillTop : "Adding to " + bag, kArchiver, "",
                             "Erasing Karns ... ", Erased(Keys(karns))}),
        {Pkzip(bag)});
    Send(kLakeside, {{bag, kHillTop}});
  }

  void FirstOfTheMonth() {
    const Day& d = kFirst;
    const std::string chat = SysopChatKarn(d), news = NetNewsKarn(d);
    SCOPED_TRACE("the 1st");

    // On the 1st no request is looked for: both conferences get a Karn.
    Queue(kRiverton, chat, RivertonSysopChat(d));
    Queue(kRiverton, news, RivertonNetNews(d));
    Post(kRiverton, "ECHO/E05012", 4, "00001.MES", "\x18SOM3", RivertonSysopChat(d), d, kRivertonEvent);
    Post(kRiverton, "ECHO/E11100", 3, "00001.MES", "\x18SOM2", RivertonNetNews(d), d, kRivertonEvent);
    WorkDirectories(kRiverton);
    Run(kRiverton, d, kRivertonEvent, {"GEN"}, GenConsole(d, true, {}, CreatingSysopChat(d) + CreatingNetNews(d)));

    // Harbour Light is not in Riverton's KARN.CTL: no bag for it.
    RivertonBagsAndSends(d, {{chat, Crlf(RivertonSysopChat(d))}, {news, Crlf(RivertonNetNews(d))}},
                         {{news, Crlf(RivertonNetNews(d))}});

    // Lakeside's Sysop Chat area held ten messages: the eleventh opens
    // 00002.MES.  The bag stays in \MAILIN.
    Queue(kLakeside, chat, LakesideSysopChat(d));
    Queue(kLakeside, news, LakesideNetNews(d));
    Post(kLakeside, "ECHO/E05012", 11, "00002.MES", "\x18SOM0", LakesideSysopChat(d), d, kLakesideEvent);
    Post(kLakeside, "ECHO/E11100", 3, "00001.MES", "\x18SOM2", LakesideNetNews(d), d, kLakesideEvent);
    WorkDirectories(kLakeside);
    Run(kLakeside, d, kLakesideEvent, {"DIST"},
        DistConsole(d, kLakesideEvent, true, {}, kLakesideAreas,
                    {" " + chat, " 013/010  012/007 ", " " + news, " 013/010 "}),
        {Pkunzip("003.012", true)});

    // The host's bag of echomail for Hill Top is waiting: the Karns join it.
    // Seaview is not in Lakeside's KARN.CTL.
    LakesideBagsAndSends(d, {{chat, Crlf(LakesideSysopChat(d))}, {news, Crlf(LakesideNetNews(d))}}, "G0002010.013",
                         false);

    // Only the Karns come out of the bag.  Hill Top's Sysop Chat text file
    // ended with a Ctrl-Z: the new message starts in its place.
    Queue(kHillTop, chat, HillTopSysopChat(d));
    Queue(kHillTop, news, HillTopNetNews(d));
    std::string& chatText = At(kHillTop).files["ECHO/E05012/ROZURU/00001.MES"];
    ASSERT_EQ(chatText.back(), '\x1A');
    chatText.pop_back();
    Post(kHillTop, "ECHO/E05012", 3, "00001.MES", "\x18SOM2", HillTopSysopChat(d), d, kHillTopEvent);
    Post(kHillTop, "ECHO/E11100", 2, "00001.MES", "\x18SOM1", HillTopNetNews(d), d, kHillTopEvent);
    WorkDirectories(kHillTop);
    Run(kHillTop, d, kHillTopEvent, {"DIST"},
        DistConsole(d, kHillTopEvent, true, {}, kHillTopAreas, {" " + chat, "", " " + news, ""}),
        {Pkunzip("010.013", true)});

    // Seaview reads Net News in its netmail area, without box characters;
    // the marker line keeps its arrow.
    Queue(kSeaview, news, SeaviewNetNews(d));
    Post(kSeaview, "MAIL/NETMAIL", 3, "00001.MES", "\x18SOM2", WithoutBoxChars(SeaviewNetNews(d)), d, kSeaviewEvent);
    WorkDirectories(kSeaview);
    Run(kSeaview, d, kSeaviewEvent, {"DIST", "XOFF"},
        DistConsole(d, kSeaviewEvent, true, {}, kSeaviewAreas, {" " + news, ""}), {Pkunzip("007.012", true)});
  }

  void DayWithoutRequest() {
    const Day& d = kWednesday;
    SCOPED_TRACE("Wednesday");
    TossInboundMail();

    // Both scans find nothing: no Karn, and every header stays as it was.
    Run(kRiverton, d, kRivertonEvent, {"GEN"},
        GenConsole(
            d, false,
            {"", "Searching NetMail for messages to karn ...", "", "Searching EchoMail for messages to karn ..."}, {}));
    Run(kRiverton, d, kRivertonEvent, {"BAG"}, BagConsole(d, kRivertonEvent, kNoKarnsWaiting));
    Send(kRiverton, {});
    Run(kLakeside, d, kLakesideEvent, {"DIST"}, DistConsole(d, kLakesideEvent, false, {}, kLakesideAreas, {}),
        {Pkunzip("003.012", false)});
    Run(kLakeside, d, kLakesideEvent, {"BAG"}, BagConsole(d, kLakesideEvent, kNoKarnsWaiting));
    Send(kLakeside, {});

    // The leaves never send their Karns on; those of the 1st are three days
    // old now.
    const Lines hillTopOld = {SysopChatKarn(kFirst), NetNewsKarn(kFirst)};
    Unqueue(kHillTop, hillTopOld);
    Run(kHillTop, d, kHillTopEvent, {"DIST"}, DistConsole(d, kHillTopEvent, false, hillTopOld, kHillTopAreas, {}),
        {Pkunzip("010.013", false)});
    Unqueue(kSeaview, {NetNewsKarn(kFirst)});
    Run(kSeaview, d, kSeaviewEvent, {"DIST", "XOFF"},
        DistConsole(d, kSeaviewEvent, false, {NetNewsKarn(kFirst)}, kSeaviewAreas, {}), {Pkunzip("007.012", false)});
  }

  void EchomailRequestDay() {
    const Day& d = kThursday;
    const std::string news = NetNewsKarn(d);
    SCOPED_TRACE("Thursday");
    TossInboundMail();

    // Harbour Light asks in netmail and in Sysop Chat: both came from another
    // system.  A Riverton user asks in Net News, writing "Karn Gen".
    UserWrites(kRiverton, "MAIL/NETMAIL",
               Header{0, 4, "Kim Lund", "KARN GEN", "Karns please", " 3-04-92", "23:50", 4, 0, 0}, "00001.MES",
               {"\x18SOM3", "Please send me the Karns of all your conferences.", "Kim", kOriginLine});
    UserWrites(kRiverton, "ECHO/E05012",
               Header{0, 5, "Kim Lund", "KARN GEN", "Routing of Sysop Chat", " 3-04-92", "23:55", 4, 0, 0}, "00001.MES",
               {"\x18SOM4", "Where does Sysop Chat come from?", kOriginLine});
    UserWrites(kRiverton, "ECHO/E11100", Header{0, 4, "Lee Ames", "Karn Gen", "Routing", " 3-05-92", "01:15", 5, 0, 0},
               "00001.MES", {"\x18SOM3", "A Karn of Net News, please: Hill Top has a new link.", "Lee"});
    net_.ExpectEverySystem();

    // Every request met is marked handled; Net News alone keeps its tag.
    Handled(kRiverton, "MAIL/NETMAIL", 3);
    Handled(kRiverton, "ECHO/E05012", 4);
    Handled(kRiverton, "ECHO/E11100", 3);
    Queue(kRiverton, news, RivertonNetNews(d));
    Post(kRiverton, "ECHO/E11100", 5, "00001.MES", "\x18SOM4", RivertonNetNews(d), d, kRivertonEvent);
    Run(kRiverton, d, kRivertonEvent, {"GEN"},
        GenConsole(d, false,
                   {"", "Searching NetMail for messages to karn ...", "Found netmail message 4",
                    "Generating Karns for all sponsored conferences. ", "This request originated on another system.",
                    kOriginShown, "Karns will not be generated.", "", "Searching EchoMail for messages to karn ...",
                    kSysopChatLine, "This request originated on another system.", kOriginShown,
                    "Karn will not be generated.", kNetNewsLine},
                   CreatingNetNews(d)));

    RivertonBagsAndSends(d, {{news, Crlf(RivertonNetNews(d))}}, {{news, Crlf(RivertonNetNews(d))}});

    Queue(kLakeside, news, LakesideNetNews(d));
    Post(kLakeside, "ECHO/E11100", 4, "00001.MES", "\x18SOM3", LakesideNetNews(d), d, kLakesideEvent);
    Run(kLakeside, d, kLakesideEvent, {"DIST"},
        DistConsole(d, kLakesideEvent, false, {}, kLakesideAreas, {" " + news, " 013/010 "}),
        {Pkunzip("003.012", true)});

    // The host's bag went on the 1st: KARN makes a new one.  Hill Top's
    // Sysop Chat record finds no Karn and is passed over.
    LakesideBagsAndSends(d, {{news, Crlf(LakesideNetNews(d))}}, "G0001010.013", true);

    Queue(kHillTop, news, HillTopNetNews(d));
    Post(kHillTop, "ECHO/E11100", 3, "00001.MES", "\x18SOM2", HillTopNetNews(d), d, kHillTopEvent);
    Run(kHillTop, d, kHillTopEvent, {"DIST"}, DistConsole(d, kHillTopEvent, false, {}, kHillTopAreas, {" " + news, ""}),
        {Pkunzip("010.013", true)});

    Queue(kSeaview, news, SeaviewNetNews(d));
    Post(kSeaview, "MAIL/NETMAIL", 4, "00001.MES", "\x18SOM3", WithoutBoxChars(SeaviewNetNews(d)), d, kSeaviewEvent);
    Run(kSeaview, d, kSeaviewEvent, {"DIST", "XOFF"},
        DistConsole(d, kSeaviewEvent, false, {}, kSeaviewAreas, {" " + news, ""}), {Pkunzip("007.012", true)});
  }

  void NetmailRequestDay() {
    const Day& d = kFriday;
    const std::string chat = SysopChatKarn(d), news = NetNewsKarn(d);
    SCOPED_TRACE("Friday");
    TossInboundMail();

    // A standing netmail request asks for every conference, so the echomail
    // scan does not run and the request in Sysop Chat waits, unhandled.
    UserWrites(kRiverton, "MAIL/NETMAIL",
               Header{0, 5, "Lee Ames", "KARN GEN", "All Karns", " 3-05-92", "20:40", 5, 0, 0}, "00001.MES",
               {"\x18SOM4", "Fresh Karns of everything, please.", "Lee"});
    UserWrites(kRiverton, "ECHO/E05012",
               Header{0, 6, "Lee Ames", "karn gen", "Sysop Chat", " 3-05-92", "20:45", 5, 0, 0}, "00001.MES",
               {"\x18SOM5", "And one for Sysop Chat."});
    net_.ExpectEverySystem();

    Handled(kRiverton, "MAIL/NETMAIL", 4);
    Queue(kRiverton, chat, RivertonSysopChat(d));
    Queue(kRiverton, news, RivertonNetNews(d));
    Post(kRiverton, "ECHO/E05012", 7, "00001.MES", "\x18SOM6", RivertonSysopChat(d), d, kRivertonEvent);
    Post(kRiverton, "ECHO/E11100", 6, "00001.MES", "\x18SOM5", RivertonNetNews(d), d, kRivertonEvent);
    Run(kRiverton, d, kRivertonEvent, {"GEN"},
        GenConsole(d, false,
                   {"", "Searching NetMail for messages to karn ...", "Found netmail message 5",
                    "Generating Karns for all sponsored conferences. "},
                   CreatingSysopChat(d) + CreatingNetNews(d)));

    RivertonBagsAndSends(d, {{chat, Crlf(RivertonSysopChat(d))}, {news, Crlf(RivertonNetNews(d))}},
                         {{news, Crlf(RivertonNetNews(d))}});

    Queue(kLakeside, chat, LakesideSysopChat(d));
    Queue(kLakeside, news, LakesideNetNews(d));
    Post(kLakeside, "ECHO/E05012", 12, "00002.MES", "\x18SOM1", LakesideSysopChat(d), d, kLakesideEvent);
    Post(kLakeside, "ECHO/E11100", 5, "00001.MES", "\x18SOM4", LakesideNetNews(d), d, kLakesideEvent);
    Run(kLakeside, d, kLakesideEvent, {"DIST"},
        DistConsole(d, kLakesideEvent, false, {}, kLakesideAreas,
                    {" " + chat, " 013/010  012/007 ", " " + news, " 013/010 "}),
        {Pkunzip("003.012", true)});

    LakesideBagsAndSends(d, {{chat, Crlf(LakesideSysopChat(d))}, {news, Crlf(LakesideNetNews(d))}}, "G0001010.013",
                         true);

    // Thursday's Karn is one day old and stays beside Friday's.
    Queue(kHillTop, chat, HillTopSysopChat(d));
    Queue(kHillTop, news, HillTopNetNews(d));
    Post(kHillTop, "ECHO/E05012", 4, "00001.MES", "\x18SOM3", HillTopSysopChat(d), d, kHillTopEvent);
    Post(kHillTop, "ECHO/E11100", 4, "00001.MES", "\x18SOM3", HillTopNetNews(d), d, kHillTopEvent);
    Run(kHillTop, d, kHillTopEvent, {"DIST"},
        DistConsole(d, kHillTopEvent, false, {}, kHillTopAreas, {" " + chat, "", " " + news, ""}),
        {Pkunzip("010.013", true)});

    Queue(kSeaview, news, SeaviewNetNews(d));
    Post(kSeaview, "MAIL/NETMAIL", 5, "00001.MES", "\x18SOM4", WithoutBoxChars(SeaviewNetNews(d)), d, kSeaviewEvent);
    Run(kSeaview, d, kSeaviewEvent, {"DIST", "XOFF"},
        DistConsole(d, kSeaviewEvent, false, {}, kSeaviewAreas, {" " + news, ""}), {Pkunzip("007.012", true)});
  }

 private:
  static inline std::unique_ptr<Network> network_;
  static inline int nightsRun_ = 0;
  Network& net_ = *network_;
};

// The nights in the order of the week; the suite runs in one process.
TEST_F(SampleNetwork, OnTheFirstEveryConferenceReachesEveryLeaf) { Night(1); }
TEST_F(SampleNetwork, ADayWithoutRequestMakesNoKarnAndClearsOldOnes) { Night(2); }
TEST_F(SampleNetwork, AnEchomailRequestMakesTheKarnOfItsConferenceOnly) { Night(3); }
TEST_F(SampleNetwork, ANetmailRequestMakesEveryKarn) { Night(4); }

}  // namespace
}  // namespace network
