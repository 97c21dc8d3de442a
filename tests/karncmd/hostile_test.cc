// pkunzip -o on bags that another system made to do harm, or that the link
// damaged.  In every case nothing outside the target directory changes, a
// file already there stays as it was unless a sound member replaces it, and
// the sound members of the bag (unless it is refused whole) and of the next
// bag still arrive.
#include "bags.h"
#include "karncmd/member.h"

namespace bagtest {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kGood = "K0000001.E05";
const std::string kGoodData = "a sound Karn from the hostile bag";
const std::string kNextData = "a sound Karn from the next bag";
const std::string kOlder = "a Karn already in \\KARNIN";

// A bag made with libzip, its members deflated.
std::string DeflatedZip(const std::vector<std::pair<std::string, std::string>>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  zip_source_keep(source);
  for (const auto& [name, data] : members)
    zip_file_add(zip, name.c_str(), zip_source_buffer(zip, data.data(), data.size(), 0), 0);
  EXPECT_EQ(zip_close(zip), 0);
  zip_stat_t stat;
  zip_source_stat(source, &stat);
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  zip_source_open(source);
  zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  zip_source_free(source);
  return bytes;
}

// The first member of `bag` made to claim `size` bytes, in its local header
// and in the central directory.
std::string ClaimingSize(std::string bag, uint32_t size) {
  Set32(bag, 22, size);
  Set32(bag, Get32(bag, bag.size() - 22 + 16) + 24, size);
  return bag;
}

// Two members, the second lying inside the first one's data: each header
// is sound, but the bytes are counted twice (the overlapping zip bomb).
std::string QuotedOverlap() {
  Member inner{"K2.E05", std::string(100, 'z')};
  std::string innerBytes = LocalHeader(inner) + inner.data;
  Member outer{"K1.E05", innerBytes};
  Member good{kGood, kGoodData};
  std::string local = LocalHeader(outer) + outer.data;
  uint32_t innerAt = static_cast<uint32_t>(LocalHeader(outer).size());
  uint32_t goodAt = static_cast<uint32_t>(local.size());
  local += LocalHeader(good) + good.data;
  std::string central = CentralHeader(outer, 0) + CentralHeader(inner, innerAt) + CentralHeader(good, goodAt);
  return local + central + EndRecord(3, central.size(), local.size());
}

// Many entries of the central directory naming one local header.
std::string SharedOverlap() {
  Member shared{"K1.E05", std::string(1000, 'z')};
  Member good{kGood, kGoodData};
  std::string local = LocalHeader(shared) + shared.data;
  uint32_t goodAt = static_cast<uint32_t>(local.size());
  local += LocalHeader(good) + good.data;
  std::string central = CentralHeader(good, goodAt);
  for (int i = 0; i < 10; ++i) central += CentralHeader(shared, 0);
  return local + central + EndRecord(11, central.size(), local.size());
}

// The last member's local header carries an extra field that its central
// directory entry does not, and its size claims as many bytes more than its
// data: a reader that places the data by the central directory's entry
// sees it end where the central directory starts, but the data really runs
// into it, its CRC made over the bag's own bookkeeping.
std::string LastIntoTheCentralDirectory() {
  Member good{kGood, kGoodData};
  const std::string data = "the last member's own bytes";
  const std::string centralStart = CentralHeader(good, 0).substr(0, 16);  // before any CRC or size
  Member claimed{"K1.E05", data + centralStart};
  std::string extra;
  Put16(extra, 0xCAFE);
  Put16(extra, 12);
  extra += std::string(12, 'x');
  std::string header = LocalHeader(claimed);
  header[28] = static_cast<char>(extra.size());
  header += extra;
  std::string local = LocalHeader(good) + good.data;
  const uint32_t lastAt = static_cast<uint32_t>(local.size());
  local += header + data;
  std::string central = CentralHeader(good, 0) + CentralHeader(claimed, lastAt);
  return local + central + EndRecord(2, central.size(), local.size());
}

struct Case {
  std::string what;
  std::string bag;                             // \MAILIN\G0001001.012
  std::map<std::string, std::string> arrives;  // besides the sound ones
  bool refusedWhole;
  std::vector<std::string> lines;  // failure lines, in order
};

class HostileBagTest : public BagTest {
 protected:
  void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Root());
    std::filesystem::create_directories(Root());
    WriteFile(Host("MAILIN/G0001001.012"), c.bag);
    WriteFile(Host("MAILIN/G0002001.012"), StoredZip({{"K0000002.E05", kNextData}}));
    WriteFile(Host("KARNIN/K3.E05"), kOlder);
    WriteFile(Host("K9.E05"), "outside \\KARNIN");
    WriteFile(Host("KARNOUT/K7.E05"), "outside \\KARNIN");
    auto outside = Snapshot(Root(), "KARNIN");

    Result result = RunKarncmd({"/c", "pkunzip", "-o", "\\MAILIN\\G000?001.012", "*.*", "\\KARNIN"});

