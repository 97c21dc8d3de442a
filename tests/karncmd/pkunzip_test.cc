// pkunzip -o on bags that are sound: which bags and members it takes, in what
// order, and that a member appears in the target directory whole or not at
// all.
#include <algorithm>
#include <cstdio>

#include "bags.h"
#include "common/dos/temporaries.h"

namespace bagtest {
namespace {

using testsupport::FileExists;
using testsupport::ListDirectory;
using testsupport::ReadFile;
using testsupport::WriteFile;

class PkunzipTest : public BagTest {};

const std::vector<std::string> kUnpack = {"/c", "pkunzip", "-o", "\\mailin\\g0???001.012", "k*.e*", "\\karnin"};

TEST_F(PkunzipTest, KarnsGoThroughANewAndThenAnExistingBag) {
  WriteFile(Host("KARNWORK/K1500012.E05"), "first day, E05/012");
  WriteFile(Host("KARNWORK/K1500100.E11"), "first day, E11/100");
  WriteFile(Host("KARNWORK/K1500200.E11"), "first day, E11/200");
  std::filesystem::create_directories(Host("MAILIN"));
  std::filesystem::create_directories(Host("KARNIN"));
  const std::vector<std::string> pack = {"/c", "pkzip", "-m", "\\MAILIN\\G0001001.012", "\\KARNWORK\\*.*"};
  ASSERT_EQ(RunKarncmd(pack).exitCode, 0);
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());

  WriteFile(Host("KARNWORK/K1501012.E05"), "second day, E05/012");
  WriteFile(Host("KARNWORK/K1500100.E11"), "replaced, E11/100");
  ASSERT_EQ(RunKarncmd(pack).exitCode, 0);
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
  const std::string bag = ReadFile(Host("MAILIN/G0001001.012"));
  // A file of a member's name, in any case, is overwritten, and the member
  // takes its name in capitals: the other spelling is not kept beside it.
  WriteFile(Host("KARNIN/k1500012.e05"), "left over from yesterday");

  Result result = RunKarncmd(kUnpack);

  EXPECT_EQ(result.exitCode, 0) << result.console;
  EXPECT_EQ(result.console,
            "Searching ZIP: \\mailin\\G0001001.012\n"
            "  Extracting: \\karnin\\K1500012.E05\n"
            "  Extracting: \\karnin\\K1500200.E11\n"
            "  Extracting: \\karnin\\K1500100.E11\n"
            "  Extracting: \\karnin\\K1501012.E05\n");
  EXPECT_EQ(ListDirectory(Host("KARNIN")),
            (std::vector<std::string>{"K1500012.E05", "K1500100.E11", "K1500200.E11", "K1501012.E05"}));
  EXPECT_EQ(ReadFile(Host("KARNIN/K1500012.E05")), "first day, E05/012");
  EXPECT_EQ(ReadFile(Host("KARNIN/K1500100.E11")), "replaced, E11/100");
  EXPECT_EQ(ReadFile(Host("KARNIN/K1500200.E11")), "first day, E11/200");
  EXPECT_EQ(ReadFile(Host("KARNIN/K1501012.E05")), "second day, E05/012");
  EXPECT_EQ(ReadFile(Host("MAILIN/G0001001.012")), bag) << "the bag stays as it is";
}

// The members are taken from the bag a few ahead of the one being written:
// in a bag far longer than that, members asked for, members not asked for
// and members refused still come out, each with its line, in member order.
// A bag of more members than are kept open as unnamed temporaries (256)
// comes out the same: the later ones get names, and none is left.
TEST_F(PkunzipTest, ALongBagComesOutInMemberOrder) {
  for (int count : {300, 600}) {
    SCOPED_TRACE(std::to_string(count) + " members");
    std::filesystem::remove_all(Host("MAILIN"));
    std::filesystem::remove_all(Host("KARNIN"));
    std::vector<Member> members;
    std::string expected = "Searching ZIP: \\mailin\\G0001001.012\n";
    std::vector<std::string> extracted;
    for (int i = 0; i < count; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "K15%05d.E05", 999 - i);  // not in name order
      if (i % 7 == 3) {
        members.emplace_back(std::string("MAIL") + std::to_string(1000 + i) + ".PKT", "not asked for");
      } else if (i % 11 == 5) {
        members.emplace_back(name, "damaged", 0, 0x20, 0x12345678u);
        expected +=
            "\apkunzip: \\mailin\\G0001001.012: " + std::string(name) + " is damaged (CRC error); not extracted\n";
      } else {
        members.emplace_back(name, "member " + std::to_string(i));
        expected += "  Extracting: \\karnin\\" + std::string(name) + "\n";
        extracted.push_back(name);
      }
    }
    std::filesystem::create_directories(Host("MAILIN"));
    std::filesystem::create_directories(Host("KARNIN"));
    WriteFile(Host("MAILIN/G0001001.012"), StoredZip(members));
    // Syncing hundreds of fresh files would only slow the test down.
    ::setenv("KARN_SYNC", "never", 1);
    Result result = RunKarncmd(kUnpack);
    ::unsetenv("KARN_SYNC");

    EXPECT_EQ(result.exitCode, 3);  // members refused, the rest done
    EXPECT_EQ(result.console, expected);
    std::sort(extracted.begin(), extracted.end());
    EXPECT_EQ(ListDirectory(Host("KARNIN")), extracted);
    for (const Member& m : members) {
      if (FileExists(Host("KARNIN/" + m.name))) {
        EXPECT_EQ(ReadFile(Host("KARNIN/" + m.name)), m.data) << m.name;
      }
    }
  }
}

