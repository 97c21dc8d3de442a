// What the systems of the sample network write, line by line, worked out
// from their host files in examples/:
//
//   Riverton BBS  012/001  sponsors E05/012 Sysop Chat and E11/100 Net News
//   Lakeside Hub  012/003  takes both from Riverton
//   Hill Top BBS  013/010  takes both from Lakeside
//   Seaview BBS   012/007  takes Sysop Chat from Lakeside (which does not list
//                          it in its KARN.CTL, so it gets no Karn of it) and
//                          Net News straight from Riverton
//   Harbour Light 104/020  takes Sysop Chat from Riverton; runs no KARN
//
// The node list (the same at every system) gives, in columns 22-23, 39, 25-38
// and 9-20: 012/001 AB "+" Riverton; 012/003 CD "*" Lakeside; 012/007 GH
// blank Seaview, note "*Night only*"; 013/010 EF C Hill_Top; 104/020 IJ C
// Harbour_Light.  "*" and "+" are shown as C, "_" as a blank, and a city keeps
// the blanks that fill its 14 columns.
#pragma once

#include <string>
#include <vector>

#include "examples/network_fixture.h"
#include "support/reportlines.h"

namespace network {

using Lines = std::vector<std::string>;

inline Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::string Pad(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// ---- the clocks of the month ----------------------------------------------------

inline const Day kFirst{1992, 3, 1, 1886, 1, " 3/ 1/1992", " 3-01-92"};  // a Sunday
inline const Day kWednesday{1992, 3, 4, 1889, 4, " 3/ 4/1992", " 3-04-92"};
inline const Day kThursday{1992, 3, 5, 1890, 5, " 3/ 5/1992", " 3-05-92"};
inline const Day kFriday{1992, 3, 6, 1891, 6, " 3/ 6/1992", " 3-06-92"};

// The mail events of the four systems (schedule.bbs); one digit for a minute
// below 10 on the console.
inline const Event kRivertonEvent{"02:05:00", " 2:5", "02:05"};
inline const Event kLakesideEvent{"03:10:00", " 3:10", "03:10"};
inline const Event kHillTopEvent{"04:30:00", " 4:30", "04:30"};
inline const Event kSeaviewEvent{"04:45:00", " 4:45", "04:45"};

// ---- Karns ----------------------------------------------------------------------

inline std::string KarnName(const Day& day, const std::string& minorAndMajor) {
  return "K" + std::to_string(day.echoDay) + minorAndMajor;
}
inline std::string SysopChatKarn(const Day& day) { return KarnName(day, "012.E05"); }
inline std::string NetNewsKarn(const Day& day) { return KarnName(day, "100.E11"); }

using testsupport::kBranch;
using testsupport::kConnector;
inline const std::string kArrow = "  \x18 ";

// Riverton's distribution line ",Sysop_Chat (nets 012 and 013)" leaves the
// blank before "(" in the title.
inline const std::string kSysopChatLine = "E05/012 Sysop Chat ";
inline const std::string kNetNewsLine = "E11/100 Net News";

// NodeLines: address, code, flag, mark (K when in the feeder's KARN.CTL),
// city, and the note only when it holds "*".
inline const std::string kLakesideFromRiverton = kBranch + "012/003 CD C K " + Pad("Lakeside", 14);
inline const std::string kHarbourFromRiverton = kBranch + "104/020 IJ C   " + Pad("Harbour Light", 14);
inline const std::string kSeaviewFromRiverton = kBranch + "012/007 GH   K " + Pad("Seaview", 14) + " *Night only*";
inline const std::string kHillTopFromLakeside = kBranch + "013/010 EF C K " + Pad("Hill Top", 14);
inline const std::string kSeaviewFromLakeside = kBranch + "012/007 GH     " + Pad("Seaview", 14) + " *Night only*";

// GEN at 2.05: the hour in two places, the minute in one.
inline std::string RivertonLine(const Day& day) {
  return "012/001 AB C Riverton (Sponsor) E" + std::to_string(day.echoDay) + "  2:5";
}
// A relay's own line: address, code, flag, city (schedule.bbs), its day and
// the sponsor that its routing file names.
inline std::string RelayLine(const std::string& system, const Day& day) {
  return system + " E" + std::to_string(day.echoDay) + kArrow + "012/001 Riverton";
}
inline std::string LakesideLine(const Day& day) { return RelayLine("012/003 CD C Lakeside", day); }
inline std::string HillTopLine(const Day& day) { return RelayLine("013/010 EF C Hill Top", day); }
inline std::string SeaviewLine(const Day& day) { return RelayLine("012/007 GH   Seaview", day); }

inline Lines Head(const std::string& tagLine, const Day& day) {
  return {testsupport::kReportHeader, "", tagLine, "", RivertonLine(day), kConnector};
}

// Riverton's GCONSOL.CTL: Lakeside and Harbour Light take Sysop Chat,
// Lakeside and Seaview take Net News.
inline Lines RivertonSysopChat(const Day& day) {
  return Head(kSysopChatLine, day) + Lines{kLakesideFromRiverton, kHarbourFromRiverton, ""};
}
inline Lines RivertonNetNews(const Day& day) {
  return Head(kNetNewsLine, day) + Lines{kLakesideFromRiverton, kSeaviewFromRiverton, ""};
}

// Each relay drops the line that lists itself and the empty lines, and adds
// its own section; Lakeside passes Sysop Chat to Hill Top and Seaview, Net
// News to Hill Top; the leaves pass on nothing.
inline Lines LakesideSysopChat(const Day& day) {
  return Head(kSysopChatLine, day) +
         Lines{kHarbourFromRiverton, kConnector, LakesideLine(day), kConnector, kHillTopFromLakeside,
               kSeaviewFromLakeside, ""};
}
inline Lines LakesideNetNews(const Day& day) {
  return Head(kNetNewsLine, day) +
         Lines{kSeaviewFromRiverton, kConnector, LakesideLine(day), kConnector, kHillTopFromLakeside, ""};
}
inline Lines HillTopSysopChat(const Day& day) {
  return Head(kSysopChatLine, day) + Lines{kHarbourFromRiverton, kConnector, LakesideLine(day), kConnector,
                                           kSeaviewFromLakeside, kConnector, HillTopLine(day),  ""};
}
// Lakeside's node connector stays, though its one node line (Hill Top's own)
// is gone.
inline Lines HillTopNetNews(const Day& day) {
  return Head(kNetNewsLine, day) +
         Lines{kSeaviewFromRiverton, kConnector, LakesideLine(day), kConnector, kConnector, HillTopLine(day), ""};
}
inline Lines SeaviewNetNews(const Day& day) {
  return Head(kNetNewsLine, day) + Lines{kLakesideFromRiverton, kConnector, SeaviewLine(day), ""};
}

// Seaview runs DIST with XOFF: its messages show the box characters and the
// arrow as plain ones (the Karn files keep them).
inline Lines WithoutBoxChars(Lines lines) {
  for (std::string& line : lines)
    for (char& c : line) {
      if (c == '\xBA' || c == '\xC7') c = '|';
      if (c == '\xC4') c = '-';
      if (c == '\x18') c = '^';
    }
  return lines;
}

// ---- consoles -----------------------------------------------------------------

inline Lines Opening(const Day& day, const Event& event, const std::string& mode, bool firstRun) {
  Lines lines = {"",
                 "KARN  2.1  ",
                 "",
                 "   Date = " + day.console,
                 "   Time = " + event.console,
                 "EchoDay = " + std::to_string(day.echoDay),
                 "   Mode = " + mode,
                 "",
                 "Configuration PATH   = C:\\BBS",
                 "Routing Inst file    = C:\\BBS\\ROUTING.BBS",
                 "Distribution file    = C:\\BBS\\ROUTING.BBS",
                 "Netmail message area = C:\\MAIL\\NETMAIL"};
  // The sample trees come with \KARNOUT (it holds KARN.CTL) but without the
  // other two working directories.
  if (firstRun) lines = lines + Lines{"Creating directory : \\KARNIN", "Creating directory : \\KARNWORK"};
  return lines;
}

inline const Lines kClosing = {"", "Elapsed time = 0 seconds", ""};

// The line of names that an erasing step writes.
inline std::string Erased(const Lines& names) {
  std::string line;
  for (const std::string& name : names) line += " " + name + "   ";
  return line;
}

inline const Lines kRivertonConferences = {"", "Sponsored conferences ...", "E05/012  Sysop Chat ",
                                           "E11/100  Net News"};

inline Lines Creating(const std::string& name, const std::string& addresses) {
  return {"Creating Karn : " + name, " Downstream nodes: " + addresses};
}
inline Lines CreatingSysopChat(const Day& day) { return Creating(SysopChatKarn(day), " 012/003  104/020 "); }
inline Lines CreatingNetNews(const Day& day) { return Creating(NetNewsKarn(day), " 012/003  012/007 "); }

inline Lines GenConsole(const Day& day, bool firstRun, const Lines& scans, const Lines& creations) {
  return Opening(day, kRivertonEvent, "GEN", firstRun) + kRivertonConferences + scans + creations + Lines{""} +
         kClosing;
}

inline Lines DistConsole(const Day& day, const Event& event, bool firstRun, const Lines& oldKarns, const Lines& areas,
                         const Lines& distributed) {
  return Opening(day, event, "DIST", firstRun) +
         Lines{"",
               "Erasing Karns from mailin ...",
               "",
               "Erasing Karns from mailout ...",
               "",
               "Erasing old Karns ...",
               Erased(oldKarns),
               "Echomail message areas ..."} +
         areas + Lines{"", "Unpacking Karns ...", kArchiver, "", "Distributing Karns ..."} + distributed +
         Lines{"", "Erasing Karns in \\KARNIN", ""} + kClosing;
}

// The listings of the echomail areas: tag, sponsor, title (20 characters),
// area.
inline const Lines kLakesideAreas = {"E05/012 012/001 Riverton " + Pad("Sysop Chat ", 20) + " C:\\ECHO\\E05012",
                                     "E11/100 012/001 Riverton " + Pad("Net News ", 20) + " C:\\ECHO\\E11100"};
inline const Lines kHillTopAreas = {"E05/012 012/001 Riverton " + Pad("Sysop Chat", 20) + " C:\\ECHO\\E05012",
                                    "E11/100 012/001 Riverton " + Pad("Net News", 20) + " C:\\ECHO\\E11100",
                                    "E20/001 sponsor " + Pad("Hill Top Local ", 20) + " C:\\ECHO\\E20001"};
// Seaview's Net News has no directory of its own: it lives in the netmail
// area.
inline const Lines kSeaviewAreas = {"E05/012 012/001 Riverton " + Pad("Sysop Chat", 20) + " C:\\ECHO\\E05012",
                                    "E11/100 012/001 Riverton " + Pad("Net News ", 20) + " C:\\MAIL\\NETMAIL"};

inline Lines BagConsole(const Day& day, const Event& event, const Lines& work) {
  return Opening(day, event, "BAG", false) + Lines{""} + work + kClosing;
}
inline const Lines kNoKarnsWaiting = {"No Karns waiting"};

inline std::string Copy(const std::string& name) { return "Copy \\KARNOUT\\" + name + " to \\KARNWORK"; }

// The archiver runs, as the command interpreter gets them, and the exit code
// they end with: 0, or "*" for any code of an archiver that ends by itself
// (pkunzip finding no bag to open may say so in its exit code).
inline std::string Pkzip(const std::string& bag) { return "/c pkzip -m \\MAILOUT\\" + bag + " \\KARNWORK\\*.*|0"; }
inline std::string Pkunzip(const std::string& nodeDotNet, bool bagWaiting) {
  return "/c pkunzip -o \\mailin\\g0???" + nodeDotNet + " k*.e* \\karnin|" + (bagWaiting ? "0" : "*");
}

// The lines of the two KARN.CTL files that name nodes.
inline const std::string kRivertonToLakeside = "012/003 Lakeside Hub, our hub for nets 012 and 013";
inline const std::string kRivertonToSeaview = "012/007 Seaview BBS";
inline const std::string kLakesideToHillTop = "013/010 Hill Top BBS";

}  // namespace network