    EXPECT_EQ(Snapshot(Root(), "KARNIN"), outside) << "something outside \\KARNIN changed";
    std::map<std::string, std::string> expected = c.arrives;
    expected.emplace("K3.E05", kOlder);
    expected.emplace("K0000002.E05", kNextData);
    if (!c.refusedWhole) expected.emplace(kGood, kGoodData);
    std::map<std::string, std::string> karnin;
    for (const auto& name : testsupport::ListDirectory(Host("KARNIN"))) karnin[name] = ReadFile(Host("KARNIN/" + name));
    EXPECT_EQ(karnin, expected);

    EXPECT_EQ(result.exitCode, c.lines.empty() ? 0 : 3) << result.console;  // the input refused
    std::string failures;
    std::size_t at = 0;
    while ((at = result.console.find('\a', at)) != std::string::npos) {
      std::size_t end = result.console.find('\n', at);
      failures += result.console.substr(at, end - at + 1);
      at = end;
    }
    std::string wanted;
    for (const auto& line : c.lines) wanted += "\apkunzip: \\MAILIN\\G0001001.012" + line + "\n";
    EXPECT_EQ(failures, wanted);
    EXPECT_NE(result.console.find("  Extracting: \\KARNIN\\K0000002.E05\n"), std::string::npos);
  }
};

TEST_F(HostileBagTest, PathsInMemberNamesAreCutToTheLastComponent) {
  Check({"members that climb with ..",
         StoredZip({{"../K9.E05", "climbed"}, {"..\\..\\KARNOUT\\K7.E05", "climbed too"}, {kGood, kGoodData}}),
         {{"K9.E05", "climbed"}, {"K7.E05", "climbed too"}},
         false,
         {}});
  Check({"members with absolute paths",
         StoredZip({{Root() + "/K9.E05", "host path"}, {"C:\\KARNOUT\\K7.E05", "DOS path"}, {kGood, kGoodData}}),
         {{"K9.E05", "host path"}, {"K7.E05", "DOS path"}},
         false,
         {}});
}

TEST_F(HostileBagTest, MembersThatAreNoPlainFilesAreRefused) {
  Check({"names that are no file names",
         StoredZip({{"..", "x"},
                    {"K1.E05/..", "x"},
                    {"", "x"},
                    {"CON", "x"},
                    {"nul.e05", "x"},
                    {"LPT1", "x"},
                    {"~karntmp.$$$", "x"},
                    {"K1\x1b[2J.E05", "x"},
                    {kGood, kGoodData}}),
         {},
         false,
         {": .. is not a plain DOS file name; not extracted", ": K1.E05/.. is not a plain DOS file name; not extracted",
          ":  is not a plain DOS file name; not extracted", ": CON is not a plain DOS file name; not extracted",
          ": nul.e05 is not a plain DOS file name; not extracted", ": LPT1 is not a plain DOS file name; not extracted",
          ": ~karntmp.$$$ is not a plain DOS file name; not extracted",
          ": K1?[2J.E05 is not a plain DOS file name; not extracted"}});
  Check({"links, directories and devices",
         StoredZip({{"K8.E05", "../K9.E05", 3, 0120777u << 16},
                    {"K5.E05/", "", 3, (040755u << 16) | 0x10},
                    {"K6.E05", "", 0, 0x10},
                    {"K4.E05", "", 3, 010644u << 16},
                    {kGood, kGoodData, 3, 0100644u << 16}}),
         {},
         false,
         {": K8.E05 is a symbolic link; not extracted", ": K5.E05/ is a directory; not extracted",
          ": K6.E05 is a directory; not extracted", ": K4.E05 is not an ordinary file; not extracted"}});
  // A name that ends in a separator is a directory's, whatever attributes
  // the entry claims.
  Check({"directory names with the attributes of a file",
         StoredZip({{"K1.E05/", "", 3, 0100644u << 16},
                    {"K2.E05\\", "", 0, 0x20},
                    {"K3.E05/", "not a directory's data", 0, 0},
                    {kGood, kGoodData}}),
         {},
         false,
         {": K1.E05/ is a directory; not extracted", ": K2.E05\\ is a directory; not extracted",
          ": K3.E05/ is a directory; not extracted"}});
  Check({"an encrypted member",
         StoredZip({{"K8.E05", "secret", 0, 0x20, std::nullopt, 1}, {kGood, kGoodData}}),
         {},
         false,
         {": K8.E05 is encrypted; not extracted"}});
}