// Before day 1000 a Karn's name holds blanks after the "K" (day 999 of
// E05/012 gives "K 999012.E05"); such a Karn travels like any other.
TEST_F(PkunzipTest, AKarnNamedWithBlanksGoesThroughABag) {
  const std::string name = "K 999012.E05";
  WriteFile(Host("KARNWORK/" + name), "day 999, E05/012");
  std::filesystem::create_directories(Host("MAILIN"));
  std::filesystem::create_directories(Host("KARNIN"));

  Result packed = RunKarncmd({"/c", "pkzip", "-m", "\\MAILIN\\G0001001.012", "\\KARNWORK\\*.*"});
  EXPECT_EQ(packed.exitCode, 0) << packed.console;
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
  EXPECT_EQ(Members(Host("MAILIN/G0001001.012")), (std::map<std::string, std::string>{{name, "day 999, E05/012"}}));

  Result unpacked = RunKarncmd(kUnpack);
  EXPECT_EQ(unpacked.exitCode, 0) << unpacked.console;
  EXPECT_EQ(ListDirectory(Host("KARNIN")), std::vector<std::string>{name});
  EXPECT_EQ(ReadFile(Host("KARNIN/" + name)), "day 999, E05/012");
}

TEST_F(PkunzipTest, EveryMatchingBagInNameOrderAndMembersMatchedCaseBlind) {
  WriteFile(Host("MAILIN/G0002001.012"), StoredZip({{"K1.E05", "from the second bag"}}));
  WriteFile(Host("MAILIN/G0001001.012"), StoredZip({{"K1.E05", "from the first bag"},
                                                    {"k4.e06", "small letters"},
                                                    {"README.TXT", "not a Karn"},
                                                    {"KARN.CTL", "not a Karn either"}}));
  WriteFile(Host("MAILIN/g0003001.012"), StoredZip({{"K5.E07", "from a bag named in small letters"}}));
  WriteFile(Host("MAILIN/G0001002.012"), StoredZip({{"K3.E05", "for another node"}}));
  std::filesystem::create_directories(Host("KARNIN"));

  Result result = RunKarncmd(kUnpack);

  EXPECT_EQ(result.exitCode, 0) << result.console;
  EXPECT_EQ(result.console,
            "Searching ZIP: \\mailin\\G0001001.012\n"
            "  Extracting: \\karnin\\K1.E05\n"
            "  Extracting: \\karnin\\K4.E06\n"
            "Searching ZIP: \\mailin\\G0002001.012\n"
            "  Extracting: \\karnin\\K1.E05\n"
            "Searching ZIP: \\mailin\\g0003001.012\n"
            "  Extracting: \\karnin\\K5.E07\n");
  EXPECT_EQ(ListDirectory(Host("KARNIN")), (std::vector<std::string>{"K1.E05", "K4.E06", "K5.E07"}));
  EXPECT_EQ(ReadFile(Host("KARNIN/K1.E05")), "from the second bag");
  EXPECT_EQ(ReadFile(Host("KARNIN/K4.E06")), "small letters");
}

TEST_F(PkunzipTest, SeveralPatternsAndATargetWithItsSeparator) {
  WriteFile(Host("MAILIN/G0001001.012"), StoredZip({{"K1.E05", "karn"}, {"NOTE.TXT", "note"}, {"MAIL.PKT", "mail"}}));
  std::filesystem::create_directories(Host("IN"));

  Result result = RunKarncmd({"/c", "pkunzip", "-o", "\\MAILIN\\G0001001.012", "k*.e*", "*.TXT", "C:\\IN\\"});

  EXPECT_EQ(result.exitCode, 0) << result.console;
  EXPECT_EQ(ListDirectory(Host("IN")), (std::vector<std::string>{"K1.E05", "NOTE.TXT"}));
}

