// One damaged input, two nights: the first night ends as the damage makes it
// end, and the second gets past it.  Only where the damage lies in what the
// second night must read again (a missing routing file, a bag that cannot be
// packed) does the second night end the same way, and the row says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "karncmd/bags.h"
#include "reliability/night.h"
#include "support/hosttree.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ConsolBytes;
using testsupport::Crlf;
using testsupport::FileExists;
using testsupport::HeaderBytes;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kFirst = "1992-03-01 09:05:00";  // every sponsored conference due
const std::string kOrdinary = "1992-03-07 09:05:00";
const std::string kFirstKarn = "KARNOUT/K1886012.E05";   // E05/012 on the 1st, its area damaged
const std::string kSecondKarn = "KARNOUT/K1886100.E11";  // E11/100 after it in ROUTING.BBS

// The sponsor 012/001 with two sponsored conferences, E05/012 (whose area
// the rows damage) before E11/100, both fed to 012/003.
void Sponsor(const std::string& root) {
  testsupport::BuildSponsorTree(root);
  WriteFile(root + "/BBS/ROUTING.BBS",
            Crlf({"ROUTING INSTRUCTIONS", "001 E05/012 $", "002 E11/100 $", "END", "MESSAGE DISTRIBUTION",
                  "E05/012 C:\\ECHO\\E05012 ,Sysop_Chat", "E11/100 C:\\ECHO\\E11100 ,Net_News", "END"}));
  WriteFile(root + "/MAILOUT/GCONSOL.CTL", ConsolBytes({{12, 3, 5, 12, 1800}, {12, 3, 11, 100, 1800}}));
  WriteFile(root + "/ECHO/E11100/MESSAGE.CTL", HeaderBytes(1));
  WriteFile(root + "/ECHO/E11100/ROZURU/00001.MES", Crlf({"\x18SOM0", "First"}));
}

void AppendFile(const std::string& path, const std::string& bytes) {
  WriteFile(path, (FileExists(path) ? ReadFile(path) : "") + bytes);
}

// A netmail request (message 2 of C:\NETMAIL) whose text is in 00001.MES.
void NetmailRequest(const std::string& root, int16_t number = 2) {
  Sponsor(root);
  AppendFile(root + "/NETMAIL/MESSAGE.CTL", HeaderBytes(number, "KARN GEN", 0, 0, 0, "Lee Ames", "Karns"));
  AppendFile(root + "/NETMAIL/ROZURU/00001.MES", Crlf({"\x18SOM1", "All Karns, please."}));
}

// A request in E05/012's own area (message 10, its text in 00001.MES).
void EchomailRequest(const std::string& root) {
  Sponsor(root);
  AppendFile(root + "/ECHO/E05012/MESSAGE.CTL", HeaderBytes(10, "KARN GEN", 0, 0, 0, "Lee Ames", "Routing"));
  AppendFile(root + "/ECHO/E05012/ROZURU/00001.MES", Crlf({"\x18SOM9", "Where does it come from?"}));
}

void Replace(const std::string& path, const std::function<void(const std::string&)>& make) {
  fs::remove_all(path);
  make(path);
}
void ADirectory(const std::string& path) { fs::create_directories(path); }
void ADanglingLink(const std::string& path) { fs::create_symlink("nowhere.mes", path); }
void ReadOnly(const std::string& path) { ::chmod(path.c_str(), 0444); }