TEST_F(HostileBagTest, DamagedAndOversizedMembersAreRefused) {
  Check({"a CRC that does not match, over a file of that name",
         StoredZip({{"K3.E05", "damaged on the way", 0, 0x20, 0x12345678u}, {kGood, kGoodData}}),
         {},
         false,
         {": K3.E05 is damaged (CRC error); not extracted"}});
  const std::string big(2 * 1024 * 1024, '\0');
  Check({"a member that claims more than 1 MiB",
         DeflatedZip({{"K2.E05", big}, {kGood, kGoodData}}),
         {},
         false,
         {": K2.E05 claims 2097152 bytes, more than 1 MiB; not extracted"}});
  Check({"a member that inflates to more than it claims",
         ClaimingSize(DeflatedZip({{"K2.E05", big}, {kGood, kGoodData}}), 1000),
         {},
         false,
         {": K2.E05 inflates to more than 1 MiB; not extracted"}});
  // The data is sound and its CRC right, but the size in the headers is not
  // the size it inflates to.
  const std::string karn(3000, 'k');
  Check({"a member that inflates to more than it claims, below the limit",
         ClaimingSize(DeflatedZip({{"K2.E05", karn}, {kGood, kGoodData}}), 1000),
         {},
         false,
         {": K2.E05 is not as long as its header says; not extracted"}});
  Check({"a member that inflates to less than it claims",
         ClaimingSize(DeflatedZip({{"K2.E05", karn}, {kGood, kGoodData}}), 5000),
         {},
         false,
         {": K2.E05 is not as long as its header says; not extracted"}});
  Check({"exactly 1 MiB is taken",
         DeflatedZip({{"K2.E05", std::string(1024 * 1024, 'k')}, {kGood, kGoodData}}),
         {{"K2.E05", std::string(1024 * 1024, 'k')}},
         false,
         {}});
}

TEST_F(HostileBagTest, BagsThatCannotBeTrustedAsAWholeAreSkipped) {
  Check({"members inside another member's data (zip bomb)",
         QuotedOverlap(),
         {},
         true,
         {" has members that overlap each other (a zip bomb); nothing taken from it"}});
  Check({"the last member running into the central directory",
         LastIntoTheCentralDirectory(),
         {},
         true,
         {" has a member that runs into its central directory; nothing taken from it"}});
  // libzip itself refuses a directory that names a member twice.
  Check({"entries sharing one member's data (zip bomb)",
         SharedOverlap(),
         {},
         true,
         {" is not a readable ZIP archive (File already exists); skipped"}});
  const std::string sound = StoredZip({{"K1.E05", std::string(500, 'k')}, {kGood, kGoodData}});
  Check({"a truncated bag",
         sound.substr(0, sound.size() / 2),
         {},
         true,
         {" is not a readable ZIP archive (Not a zip archive); skipped"}});
  Check({"a text file named like a bag",
         testsupport::Crlf({"Hello from the mailer", "PK"}),
         {},
         true,
         {" is not a readable ZIP archive (Not a zip archive); skipped"}});
  Check({"an empty file named like a bag", "", {}, true, {" is not a readable ZIP archive (an empty file); skipped"}});
}

TEST(MemberName, PlainDosNamesOnly) {
  for (const char* name : {"K1500012.E05", "K", "12345678.123", "G0001001.012", "k1.e05", "A!#$%&'(.)-@",
                           "\x80\x9A.\xE1", "CONFIG.SYS", "COM0", "COM10"})
    EXPECT_TRUE(karncmd::IsPlainDosName(name)) << name;
  for (const char* name :
       {"",       ".",       "..",  ".E05", "K1.",    "123456789.E05", "K1.E055", "K1.E05.X", "K*.E05",
        "K?.E05", "A:B",     "A/B", "A\\B", "K1\x7f", "K1\t",          "a\"b",    "a+b",      "a,b",
        "a;b",    "a=b",     "a<b", "a>b",  "a[b",    "a]b",           "a|b",     "CON",      "con.txt",
        "PRN",    "AUX.E05", "NUL", "COM1", "COM9.X", "LPT1",          "lpt9",    "CLOCK$",   "~KARNTMP.$$$"})
    EXPECT_FALSE(karncmd::IsPlainDosName(name)) << name;
}

// GEN names a Karn of a day below 1000 with blanks after the "K", and DOS
// keeps a blank inside a name.  At either end of the name or of its
// extension a blank would be lost, so that the file would come out under
// another name.
TEST(MemberName, BlanksOnlyInsideTheNameOrTheExtension) {
  for (const char* name : {"K 999012.E05", "K   9012.E05", "K  -5012.E05", "A B.C D"})
    EXPECT_TRUE(karncmd::IsPlainDosName(name)) << name;
  for (const char* name : {" ", " K1.E05", "K1 .E05", "K1. E05", "K1.E05 ", "K1.   "})
    EXPECT_FALSE(karncmd::IsPlainDosName(name)) << name;
}

TEST(MemberName, LastComponent) {
  EXPECT_EQ(karncmd::LastComponent("K1.E05"), "K1.E05");
  EXPECT_EQ(karncmd::LastComponent("a/b\\K1.E05"), "K1.E05");
  EXPECT_EQ(karncmd::LastComponent("/K1.E05/"), "K1.E05");
  EXPECT_EQ(karncmd::LastComponent("../.."), "..");
  EXPECT_EQ(karncmd::LastComponent("//"), "");
}

}  // namespace
}  // namespace bagtest
