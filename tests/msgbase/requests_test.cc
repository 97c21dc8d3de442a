/*
 * Checks how a scan of the netmail area or of the conference areas finds requests addressed to
 * KARN GEN, answers or refuses them, and marks them as handled. A test writes a control file of
 * 128-byte headers and the text files beside it, runs a scan under Capture, then compares the run
 * error, the console text, config::Mode or the conference tags, and the control file byte for
 * byte. Scanning and marking are two calls in a fixed order: ScanNetmailRequests or
 * ScanEchomailRequests meets the requests, and MarkRequestsHandled then writes the marks. Mode,
 * the conference table and the list of requests met are global, so tests that scan more than once
 * reset what the next scan depends on.
 */
#include "msgbase/requests.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/dos/directories.h"
#include "common/dos/faults.h"
#include "config/conferences.h"
#include "config/hostconfig.h"
#include "config/runstate.h"
#include "msgbase_fixture.h"
#include "support/drivetest.h"
#include "support/failsweep.h"

using msgtest::Area;
using msgtest::BusyHeader;
using msgtest::Capture;
using msgtest::Outcome;
using msgtest::Records;
using testsupport::Crlf;
using testsupport::HeaderBytes;

namespace {

const std::string kNetmailOpening = "\nSearching NetMail for messages to karn ...\n";
const std::string kEchomailOpening = "\nSearching EchoMail for messages to karn ...\n";

// A header as a scan leaves a handled request: only Attribute and Flags change.
std::string Handled(std::string header) {
  // The header is taken by value, so the caller keeps its unmarked original to compare with.
  // Offsets 118 and 119 are Attribute and Flags within one 128-byte record, so this takes a single
  // header and not a whole control file.
  header[118] = 1;
  header[119] = 17;
  return header;
}

// The scan prints these lines as soon as it meets the header, before it opens the text, so they
// are expected even when the text is missing or the open fails. The blank before the last line end
// is part of the output.
std::string NetmailFound(int number) {
  return "Found netmail message " + std::to_string(number) + "\nGenerating Karns for all sponsored conferences. \n";
}

// One refusal is printed for each origin line found. The last line differs by scan: "Karns will
// not be generated." for netmail, "Karn will not be generated." for a conference.
std::string Refusal(const std::string& originLine, const std::string& last) {
  return "This request originated on another system.\n" + originLine + "\n" + last + "\n";
}

// Gives each test a netmail area at C:\NETMAIL and a Mode of kGen, so a standing netmail request
// shows as a change to kGenAll.
class RequestScanTest : public testsupport::DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    config::Mode = config::kGen;
    config::NetmailAreaPath = "C:\\NETMAIL";
  }

  // A scan, and the marks that the run writes once the Karns are made.
  Outcome ScanNetmail() {
    // A run error inside the scan ends the captured run before MarkRequestsHandled is reached. A
    // header found marked after such a failure was therefore marked by the scan itself.
    return Capture([] {
      msgbase::ScanNetmailRequests();
      msgbase::MarkRequestsHandled();
    });
  }
  Outcome ScanEchomail() {
    return Capture([] {
      msgbase::ScanEchomailRequests();
      msgbase::MarkRequestsHandled();
    });
  }

  // Conferences are scanned in the order they are added here, which fixes the order of the
  // expected console lines and of Tags().
  void AddConference(const std::string& tag, const std::string& title, const std::string& areaPath) {
    config::Conference conference;
    conference.Tag = tag;
    conference.Title = title;
    conference.AreaPath = areaPath;
    config::ConferenceTable.push_back(conference);
  }

  // A conference that loses its tag keeps its place in the table, so it appears here as an empty
  // string and the positions still match the order of adding.
  static std::vector<std::string> Tags() {
    std::vector<std::string> tags;
    for (const auto& conference : config::ConferenceTable) tags.push_back(conference.Tag.str());
    return tags;
  }
  // The same directory that SetUp names as C:\NETMAIL; the two must change together or the scan
  // would look elsewhere.
  Area netmail{root, "NETMAIL"};
};