struct Row {
  std::string name;
  std::string mode, moment;
  std::function<void(const std::string& root)> build;  // the drive with its one damage
  std::string firstLine;                               // the end of a line of the first night
  int firstCode;
  int secondCode;       // 0, or the first night's code where ...
  std::string rereads;  // ... the second night reads the damage again: what it is
  // The drive after the second night; empty: only the codes are checked.
  std::function<void(const std::string& root)> after;
  std::string notInSecond = {};  // a text the second night must not print
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The second night of GEN passed the damaged conference over and made the
// Karn of the one after it; the damaged one's Karn stands, posted nowhere.
void BothKarnsStand(const std::string& root) {
  EXPECT_TRUE(FileExists(root + "/" + kFirstKarn));
  EXPECT_TRUE(FileExists(root + "/" + kSecondKarn));
  EXPECT_EQ(ReadFile(root + "/ECHO/E11100/MESSAGE.CTL").size(), 2u * 128);
}

// A request is handled: Flags 17 and Attribute 1 in record `record`.
std::function<void(const std::string&)> Marked(const std::string& area, int record) {
  return [area, record](const std::string& root) {
    const std::string headers = ReadFile(root + "/" + area + "/MESSAGE.CTL");
    ASSERT_GE(headers.size(), static_cast<std::size_t>(record + 1) * 128);
    EXPECT_EQ(headers[static_cast<std::size_t>(record) * 128 + 119], 17);
    EXPECT_EQ(headers[static_cast<std::size_t>(record) * 128 + 118], 1);
  };
}

// BAG at the sponsor with today's Karn of E05/012 waiting for Lakeside and
// for the node of `firstLine`, which KARN.CTL lists first.
void Bagging(const std::string& root, const std::string& firstLine) {
  Sponsor(root);
  WriteFile(root + "/KARNOUT/KARN.CTL", Crlf({firstLine, "012/003 Lakeside hub"}));
  WriteFile(root + "/MAILOUT/GCONSOL.CTL", ConsolBytes({{13, 10, 5, 12, 1800}, {12, 3, 5, 12, 1800}}));
  WriteFile(root + "/KARNOUT/K1892012.E05", Crlf({"Karn K1892012.E05"}));
}

// Lakeside's bag holds the Karn, and no bag was made of a broken address.
void OnlyLakesideBagged(const std::string& root) {
  const night::Bag bag = night::ReadBag(ReadFile(root + "/MAILOUT/G0001003.012"));
  EXPECT_TRUE(bag.readable) << bag.error;
  EXPECT_EQ(bag.members.size(), 1u);
  EXPECT_TRUE(bag.members.count("K1892012.E05"));
  for (const std::string& name : testsupport::ListDirectory(root + "/MAILOUT"))
    EXPECT_TRUE(name == "GCONSOL.CTL" || name == "G0001003.012" || name == "G0001010.013") << name;
  EXPECT_FALSE(FileExists(root + "/KARNOUT/K1892012.E05"));
}

const std::string kReceivedKarn = Crlf({"Echomail routing report generated by KARN  2.1", "", "E05/012 Sysop Chat", "",
                                        "012/001 AB C Riverton (Sponsor) E1891  9:5", "   \xBA",
                                        "   \xC7\xC4\xC4\xC4 012/003 CD C K Lakeside      ", ""});

// Lakeside, 012/003, relaying E05/012 from Riverton: \MAILIN holds a good
// bag with the Karn of day 1891 and, beside it, `damaged`.
void Receiving(const std::string& root, const std::string& damaged) {
  WriteFile(root + "/BBS/ROUTING.BBS", Crlf({"ROUTING INSTRUCTIONS", "001 E05/012 > 012/001 Riverton", "END",
                                             "MESSAGE DISTRIBUTION", "E05/012 C:\\ECHO\\E05012 ,Sysop_Chat", "END"}));
  WriteFile(root + "/BBS/VEVIVO.BBS", Crlf({"0 ~C:\\NETMAIL Netmail"}));
  WriteFile(root + "/BBS/schedule.bbs", Crlf({"NET=012", "NODE=003", "CITY=Lakeside"}));
  WriteFile(root + "/BBS/NODELIST.BBS", Crlf({testsupport::NodelistLine("012/003", "Hub", "CD", "Lakeside", "*")}));
  WriteFile(root + "/MAILOUT/GCONSOL.CTL", ConsolBytes({{13, 10, 5, 12, 1800}}));
  WriteFile(root + "/KARNOUT/KARN.CTL", Crlf({"013/010 Hill Top"}));
  WriteFile(root + "/ECHO/E05012/MESSAGE.CTL", HeaderBytes(9));
  WriteFile(root + "/ECHO/E05012/ROZURU/00001.MES", Crlf({"\x18SOM8", "An earlier message"}));
  WriteFile(root + "/NETMAIL/MESSAGE.CTL", HeaderBytes(1));
  WriteFile(root + "/NETMAIL/ROZURU/00001.MES", Crlf({"\x18SOM0", "Hello"}));
  WriteFile(root + "/MAILIN/G0001003.012", bagtest::StoredZip({{"K1891012.E05", kReceivedKarn}}));
  WriteFile(root + "/MAILIN/G0002003.012", damaged);
}

// The good bag's Karn was distributed: queued for Hill Top and posted.
void GoodBagDistributed(const std::string& root) {
  EXPECT_TRUE(FileExists(root + "/KARNOUT/K1891012.E05"));
  EXPECT_GE(ReadFile(root + "/ECHO/E05012/MESSAGE.CTL").size(), 2u * 128);
  EXPECT_TRUE(testsupport::ListDirectory(root + "/KARNIN").empty());
}

const std::string kRefusedLine = "\apkunzip refused \\mailin\\G0002003.012 or members of it: passed over";

const std::string kE05Ctl = "C:\\ECHO\\E05012\\MESSAGE.CTL";
const std::string kE05Text = "C:\\ECHO\\E05012\\ROZURU\\00001.MES";
const std::string kNetText = "C:\\NETMAIL\\ROZURU\\00001.MES";

std::vector<Row> Rows() {
  const auto gen1 = [](std::function<void(const std::string&)> damage) {
    return [damage](const std::string& root) {
      Sponsor(root);
      damage(root);
    };
  };
  std::vector<Row> rows = {
      // ---- a request whose text cannot be opened: marked, then the run ends
      {"NetmailRequestTextMissing", "GEN", kOrdinary,
       [](const std::string& r) {
         NetmailRequest(r);
         fs::remove(r + "/NETMAIL/ROZURU/00001.MES");
       },
       "Runtime error 002 at open " + kNetText + ".", 2, 0, "", Marked("NETMAIL", 1)},
      {"NetmailRequestTextADirectory", "GEN", kOrdinary,
       [](const std::string& r) {
         NetmailRequest(r);
         Replace(r + "/NETMAIL/ROZURU/00001.MES", ADirectory);
       },
       "Runtime error 005 at open " + kNetText + ".", 5, 0, "", Marked("NETMAIL", 1)},
      {"NetmailRequestTextADanglingLink", "GEN", kOrdinary,
       [](const std::string& r) {
         NetmailRequest(r);
         Replace(r + "/NETMAIL/ROZURU/00001.MES", ADanglingLink);
       },
       "Runtime error 002 at open " + kNetText + ".", 2, 0, "", Marked("NETMAIL", 1)},
      {"NetmailRozuruMissing", "GEN", kOrdinary,
       [](const std::string& r) {
         NetmailRequest(r);
         fs::remove_all(r + "/NETMAIL/ROZURU");
       },
       "Runtime error 003 at open " + kNetText + ".", 3, 0, "", Marked("NETMAIL", 1)},
      {"NetmailRequestNumberNamesNoFile", "GEN", kOrdinary, [](const std::string& r) { NetmailRequest(r, -20); },
       "Runtime error 002 at open C:\\NETMAIL\\ROZURU\\000-1.MES.", 2, 0, "", Marked("NETMAIL", 1)},
      {"EchomailRequestTextMissing", "GEN", kOrdinary,
       [](const std::string& r) {
         EchomailRequest(r);
         fs::remove(r + "/ECHO/E05012/ROZURU/00001.MES");
       },
       "Runtime error 002 at open " + kE05Text + ".", 2, 0, "", Marked("ECHO/E05012", 1)},

      // ---- a post that fails for good: the Karn published, the next
      // conference reached by the second night
      {"MessageCtlMissing", "GEN", kFirst,
       gen1([](const std::string& r) { fs::remove(r + "/ECHO/E05012/MESSAGE.CTL"); }),
       "Runtime error 002 at open " + kE05Ctl + ".", 2, 0, "", BothKarnsStand},
      {"MessageCtlEmpty", "GEN", kFirst,
       gen1([](const std::string& r) { WriteFile(r + "/ECHO/E05012/MESSAGE.CTL", ""); }),
       "Runtime error 100 at read " + kE05Ctl + ".", 100, 0, "", BothKarnsStand},
      {"MessageCtlReadOnly", "GEN", kFirst,
       gen1([](const std::string& r) { ReadOnly(r + "/ECHO/E05012/MESSAGE.CTL"); }),
       "Runtime error 005 at open " + kE05Ctl + ".", 5, 0, "", BothKarnsStand},
      {"MessageCtlADirectory", "GEN", kFirst,
       gen1([](const std::string& r) { Replace(r + "/ECHO/E05012/MESSAGE.CTL", ADirectory); }),
       "Runtime error 005 at open " + kE05Ctl + ".", 5, 0, "", BothKarnsStand},
      {"MessageCtlADanglingLink", "GEN", kFirst,
       gen1([](const std::string& r) { Replace(r + "/ECHO/E05012/MESSAGE.CTL", ADanglingLink); }),
       "Runtime error 002 at open " + kE05Ctl + ".", 2, 0, "", BothKarnsStand},
      {"AreaMissing", "GEN", kFirst, gen1([](const std::string& r) { fs::remove_all(r + "/ECHO/E05012"); }),
       "Runtime error 003 at open " + kE05Ctl + ".", 3, 0, "", BothKarnsStand},
      {"AreaRozuruMissing", "GEN", kFirst,
       gen1([](const std::string& r) { fs::remove_all(r + "/ECHO/E05012/ROZURU"); }),
       "Runtime error 003 at open " + kE05Text + ".", 3, 0, "", BothKarnsStand},
      {"AreaTextADirectory", "GEN", kFirst,
       gen1([](const std::string& r) { Replace(r + "/ECHO/E05012/ROZURU/00001.MES", ADirectory); }),
       "Runtime error 005 at open " + kE05Text + ".", 5, 0, "", BothKarnsStand},
      {"AreaTextReadOnly", "GEN", kFirst,
       gen1([](const std::string& r) { ReadOnly(r + "/ECHO/E05012/ROZURU/00001.MES"); }),
       "Runtime error 005 at open " + kE05Text + ".", 5, 0, "", BothKarnsStand},
      {"AreaFull", "GEN", kFirst,
       gen1([](const std::string& r) { WriteFile(r + "/ECHO/E05012/MESSAGE.CTL", HeaderBytes(32767)); }),
       "\aMessage area C:\\ECHO\\E05012 is full: no message number after 32767", 9, 0, "", BothKarnsStand},
      {"AreaPathCutAt30", "GEN", kFirst, gen1([](const std::string& r) {
         // A path of 34 characters, of which the table keeps 30.
         const std::string area = "ECHO/CONFERENCES/SYSOPCHAT1992X";
         WriteFile(r + "/BBS/ROUTING.BBS",
                   Crlf({"ROUTING INSTRUCTIONS", "001 E05/012 $", "002 E11/100 $", "END", "MESSAGE DISTRIBUTION",
                         "E05/012 C:\\ECHO\\CONFERENCES\\SYSOPCHAT1992X ,Sysop_Chat",
                         "E11/100 C:\\ECHO\\E11100 ,Net_News", "END"}));
         WriteFile(r + "/" + area + "/MESSAGE.CTL", HeaderBytes(1));
       }),
       "Runtime error 003 at open C:\\ECHO\\CONFERENCES\\SYSOPCHAT1\\MESSAGE.CTL.", 3, 0, "", BothKarnsStand},
      {"PostFailsAfterANetmailRequest", "GEN", kOrdinary,
       [](const std::string& r) {
         NetmailRequest(r);
         fs::remove(r + "/ECHO/E05012/MESSAGE.CTL");
       },
       "Runtime error 002 at open " + kE05Ctl + ".", 2, 0, "",
       [](const std::string& r) {
         // The request stayed unmarked, so the second night answered it:
         // E05/012 passed over, E11/100 made.
         EXPECT_TRUE(FileExists(r + "/KARNOUT/K1892012.E05"));
         EXPECT_TRUE(FileExists(r + "/KARNOUT/K1892100.E11"));
         Marked("NETMAIL", 1)(r);
       }},
      {"PostFailsForAnEchomailRequest", "GEN", kOrdinary,
       [](const std::string& r) {
         EchomailRequest(r);
         ADirectory(r + "/ECHO/E05012/ROZURU/00002.MES");  // message 11's text
       },
       "Runtime error 005 at open C:\\ECHO\\E05012\\ROZURU\\00002.MES.", 5, 0, "",
       [](const std::string& r) {
         EXPECT_TRUE(FileExists(r + "/KARNOUT/K1892012.E05"));
         Marked("ECHO/E05012", 1)(r);
       }},

      // ---- a KARN.CTL line that names no node: passed over, before any copy
      {"KarnCtlBlankInTheNode", "BAG", kOrdinary, [](const std::string& r) { Bagging(r, "013/ 10 Hill Top"); },
       "\aKARN.CTL line 1: '013/ 10' is no NNN/NNN address: passed over", 0, 0, "", OnlyLakesideBagged},
      {"KarnCtlBlankInTheNet", "BAG", kOrdinary, [](const std::string& r) { Bagging(r, " 13/010 Hill Top"); },
       "\aKARN.CTL line 1: ' 13/010' is no NNN/NNN address: passed over", 0, 0, "", OnlyLakesideBagged},

      // ---- a node whose bag cannot be packed: its copies kept for it alone
      {"OneNodesBagDamaged", "BAG", kOrdinary,
       [](const std::string& r) {
         Bagging(r, "013/010 Hill Top");
         WriteFile(r + "/MAILOUT/G0001010.013", "no ZIP archive at all");
       },
       "\apkzip did not move the Karns of 013/010 into \\MAILOUT\\G0001010.013: kept in \\KARNWORK\\013010 for "
       "its next BAG",
       8, 8, "the node's damaged bag, which its kept copies go into",
       [](const std::string& r) {
         OnlyLakesideBagged(r);
         EXPECT_EQ(testsupport::ListDirectory(r + "/KARNWORK/013010"), std::vector<std::string>{"K1892012.E05"});
       },
       "Lakeside hub\nCopy"},

      // ---- an inbound bag that pkunzip refuses: named, passed over, no
      // failed night (the bags stay in \MAILIN, so the second night meets it
      // again and passes it over again)
      {"BagNotAZip", "DIST", kOrdinary, [](const std::string& r) { Receiving(r, "no ZIP archive at all"); },
       kRefusedLine, 0, 0, "", GoodBagDistributed},
      {"BagCut", "DIST", kOrdinary,
       [](const std::string& r) {
         const std::string whole = bagtest::StoredZip({{"K1891100.E11", kReceivedKarn}});
         Receiving(r, whole.substr(0, whole.size() / 2));
       },
       kRefusedLine, 0, 0, "", GoodBagDistributed},
      {"BagMemberWithABadCrc", "DIST", kOrdinary,
       [](const std::string& r) {
         Receiving(r, bagtest::StoredZip({{"K1891100.E11", kReceivedKarn, 0, 0x20, 0x12345678u}}));
       },
       kRefusedLine, 0, 0, "", GoodBagDistributed},
      {"BagMemberOver1MiB", "DIST", kOrdinary,
       [](const std::string& r) {
         Receiving(r, bagtest::StoredZip({{"K1891100.E11", std::string(1536 * 1024, 'x')}}));
       },
       kRefusedLine, 0, 0, "", GoodBagDistributed},
      {"BagMemberNameLongerThan83", "DIST", kOrdinary,
       [](const std::string& r) {
         Receiving(r, bagtest::StoredZip({{"K18911000.E11", kReceivedKarn}}));
       },
       kRefusedLine, 0, 0, "", GoodBagDistributed},
      {"BagDirectoryMember", "DIST", kOrdinary,
       [](const std::string& r) {
         Receiving(r, bagtest::StoredZip({{"K1891100.E11/", "", 0, 0x10}}));
       },
       kRefusedLine, 0, 0, "", GoodBagDistributed},

      // ---- damage that the second night must read again
      {"RoutingFileMissing",
       "GEN",
       kFirst,
       gen1([](const std::string& r) { fs::remove(r + "/BBS/ROUTING.BBS"); }),
       "\aUnable to find C:\\BBS\\ROUTING.BBS",
       2,
       2,
       "the routing file is read by every run",
       {}},
      {"GconsolMissing",
       "GEN",
       kFirst,
       gen1([](const std::string& r) { fs::remove(r + "/MAILOUT/GCONSOL.CTL"); }),
       "Runtime error 002 at open \\MAILOUT\\GCONSOL.CTL.",
       2,
       2,
       "GCONSOL.CTL is read for every Karn before it exists",
       {}},
  };
  return rows;
}

// A line that ends with `line` (a failure line may follow a progress text
// that was not ended).
bool HasLine(const std::string& output, const std::string& line) {
  return output.find(line + "\n") != std::string::npos;
}

class OneBadInputTest : public testing::TestWithParam<Row> {};

TEST_P(OneBadInputTest, TheSecondNightGetsPastIt) {
  const Row& row = GetParam();
  testsupport::TempDir dir;
  const std::string root = dir / "drive";
  fs::create_directories(root);
  row.build(root);

  const testsupport::RunResult first = testsupport::RunKarn(root, {row.mode}, row.moment);
  EXPECT_EQ(first.exitCode, row.firstCode) << first.output;
  EXPECT_TRUE(HasLine(first.output, row.firstLine)) << "no line \"" << row.firstLine << "\" in:\n" << first.output;

  const testsupport::RunResult second = testsupport::RunKarn(root, {row.mode}, row.moment);
  EXPECT_EQ(second.exitCode, row.secondCode) << second.output;
  if (row.secondCode != 0) {
    EXPECT_FALSE(row.rereads.empty()) << "a second night that fails must say what it reads again";
    EXPECT_TRUE(HasLine(second.output, row.firstLine)) << second.output;
  }
  if (!row.notInSecond.empty()) {
    EXPECT_EQ(second.output.find(row.notInSecond), std::string::npos) << second.output;
  }
  if (row.after) row.after(root);
}

INSTANTIATE_TEST_SUITE_P(Nights, OneBadInputTest, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& p) { return p.param.name; });

}  // namespace