TEST_F(PkunzipTest, NoBagIsNoFailureButAMissingPlaceIs) {
  std::filesystem::create_directories(Host("MAILIN"));
  std::filesystem::create_directories(Host("KARNIN"));
  Result none = RunKarncmd(kUnpack);
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.console, "pkunzip: no archive matches \\mailin\\g0???001.012\n");

  Result noTarget = RunKarncmd({"/c", "pkunzip", "-o", "\\mailin\\g0???001.012", "k*.e*", "\\nowhere"});
  EXPECT_EQ(noTarget.exitCode, 1);
  EXPECT_EQ(noTarget.console, "\apkunzip: no directory \\nowhere\n");

  Result noMailIn = RunKarncmd({"/c", "pkunzip", "-o", "\\absent\\g0???001.012", "k*.e*", "\\karnin"});
  EXPECT_EQ(noMailIn.exitCode, 1);
  EXPECT_EQ(noMailIn.console, "\apkunzip: path not found: \\absent\\g0???001.012\n");
}

// Whichever file operation fails, with whichever error, each member is in
// \KARNIN whole or not at all (an older file of its name stays as it was),
// and no temporary remains.
TEST_F(PkunzipTest, AFailedOperationLeavesNoPartialMember) {
  const std::string big(200000, 'k');  // written in more than one piece
  const std::map<std::string, std::string> members{{"K1.E05", big}, {"K2.E05", "second"}, {"K3.E05", "third"}};
  WriteFile(Host("MAILIN/G0001001.012"), StoredZip({{"K1.E05", big}, {"K2.E05", "second"}, {"K3.E05", "third"}}));
  // Members written as unnamed temporaries, and with names, as where the
  // file system has no unnamed files.
  for (bool named : {false, true}) {
    for (int error : {101, 39, 5}) {
      dos::AllowUnnamedTemporaries(!named);
      bool completed = false;
      for (int n = 1; n < 200 && !completed; ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " fails with " + std::to_string(error) +
                     (named ? ", named temporaries" : ""));
        std::filesystem::remove_all(Root() + "/KARNIN");
        WriteFile(Host("KARNIN/K1.E05"), "older");
        dos::FailOperation(n, error);

        Result result = RunKarncmd(kUnpack);
        dos::FailOperation(0, 0);
        completed = result.exitCode == 0;

        for (const std::string& name : ListDirectory(Host("KARNIN"))) {
          ASSERT_TRUE(members.count(name)) << name << " is no member";
          std::string bytes = ReadFile(Host("KARNIN/" + name));
          EXPECT_TRUE(bytes == members.at(name) || (name == "K1.E05" && bytes == "older")) << name << " is half";
        }
        EXPECT_TRUE(FileExists(Host("KARNIN/K1.E05")));
        if (completed) {
          EXPECT_EQ(ListDirectory(Host("KARNIN")).size(), 3u);
          EXPECT_EQ(ReadFile(Host("KARNIN/K1.E05")), big);
        } else {
          EXPECT_NE(result.console.find("\apkunzip: "), std::string::npos) << result.console;
        }
      }
      EXPECT_TRUE(completed);
    }
  }
  dos::AllowUnnamedTemporaries(true);
}

// What stands under a temporary name in the target is a dead run's: it is
// removed, and a link there is never written through.
TEST_F(PkunzipTest, APlantedLinkAtATemporaryNameIsRemovedNotFollowed) {
  testsupport::TempDir outside;
  const std::string target = outside / "victim";
  WriteFile(target, "outside the drive");
  WriteFile(Host("MAILIN/G0001001.012"), StoredZip({{"K1.E05", "karn"}, {"K2.E05", "karn two"}}));
  std::filesystem::create_directories(Host("KARNIN"));
  for (const char* name : {"~KARNTMP.$$$", "~KRN0000.$$$", "~krn0001.$$$", "~KRNZZZZ.$$$"})
    std::filesystem::create_symlink(target, Host(std::string("KARNIN/") + name));
  std::filesystem::create_directories(Host("KARNIN/~KRN0002.$$$"));

  Result result = RunKarncmd(kUnpack);

  EXPECT_EQ(result.exitCode, 0) << result.console;
  EXPECT_EQ(ReadFile(target), "outside the drive");
  // A directory under such a name is no dead run's file: it stays.
  EXPECT_EQ(ListDirectory(Host("KARNIN")), (std::vector<std::string>{"K1.E05", "K2.E05", "~KRN0002.$$$"}));
  EXPECT_EQ(ReadFile(Host("KARNIN/K1.E05")), "karn");
}

TEST_F(PkunzipTest, AStaleTemporaryInTheTargetIsRemoved) {
  WriteFile(Host("MAILIN/G0001001.012"), StoredZip({{"K1.E05", "karn"}}));
  WriteFile(Host("KARNIN/~KARNTMP.$$$"), "left by an older run that died");
  WriteFile(Host("KARNIN/~KRN7Q2X.$$$"), "left by a run that died");

  EXPECT_EQ(RunKarncmd(kUnpack).exitCode, 0);
  EXPECT_EQ(ListDirectory(Host("KARNIN")), std::vector<std::string>{"K1.E05"});
}

}  // namespace
}  // namespace bagtest