TEST_F(RequestScanTest, NetmailModeFollowsTheLastRequest) {
  // Stands between the two requests, addressed to someone else and with Flags already set. It must
  // print nothing and come back unchanged, which also shows that the marks land on records 1 and 3
  // and not on their neighbour.
  const std::string other = BusyHeader(2, "Sysop", 16);
  const struct {
    const char* what;
    std::vector<std::string> texts;  // of messages 1 and 3
    std::string console;
    int16_t mode;
  } cases[] = {
      {"standing, then refused",
       {"Please send", ".ORIGIN 1:2/3 Far away"},
       NetmailFound(1) + NetmailFound(3) + Refusal(".ORIGIN 1:2/3 Far away", "Karns will not be generated."),
       config::kGen},
      {"refused, then standing",
       {".ORIGIN 1:2/3 Far away", "Please send"},
       NetmailFound(1) + Refusal(".ORIGIN 1:2/3 Far away", "Karns will not be generated.") + NetmailFound(3),
       config::kGenAll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    config::Mode = config::kGen;
    const std::string first = BusyHeader(1, "KARN GEN"), third = BusyHeader(3, "KARN GEN");
    netmail.WriteControl(Records({first, other, third}));
    // Ten messages share a text file and the marker carries the last digit of the number less one:
    // messages 1, 2 and 3 are SOM0, SOM1 and SOM2 of 00001.MES.
    netmail.WriteText("00001.MES", Crlf({"\x18SOM0", c.texts[0], "\x18SOM1", "Mail", "\x18SOM2", c.texts[1]}));
    Outcome out = ScanNetmail();
    EXPECT_EQ(out.runError, 0);
    EXPECT_EQ(out.console, kNetmailOpening + c.console);
    EXPECT_EQ(config::Mode, c.mode);
    // Every other byte of a rewritten header is written back as it was read.
    EXPECT_EQ(netmail.Control(), Records({Handled(first), other, Handled(third)}));
  }
}

TEST_F(RequestScanTest, HandledRequestIsNotSeenAgain) {
  netmail.WriteControl(BusyHeader(1, "KARN GEN"));
  netmail.WriteText("00001.MES", Crlf({"\x18SOM0", ".ORIGIN 2:3/4"}));
  ASSERT_EQ(ScanNetmail().runError, 0);
  const std::string afterFirst = netmail.Control();
  EXPECT_EQ(afterFirst, Handled(BusyHeader(1, "KARN GEN")));

  // Set back to kGen because the second scan must leave Mode alone; a request seen again would add
  // its lines to the console as well.
  config::Mode = config::kGen;
  Outcome again = ScanNetmail();
  EXPECT_EQ(again.console, kNetmailOpening);
  EXPECT_EQ(config::Mode, config::kGen);
  EXPECT_EQ(netmail.Control(), afterFirst);
}

// The BBS changes headers between the scan and the marks: a mark sets its
// two bytes on the header as it is then, and marks nothing that is no
// longer the request met.
TEST_F(RequestScanTest, MarksTheHeaderAsItIsWhenMarking) {
  const std::string request = BusyHeader(1, "KARN GEN");
  std::string replied = request;
  replied[120] = '\x31';  // a reply link set by the BBS
  replied[114] = '\x01';  // and a read flag
  std::string renumbered = BusyHeader(7, "KARN GEN");
  // Flags and Attribute already hold the marks here, and byte 121 differs from what the scan read.
  // The expected header equals the present one, so that byte must survive.
  std::string handledByHost = Handled(request);
  handledByHost[121] = '\x44';
  const struct {
    const char* what;
    std::string now;       // the header when the marks are written
    std::string expected;  // after them
  } cases[] = {
      {"changed by the BBS", replied, Handled(replied)},
      {"marked by the host meanwhile", handledByHost, handledByHost},
      {"another message in its place", renumbered, renumbered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    netmail.WriteControl(request);
    netmail.WriteText("00001.MES", Crlf({"\x18SOM0", "Please send"}));
    // The two calls are made directly instead of through ScanNetmail, so that the control file can
    // be replaced between them. In the renumbered case the record still reads KARN GEN but holds
    // message 7 where message 1 was met, so it gets no mark.
    Outcome out = Capture([&] {
      msgbase::ScanNetmailRequests();
      netmail.WriteControl(c.now);
      msgbase::MarkRequestsHandled();
    });
    EXPECT_EQ(out.runError, 0);
    EXPECT_EQ(netmail.Control(), c.expected);
  }
}

// A BBS that holds its record lock on the header is waited for.
TEST_F(RequestScanTest, MarkWaitsForTheHostsRecordLock) {
  const std::string request = BusyHeader(1, "KARN GEN");
  // The request is the second record, so its bytes start at offset 128; the lock below covers just
  // that record.
  netmail.WriteControl(Records({BusyHeader(1, "Sysop", 16), request}));
  netmail.WriteText("00001.MES", Crlf({"\x18SOM0", "Hello", "\x18SOM1", "Please send"}));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The lock holder has to be another process, since POSIX record locks do not conflict within one
  // process. The child leaves through _exit so that it does not run the test program's own exit
  // handlers, and its end releases the lock.
  const pid_t host = ::fork();
  if (host == 0) {
    const int fd = ::open(netmail.ControlPath().c_str(), O_RDWR);
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = 128;
    region.l_len = 128;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &region) != 0) _exit(1);
    if (::write(ready[1], "x", 1) != 1) _exit(1);
    ::usleep(200000);
    // Nothing marked it while the BBS held its lock; the BBS's own change,
    // then the lock let go.
    char flags = 1;
    // Offset 128 + 119 is the Flags byte of the locked record. Exit status 2 means it was already
    // marked, or could not be read, while the lock was held.
    if (::pread(fd, &flags, 1, 128 + 119) != 1 || flags != 0) _exit(2);
    if (::pwrite(fd, "\x55", 1, 128 + 122) != 1) _exit(1);
    _exit(0);
  }
  char byte;
  // Blocks until the child has its lock; without this the scan could finish before there was
  // anything to wait for.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  Outcome out = ScanNetmail();
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "marked under the host's lock";
  EXPECT_EQ(out.runError, 0);
  // Both changes must be there: the marks, and byte 122 written by the child just before it let
  // go. A mark made from the header as scanned would put the old byte 122 back.
  std::string expected = Handled(request);
  expected[122] = '\x55';
  EXPECT_EQ(netmail.Control().substr(128), expected);
  ::close(ready[0]);
  ::close(ready[1]);
}

// The To field is matched by its first eight characters without regard to case, so "KARN GENERATE"
// passes while a leading blank or a hyphen fails. A request also needs Flags and Status without
// the values tried here; 0x80 covers the top bit of Status.
TEST_F(RequestScanTest, WhichHeadersAreRequests) {
  const struct {
    std::string to;
    uint8_t flags, status;
    bool request;
  } cases[] = {
      {"KARN GEN", 0, 0, true},      {"Karn Gen", 0, 0, true},         {"karn gen", 0, 0, true},
      {"KARN GENERATE", 0, 0, true}, {"KARN GEN, please", 0, 0, true}, {" KARN GEN", 0, 0, false},
      {"KARN-GEN", 0, 0, false},     {"KARN GE", 0, 0, false},         {"Sysop", 0, 0, false},
      {"KARN GEN", 16, 0, false},    {"KARN GEN", 17, 0, false},       {"KARN GEN", 1, 0, false},
      {"KARN GEN", 0, 1, false},     {"KARN GEN", 0, 0x80, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("To \"" + c.to + "\" Flags " + std::to_string(c.flags) + " Status " + std::to_string(c.status));
    config::Mode = config::kGen;
    const std::string header = BusyHeader(1, c.to, c.flags, c.status);
    netmail.WriteControl(header);
    netmail.WriteText("00001.MES", Crlf({"\x18SOM0", "Hello"}));
    Outcome out = ScanNetmail();
    EXPECT_EQ(out.runError, 0);
    EXPECT_EQ(out.console, kNetmailOpening + (c.request ? NetmailFound(1) : ""));
    EXPECT_EQ(config::Mode, c.request ? config::kGenAll : config::kGen);
    EXPECT_EQ(netmail.Control(), c.request ? Handled(header) : header);
  }
}

TEST_F(RequestScanTest, OriginLinesOfTheText) {
  // Eight characters of ".ORIGIN " and 92 more make 100. The echo stops at 75, that is the keyword
  // with its blank and 67 of the o's.
  const std::string hundred = ".ORIGIN " + std::string(92, 'o');
  const std::string last = "Karns will not be generated.";
  const struct {
    const char* what;
    std::string text;  // the whole 00001.MES; the request is message 1 unless said
    // Picks the marker looked for in the text: 1 reads from SOM0, 2 from SOM1. Reading stops at
    // the next marker, at Ctrl-Z or at the end of the file.
    int16_t number;
    std::string refusals;
  } cases[] = {
      {"small letters", Crlf({"\x18SOM0", ".origin 1:2/3"}), 1, ""},
      {"blank before", Crlf({"\x18SOM0", " .ORIGIN 1:2/3"}), 1, ""},
      {"within a line", Crlf({"\x18SOM0", "see .ORIGIN"}), 1, ""},
      {"100 characters echoed as 75", Crlf({"\x18SOM0", hundred}), 1, Refusal(hundred.substr(0, 75), last)},
      {"each such line", Crlf({"\x18SOM0", ".ORIGIN a", "text", ".ORIGINAL b"}), 1,
       Refusal(".ORIGIN a", last) + Refusal(".ORIGINAL b", last)},
      {"the next message's origin is not ours", Crlf({"\x18SOM0", "Please", "\x18SOM1", ".ORIGIN c"}), 1, ""},
      {"an earlier message's origin is not ours", Crlf({"\x18SOM0", ".ORIGIN d", "\x18SOM1", "Please"}), 2, ""},
      // The last message of its file is read to the end, its last line too.
      {"last message, line end", Crlf({"\x18SOM0", "x", "\x18SOM1", "Please", ".ORIGIN e"}), 2,
       Refusal(".ORIGIN e", last)},
      {"last message, no line end", Crlf({"\x18SOM0", "Please"}) + ".ORIGIN f", 1, Refusal(".ORIGIN f", last)},
      {"last message, Ctrl-Z", Crlf({"\x18SOM0", ".ORIGIN g"}) + "\x1A" + Crlf({".ORIGIN h"}), 1,
       Refusal(".ORIGIN g", last)},
      {"marker is the last line", Crlf({"\x18SOM0"}), 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    config::Mode = config::kGen;
    netmail.WriteControl(BusyHeader(c.number, "KARN GEN"));
    netmail.WriteText("00001.MES", c.text);
    Outcome out = ScanNetmail();
    EXPECT_EQ(out.runError, 0);
    EXPECT_EQ(out.console, kNetmailOpening + NetmailFound(c.number) + c.refusals);
    // One origin line is enough to refuse the request and leave Mode at kGen. The keyword counts
    // at the start of a line, in capitals, and needs no blank after it, as ".ORIGINAL b" shows.
    EXPECT_EQ(config::Mode, c.refusals.empty() ? config::kGenAll : config::kGen);
  }
}

TEST_F(RequestScanTest, RequestWithoutItsTextIsRefused) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"another message only", Crlf({"\x18SOM5", "Other", ".ORIGIN nowhere"})},
      {"empty file", ""},
      {"marker after Ctrl-Z", "\x1A" + Crlf({"\x18SOM1"})},
      {"marker with a blank after it", Crlf({"\x18SOM1 ", "Please"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    config::Mode = config::kGen;
    // Message 12 is looked for in the second file, (12 - 1) / 10 + 1 = 2, under the marker SOM1,
    // as (12 - 1) % 10 = 1. The marker must be the whole line, so "SOM1 " with a blank does not
    // match.
    netmail.WriteControl(BusyHeader(12, "KARN GEN"));
    netmail.WriteText("00002.MES", c.text);
    Outcome out = ScanNetmail();
    EXPECT_EQ(out.runError, 0);
    EXPECT_EQ(out.console, kNetmailOpening + NetmailFound(12) + "\x07Text of message 12 not found: request refused\n");
    EXPECT_EQ(config::Mode, config::kGen);
    // A refused request is marked too, otherwise each later run would meet it and refuse it again.
    EXPECT_EQ(netmail.Control(), Handled(BusyHeader(12, "KARN GEN")));
  }
}

// A run that ends before its Karns are made leaves the request unmarked, for
// the next run to answer.
// A text that no rerun can open must not end every later run: the request
// is marked (as a request is marked before its text is read) before the
// failure ends the run.  One that a rerun may open is left for it.
TEST_F(RequestScanTest, TextThatCannotBeOpenedMarksTheRequestOnlyWhenNoRerunCanMendIt) {
  const std::string request = BusyHeader(1, "KARN GEN");
  netmail.WriteControl(request);
  // The directory exists but holds no text file, so the open fails with error 2, file not found.
  std::filesystem::create_directories(root / "NETMAIL/ROZURU");
  Outcome out = ScanNetmail();
  EXPECT_EQ(out.runError, 2);
  EXPECT_EQ(out.console, kNetmailOpening + NetmailFound(1));
  EXPECT_EQ(netmail.Control(), Handled(request));

  for (const int error : {4, 30, 31}) {
    SCOPED_TRACE(error);
    bool reached = false;
    // The number of the operation that opens the text is not fixed here, so the sweep fails
    // operation 1, 2, 3 and so on until the failure is reported at that open. Failures at other
    // operations are passed over, and the limit of 100 ends the search if the open is never hit.
    for (int n = 1; n < 100 && !reached; ++n) {
      // Written anew each round, because an earlier round may have ended with the request already
      // marked.
      netmail.WriteControl(request);
      netmail.WriteText("00001.MES", Crlf({"\x18SOM0", "Please"}));
      msgbase::ClearRequests();  // a run ended: the next starts afresh
      dos::FailOperation(n, error);
      out = ScanNetmail();
      dos::FailOperation(0, 0);
      reached = out.where == "open C:\\NETMAIL\\ROZURU\\00001.MES";
      if (!reached) continue;
      EXPECT_EQ(out.runError, error);
      EXPECT_EQ(netmail.Control(), request);
    }
    EXPECT_TRUE(reached) << "the text was never opened";
  }
}

TEST_F(RequestScanTest, ControlFileWithoutWholeRecords) {
  // Empty: the first read fails.
  netmail.WriteControl("");
  Outcome empty = ScanNetmail();
  EXPECT_EQ(empty.runError, 100);
  EXPECT_EQ(empty.console, kNetmailOpening);

  // Odd-sized: the requests before the partial record are met first, and
  // stay unmarked as the run ends.
  const std::string request = BusyHeader(1, "KARN GEN"), tail(50, 'z');
  // 128 + 50 bytes: the first read gets a whole record and meets its request, the second gets 50
  // bytes of 128 and ends the run with error 100.
  netmail.WriteControl(request + tail);
  netmail.WriteText("00001.MES", Crlf({"\x18SOM0", "Please"}));
  Outcome odd = ScanNetmail();
  EXPECT_EQ(odd.runError, 100);
  EXPECT_EQ(odd.console, kNetmailOpening + NetmailFound(1));
  EXPECT_EQ(netmail.Control(), request + tail);
}

TEST_F(RequestScanTest, NoNetmailAreaScansNothing) {
  config::NetmailAreaPath = "";
  // This is a real request, so reading the file would show on the console and in Mode, and marking
  // it would change its bytes.
  testsupport::WriteFile(root / "MESSAGE.CTL", BusyHeader(1, "KARN GEN"));  // the drive's root is no area
  Outcome out = ScanNetmail();
  EXPECT_EQ(out.runError, 0);
  EXPECT_EQ(out.console, kNetmailOpening);
  EXPECT_EQ(config::Mode, config::kGen);
  EXPECT_EQ(testsupport::ReadFile(root / "MESSAGE.CTL"), BusyHeader(1, "KARN GEN"));
}

// Within one conference the last request decides, as in netmail: A ends refused and loses its tag,
// B ends standing and keeps it, C has no request and loses it.
TEST_F(RequestScanTest, ConferencesKeepTheirTagOnlyWithAStandingRequest) {
  Area a{root, "ECHO/A"}, b{root, "ECHO/B"}, c{root, "ECHO/C"};
  const std::string request1 = BusyHeader(1, "KARN GEN"), request2 = BusyHeader(2, "Karn Gen");
  const std::string standingThenRefused = Crlf({"\x18SOM0", "Please", "\x18SOM1", ".ORIGIN far"});
  const std::string refusedThenStanding = Crlf({"\x18SOM0", ".ORIGIN far", "\x18SOM1", "Please"});
  a.WriteControl(Records({request1, request2}));
  a.WriteText("00001.MES", standingThenRefused);
  b.WriteControl(Records({request1, request2}));
  b.WriteText("00001.MES", refusedThenStanding);
  c.WriteControl(HeaderBytes(1));
  AddConference("E01/004", "Sysop chat ", "C:\\ECHO\\A");
  AddConference("E01/005", "Net news", "C:\\ECHO\\B");
  AddConference("E01/006", "Quiet", "C:\\ECHO\\C");

  Outcome out = ScanEchomail();
  EXPECT_EQ(out.runError, 0);
  const std::string last = "Karn will not be generated.";
  // B's second line still shows E01/005 after its first request was refused. The tag must
  // therefore stay in place until the area has been read through, and not be cleared at the
  // refusal.
  EXPECT_EQ(out.console, kEchomailOpening + "E01/004 Sysop chat \nE01/004 Sysop chat \n" +
                             Refusal(".ORIGIN far", last) + "E01/005 Net news\n" + Refusal(".ORIGIN far", last) +
                             "E01/005 Net news\n");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"", "E01/005", ""}));
  EXPECT_EQ(config::ConferenceCount(), 3);
  // A standing conference request is expressed by the tag that remains, not by Mode; kGenAll comes
  // from netmail.
  EXPECT_EQ(config::Mode, config::kGen);
  EXPECT_EQ(a.Control(), Records({Handled(request1), Handled(request2)}));
  EXPECT_EQ(b.Control(), Records({Handled(request1), Handled(request2)}));
  EXPECT_EQ(c.Control(), HeaderBytes(1));
}

TEST_F(RequestScanTest, TwoConferencesSharingAnArea) {
  Area shared{root, "ECHO/SHARED"};
  // One request serves the first conference alone. Its mark is written after the scan, so the
  // header on disk still looks unhandled when the second conference reads the same area, and the
  // scan has to know that it has met it already.
  shared.WriteControl(BusyHeader(1, "KARN GEN"));
  shared.WriteText("00001.MES", Crlf({"\x18SOM0", "Please"}));
  AddConference("E01/004", "First", "C:\\ECHO\\SHARED");
  AddConference("E01/005", "Second", "C:\\ECHO\\SHARED");
  Outcome out = ScanEchomail();
  EXPECT_EQ(out.console, kEchomailOpening + "E01/004 First\n");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"E01/004", ""}));
}

TEST_F(RequestScanTest, ConferenceWithoutAreaIsPassedOver) {
  testsupport::WriteFile(root / "MESSAGE.CTL", BusyHeader(1, "KARN GEN"));  // the drive's root is no area
  Area a{root, "ECHO/A"};
  a.WriteControl(BusyHeader(1, "KARN GEN"));
  a.WriteText("00001.MES", Crlf({"\x18SOM0", "Please"}));
  AddConference("E01/004", "No area", "");
  AddConference("E01/005", "Has one", "C:\\ECHO\\A");
  Outcome out = ScanEchomail();
  EXPECT_EQ(out.runError, 0);
  EXPECT_EQ(out.console, kEchomailOpening + "E01/005 Has one\n");
  // A conference without an area can have no request, so it loses its tag like one whose area
  // holds none.
  EXPECT_EQ(Tags(), (std::vector<std::string>{"", "E01/005"}));
  EXPECT_EQ(testsupport::ReadFile(root / "MESSAGE.CTL"), BusyHeader(1, "KARN GEN"));
}

TEST_F(RequestScanTest, NoSponsoredConference) {
  netmail.WriteControl(BusyHeader(1, "KARN GEN"));
  netmail.WriteText("00001.MES", Crlf({"\x18SOM0", "Please"}));
  ASSERT_EQ(config::ConferenceCount(), 0);
  Outcome echo = ScanEchomail();
  EXPECT_EQ(echo.runError, 0);
  EXPECT_EQ(echo.console, kEchomailOpening);
  // The netmail scan runs as usual and may still ask for every Karn.
  Outcome net = ScanNetmail();
  EXPECT_EQ(net.console, kNetmailOpening + NetmailFound(1));
  EXPECT_EQ(config::Mode, config::kGenAll);
}

}  // namespace

namespace {

// Whichever operation of a scan and its marks fails, no file of it stays
// open: the files close themselves as the failure passes them.
TEST_F(RequestScanTest, AFailureAnywhereLeavesNoFileOpen) {
  // The first function restores the starting state before each round, including the list of
  // requests met, which a failed run may leave filled. The second is the run in which one
  // operation is made to fail.
  const int failures = testsupport::FailEachOperationLeavingNoFileOpen(
      [&] {
        msgbase::ClearRequests();
        config::Mode = config::kGen;
        netmail.WriteControl(Records({BusyHeader(1, "KARN GEN"), BusyHeader(2, "KARN GEN")}));
        netmail.WriteText("00001.MES", Crlf({"\x18SOM0", "Please send", "\x18SOM1", "Please send too"}));
      },
      [&] { return ScanNetmail(); });
  // Guards against a sweep that ends early: with too few failures the check for open files would
  // pass without having tested much.
  EXPECT_GT(failures, 5);
}

}  // namespace
