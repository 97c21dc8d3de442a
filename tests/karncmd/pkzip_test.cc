// pkzip -m: what goes into a bag, in what form, and that nothing is lost when
// anything fails.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "bags.h"
#include "common/dos/faults.h"
#include "common/dos/temporaries.h"

namespace bagtest {
namespace {

using testsupport::FileExists;
using testsupport::ListDirectory;
using testsupport::ReadFile;
using testsupport::WriteFile;

class PkzipTest : public BagTest {
 protected:
  // Puts the old bag and the waiting Karns back as they were, then moves
  // the Karns into the bag with the `n`th operation failing.
  Result PackFailingAt(int n, const std::string& oldBag, const std::map<std::string, std::string>& files) {
    std::filesystem::remove_all(Root() + "/MAILOUT");
    std::filesystem::remove_all(Root() + "/KARNWORK");
    WriteFile(Host("MAILOUT/G0003045.120"), oldBag);
    for (const auto& [name, bytes] : files) WriteFile(Host("KARNWORK/" + name), bytes);
    dos::FailOperation(n, 5);
    Result result = RunKarncmd({"/c", "pkzip", "-m", "\\MAILOUT\\G0003045.120", "\\KARNWORK\\*.*"});
    dos::FailOperation(0, 0);
    return result;
  }
};

const std::vector<std::string> kMoveToNewBag = {"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*"};

TEST_F(PkzipTest, NewBagHoldsEveryFileAsZip20StoredOrDeflatedWithoutZip64AndTheFilesAreGone) {
  const std::string first = testsupport::Crlf({"Echomail routing report", "", "E05/012 Sysop Chat"});
  const std::string second(3000, 'x');  // compressible: deflated
  WriteFile(Host("KARNWORK/K1500012.E05"), first);
  WriteFile(Host("KARNWORK/k1500100.e11"), second);
  WriteFile(Host("KARNWORK/SUB/K1.E05"), "in a directory: not a file of the pattern");
  testsupport::SetFileDate(Host("KARNWORK/K1500012.E05"), 1992, 3, 5, 14);
  testsupport::SetFileDate(Host("KARNWORK/k1500100.e11"), 1991, 12, 31, 23);
  std::filesystem::create_directories(Host("MAILOUT"));

  Result result = RunKarncmd(kMoveToNewBag);

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.console,
            "Creating ZIP: \\MAILOUT\\G0001045.120\n"
            "  Adding: K1500012.E05\n"
            "  Adding: K1500100.E11\n");
  EXPECT_EQ(ListDirectory(Host("KARNWORK")), std::vector<std::string>{"SUB"});
  EXPECT_EQ(ListDirectory(Host("MAILOUT")), std::vector<std::string>{"G0001045.120"});
  std::map<std::string, std::string> expected{{"K1500012.E05", first}, {"K1500100.E11", second}};
  EXPECT_EQ(Members(Host("MAILOUT/G0001045.120")), expected);

  std::vector<Entry> entries = Entries(ReadFile(Host("MAILOUT/G0001045.120")));
  ASSERT_EQ(entries.size(), 2u);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.madeBy >> 8, 0u) << "made on DOS";
    EXPECT_LE(e.needed, 20u) << "version needed 2.0 at most";
    EXPECT_TRUE(e.method == 0 || e.method == 8);
    EXPECT_EQ(e.flags & 0x0809, 0u) << "no UTF-8 flag, no data descriptor, not encrypted";
    EXPECT_EQ(e.localFlags & 0x0809, 0u);
    EXPECT_EQ(e.centralExtra, 0u) << "no ZIP64 or other extra field";
    EXPECT_EQ(e.localExtra, 0u);
  }
  EXPECT_EQ(entries[1].method, 8u);
  // DOS dates: the year counts from 1980, the time in two-second steps.
  EXPECT_EQ(entries[0].date, (12u << 9) | (3u << 5) | 5u);
  EXPECT_EQ(entries[0].time, 14u << 11);
  EXPECT_EQ(entries[1].date, (11u << 9) | (12u << 5) | 31u);
  EXPECT_EQ(entries[1].time, 23u << 11);
}

// Files are deflated once per bag by one stream, reset between them; what
// deflate cannot shrink goes in as it is.  Every file comes back whole, and
// none takes more room in the bag than it has.
TEST_F(PkzipTest, EveryKindOfFileComesBackWholeAndNoneGrows) {
  std::string noise;
  for (unsigned state = 1; noise.size() < 5000;) {
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>(state >> 24);
  }
  const std::string karn =
      testsupport::Crlf({"Echomail routing report", "", "E05/012 Sysop Chat", "E05/013 Ham Radio"});
  const std::map<std::string, std::string> files{
      {"EMPTY.TXT", ""},
      {"ONE.TXT", "a"},
      {"NOISE.BIN", noise},
      {"K1500012.E05", karn},
      {"XS.TXT", std::string(3000, 'x')},
      {"K1500013.E05", karn + karn},  // after a larger file, from the same stream
  };
  for (const auto& [name, data] : files) WriteFile(Host("KARNWORK/" + name), data);
  std::filesystem::create_directories(Host("MAILOUT"));

  Result result = RunKarncmd(kMoveToNewBag);

  EXPECT_EQ(result.exitCode, 0) << result.console;
  EXPECT_EQ(Members(Host("MAILOUT/G0001045.120")), files);
  std::vector<Entry> entries = Entries(ReadFile(Host("MAILOUT/G0001045.120")));
  ASSERT_EQ(entries.size(), files.size());
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    const std::string& data = files.at(e.name);
    EXPECT_EQ(e.size, data.size());
    EXPECT_EQ(e.crc,
              crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    EXPECT_LE(e.compressedSize, e.size);
    if (e.name == "XS.TXT" || e.name.starts_with("K15")) {
      EXPECT_EQ(e.method, 8u);
      EXPECT_LT(e.compressedSize, e.size);
    }
  }
}

TEST_F(PkzipTest, ExistingBagKeepsItsOtherMembersAndMembersOfTheSameNameAreReplaced) {
  WriteFile(Host("MAILOUT/G0003045.120"),
            StoredZip({{"k1500012.e05", "old report"}, {"MAIL0001.PKT", "somebody's echomail"}}));
  WriteFile(Host("KARNWORK/K1500012.E05"), "new report");
  WriteFile(Host("KARNWORK/K1500013.E05"), "another");

  Result result = RunKarncmd({"/c", "pkzip", "-m", "\\MAILOUT\\G0003045.120", "\\KARNWORK\\*.*"});

  EXPECT_EQ(result.exitCode, 0) << result.console;
  EXPECT_EQ(result.console.substr(0, result.console.find('\n')), "Updating ZIP: \\MAILOUT\\G0003045.120");
  std::map<std::string, std::string> expected{
      {"MAIL0001.PKT", "somebody's echomail"}, {"K1500012.E05", "new report"}, {"K1500013.E05", "another"}};
  EXPECT_EQ(Members(Host("MAILOUT/G0003045.120")), expected);
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
}

TEST_F(PkzipTest, TheBagItselfAndFilesWithoutDosNamesStayOut) {
  WriteFile(Host("KARNWORK/K1.E05"), "karn");
  WriteFile(Host("KARNWORK/a long name.txt"), "not a DOS name");

  Result result = RunKarncmd({"/c", "pkzip", "-m", "\\karnwork\\BAG.ZIP", "\\KARNWORK\\*.*"});

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.console.find("\apkzip: \\KARNWORK\\a long name.txt has no DOS 8.3 name; not added\n"),
            std::string::npos)
      << result.console;
  EXPECT_EQ(ListDirectory(Host("KARNWORK")), (std::vector<std::string>{"BAG.ZIP", "a long name.txt"}));
  EXPECT_EQ(Members(Host("KARNWORK/BAG.ZIP")), (std::map<std::string, std::string>{{"K1.E05", "karn"}}));
}

// -m erases what it added: a bag that its own pattern finds would be put
// into itself and then erased with the files.
TEST_F(PkzipTest, AnExistingBagAmongItsFilesIsNotPackedIntoItself) {
  WriteFile(Host("KARNWORK/BAG.ZIP"), StoredZip({{"MAIL0001.PKT", "echomail"}}));
  WriteFile(Host("KARNWORK/K1.E05"), "karn");

  Result result = RunKarncmd({"/c", "pkzip", "-m", "\\karnwork\\bag.zip", "\\KARNWORK\\*.*"});

  EXPECT_EQ(result.exitCode, 0) << result.console;
  EXPECT_EQ(result.console, "Updating ZIP: \\karnwork\\bag.zip\n  Adding: K1.E05\n");
  EXPECT_EQ(ListDirectory(Host("KARNWORK")), std::vector<std::string>{"BAG.ZIP"});
  EXPECT_EQ(Members(Host("KARNWORK/BAG.ZIP")),
            (std::map<std::string, std::string>{{"MAIL0001.PKT", "echomail"}, {"K1.E05", "karn"}}));
}

// Two files of one name (from two patterns, in any case) would be one member
// and both would be erased: the second stays where it is.
TEST_F(PkzipTest, TwoFilesOfOneNameDoNotBecomeOneMember) {
  WriteFile(Host("KARNWORK/K1.E05"), "first");
  WriteFile(Host("OTHER/k1.e05"), "second");
  std::filesystem::create_directories(Host("MAILOUT"));

  Result result = RunKarncmd({"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*", "\\OTHER\\*.*"});

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.console,
            "\apkzip: \\OTHER\\k1.e05 would replace another file named K1.E05; not added\n"
            "Creating ZIP: \\MAILOUT\\G0001045.120\n"
            "  Adding: K1.E05\n");
  EXPECT_EQ(Members(Host("MAILOUT/G0001045.120")), (std::map<std::string, std::string>{{"K1.E05", "first"}}));
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
  EXPECT_EQ(ReadFile(Host("OTHER/k1.e05")), "second");
}

// A bag that is there but cannot be opened is never taken for a missing one:
// a new bag in its place would lose what it holds.
TEST_F(PkzipTest, AnOldBagThatCannotBeOpenedIsNotReplaced) {
  WriteFile(Host("KARNWORK/K1500012.E05"), "report");
  WriteFile(Host("MAILOUT/G0001045.120/MAIL0001.PKT"), "a directory under the bag's name");
  auto before = Snapshot(Root());

  Result result = RunKarncmd(kMoveToNewBag);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.console, "\apkzip: Runtime error 005 at open \\MAILOUT\\G0001045.120.\n");
  EXPECT_EQ(Snapshot(Root()), before);
}

// The same when the opening of a sound bag fails: the old members stay, and
// no file is erased.
TEST_F(PkzipTest, AFailedOpeningOfTheOldBagLeavesEverything) {
  const std::string openBag = "at open \\MAILOUT\\G0003045.120.";
  bool found = false;
  for (int n = 1; n < 100 && !found; ++n) {
    std::filesystem::remove_all(Root() + "/MAILOUT");
    WriteFile(Host("MAILOUT/G0003045.120"), StoredZip({{"MAIL0001.PKT", "echomail"}}));
    WriteFile(Host("KARNWORK/K1500012.E05"), "report");
    auto before = Snapshot(Root());
    dos::FailOperation(n, 5);
    Result result = RunKarncmd({"/c", "pkzip", "-m", "\\MAILOUT\\G0003045.120", "\\KARNWORK\\*.*"});
    dos::FailOperation(0, 0);
    if (result.console.find(openBag) == std::string::npos) continue;
    found = true;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.console, "\apkzip: Runtime error 005 " + openBag + "\n");
    EXPECT_EQ(Snapshot(Root()), before);
  }
  EXPECT_TRUE(found) << "no operation opened the old bag";
}

// A pattern that finds nothing but the bag adds nothing, and says so; after
// another failure line that line is not repeated.
TEST_F(PkzipTest, NothingToAddIsAFailure) {
  WriteFile(Host("KARNWORK/BAG.ZIP"), StoredZip({{"MAIL0001.PKT", "echomail"}}));
  auto before = Snapshot(Root());

  Result onlyTheBag = RunKarncmd({"/c", "pkzip", "-m", "\\KARNWORK\\BAG.ZIP", "\\KARNWORK\\*.ZIP"});
  EXPECT_EQ(onlyTheBag.exitCode, 1);
  EXPECT_EQ(onlyTheBag.console, "\apkzip: nothing to add to \\KARNWORK\\BAG.ZIP\n");
  EXPECT_EQ(Snapshot(Root()), before);

  Result nothing = RunKarncmd({"/c", "pkzip", "-m", "\\KARNWORK\\BAG.ZIP", "\\KARNWORK\\*.E05"});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.console, "\apkzip: no file matches \\KARNWORK\\*.E05\n");
  EXPECT_EQ(Snapshot(Root()), before);
}

// A temporary is no file of the pattern: a dead run's, in the directory the
// files come from, is neither packed nor erased.
TEST_F(PkzipTest, TemporariesAreNeverMembers) {
  WriteFile(Host("KARNWORK/K1.E05"), "karn");
  WriteFile(Host("KARNWORK/~KRN0A1Z.$$$"), "half a Karn of a run that died");
  WriteFile(Host("KARNWORK/~karntmp.$$$"), "half a Karn of an older run");
  std::filesystem::create_directories(Host("MAILOUT"));

  Result result = RunKarncmd(kMoveToNewBag);

  EXPECT_EQ(result.exitCode, 0) << result.console;
  EXPECT_EQ(result.console, "Creating ZIP: \\MAILOUT\\G0001045.120\n  Adding: K1.E05\n");
  EXPECT_EQ(Members(Host("MAILOUT/G0001045.120")), (std::map<std::string, std::string>{{"K1.E05", "karn"}}));
  EXPECT_EQ(ListDirectory(Host("KARNWORK")), (std::vector<std::string>{"~KRN0A1Z.$$$", "~karntmp.$$$"}));
}

// What stands under a temporary name beside the bag is a dead run's: it is
// removed, and a link there is never written through.
TEST_F(PkzipTest, APlantedLinkAtATemporaryNameIsRemovedNotFollowed) {
  testsupport::TempDir outside;
  const std::string target = outside / "victim";
  WriteFile(target, "outside the drive");
  WriteFile(Host("KARNWORK/K1.E05"), "karn");
  std::filesystem::create_directories(Host("MAILOUT"));
  for (const char* name : {"~KARNTMP.$$$", "~KRN0000.$$$", "~KRNZZZZ.$$$"})
    std::filesystem::create_symlink(target, Host(std::string("MAILOUT/") + name));

  Result result = RunKarncmd(kMoveToNewBag);

  EXPECT_EQ(result.exitCode, 0) << result.console;
  EXPECT_EQ(ReadFile(target), "outside the drive");
  EXPECT_EQ(ListDirectory(Host("MAILOUT")), std::vector<std::string>{"G0001045.120"});
  EXPECT_EQ(Members(Host("MAILOUT/G0001045.120")), (std::map<std::string, std::string>{{"K1.E05", "karn"}}));
}

// -m erases only what the bag holds on the disk under its name: when the
// bag cannot take its name every file stays, and the first erasure comes
// after the bag is in place.
TEST_F(PkzipTest, TheBagIsInPlaceBeforeAnyFileIsErased) {
  const std::string oldBag = StoredZip({{"MAIL0001.PKT", "echomail"}});
  const std::map<std::string, std::string> files{{"K1500012.E05", "first"}, {"K1500013.E05", "second"}};
  const std::map<std::string, std::string> both{
      {"MAIL0001.PKT", "echomail"}, {"K1500012.E05", "first"}, {"K1500013.E05", "second"}};
  bool renameFailed = false, eraseFailed = false;
  for (int n = 1; n < 100; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) + " fails");
    Result result = PackFailingAt(n, oldBag, files);
    if (result.exitCode == 0) break;

    std::map<std::string, std::string> karnwork;
    for (const auto& name : ListDirectory(Host("KARNWORK"))) karnwork[name] = ReadFile(Host("KARNWORK/" + name));
    if (result.console.find("at rename ") != std::string::npos) {
      renameFailed = true;
      EXPECT_EQ(karnwork, files);
      EXPECT_EQ(ReadFile(Host("MAILOUT/G0003045.120")), oldBag);
    }
    if (!eraseFailed && result.console.find("at erase ") != std::string::npos) {
      eraseFailed = true;
      EXPECT_EQ(Members(Host("MAILOUT/G0003045.120")), both);
      EXPECT_EQ(karnwork.size(), 1u);
    }
  }
  EXPECT_TRUE(renameFailed);
  EXPECT_TRUE(eraseFailed);
}

// In each case nothing is added and nothing is erased.
TEST_F(PkzipTest, FailuresLeaveTheBagAndTheFilesAsTheyWere) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* bagBytes;  // nullptr: no bag
    int exitCode;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"the bag is a text file", kMoveToNewBag, "This is not a bag\r\n", 1,
       "\apkzip: \\MAILOUT\\G0001045.120 is not a readable ZIP archive (Not a zip archive); left as it is\n"},
      {"an empty bag file", kMoveToNewBag, "", 1,
       "\apkzip: \\MAILOUT\\G0001045.120 is not a readable ZIP archive (an empty file); left as it is\n"},
      {"no file matches",
       {"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\X*.*"},
       nullptr,
       1,
       "\apkzip: no file matches \\KARNWORK\\X*.*\n"},
      {"no such directory",
       {"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\NOWHERE\\*.*"},
       nullptr,
       1,
       "\apkzip: path not found: \\NOWHERE\\*.*\n"},
      {"a pattern as the bag",
       {"/c", "pkzip", "-m", "\\MAILOUT\\G0???045.120", "\\KARNWORK\\*.*"},
       nullptr,
       2,
       "\apkzip: the archive name may not hold * or ?: \\MAILOUT\\G0???045.120\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Root() + "/MAILOUT");
    std::filesystem::create_directories(Host("MAILOUT"));
    WriteFile(Host("KARNWORK/K1500012.E05"), "report");
    if (c.bagBytes) WriteFile(Host("MAILOUT/G0001045.120"), c.bagBytes);
    auto before = Snapshot(Root());

    Result result = RunKarncmd(c.words);

    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.console.find(c.line), std::string::npos) << result.console;
    EXPECT_EQ(Snapshot(Root()), before);
  }
}

// Whichever file operation fails, the bag is the old one or a sound one that
// holds the old members and what was added, no temporary is left, and every
// file is either still in \KARNWORK or in the bag.
TEST_F(PkzipTest, AFailedOperationAnywhereLosesNothingAndLeavesNoHalfBag) {
  const std::string oldBag = StoredZip({{"MAIL0001.PKT", "echomail"}});
  const std::map<std::string, std::string> files{{"K1500012.E05", "first"}, {"K1500013.E05", "second"}};
  // The new bag written as an unnamed temporary, and with a name, as where
  // the file system has no unnamed files.
  for (bool named : {false, true}) {
    dos::AllowUnnamedTemporaries(!named);
    SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
    bool completed = false;
    for (int n = 1; n < 100 && !completed; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n) + " fails");
      Result result = PackFailingAt(n, oldBag, files);
      completed = result.exitCode == 0;

      EXPECT_EQ(ListDirectory(Host("MAILOUT")), std::vector<std::string>{"G0003045.120"});
      std::map<std::string, std::string> members = Members(Host("MAILOUT/G0003045.120"));
      EXPECT_EQ(members["MAIL0001.PKT"], "echomail");
      std::size_t added = 0;
      for (const auto& [name, bytes] : files) {
        if (members.count(name)) {
          EXPECT_EQ(members[name], bytes) << name;
          ++added;
        }
        if (testsupport::FileExists(Host("KARNWORK/" + name)))
          EXPECT_EQ(ReadFile(Host("KARNWORK/" + name)), bytes) << name;
        else
          EXPECT_TRUE(members.count(name)) << name << " was erased but is not in the bag";
      }
      EXPECT_EQ(members.size(), 1 + added) << "nothing else in the bag";
      if (completed) {
        EXPECT_EQ(added, 2u);
        EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
      } else {
        EXPECT_NE(result.console.find("\apkzip: "), std::string::npos) << result.console;
      }
    }
    EXPECT_TRUE(completed);
  }
  dos::AllowUnnamedTemporaries(true);
}

// The host's packer adds a packet to the bag right before each operation of
// pkzip in turn, as Info-ZIP's zip does (a new file renamed over the bag), and
// takes no lock: the packet is never lost, every Karn goes in, and pkzip
// reads the bag again when it finds it replaced.
TEST_F(PkzipTest, APacketTheHostAddsMeanwhileStaysInTheBag) {
  const std::string script = Host("packer.sh");
  WriteFile(script, "#!/bin/sh\ncd '" + Host("MAILOUT") +
                        "' && printf 'host packet' > HOST.PKT && zip -q G0003045.120 HOST.PKT && rm HOST.PKT\n");
  std::map<std::string, std::string> karns{{"K1500012.E05", "E05/012"}, {"K1500100.E11", "E11/100"}};
  int points = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 500);
    std::filesystem::remove_all(Root() + "/MAILOUT");
    std::filesystem::remove_all(Root() + "/KARNWORK");
    WriteFile(Host("MAILOUT/G0003045.120"), StoredZip({Member("MAIL.PKT", "mail")}));
    for (const auto& [name, bytes] : karns) WriteFile(Host("KARNWORK/" + name), bytes);
    dos::WriteBeforeOperation(n, "/bin/sh " + script);
    Result result = RunKarncmd({"/c", "pkzip", "-m", "\\MAILOUT\\G0003045.120", "\\KARNWORK\\*.*"});
    const bool ran = dos::WriterRan();
    dos::WriteBeforeOperation(0, "");
    if (!ran) break;
    ++points;
    SCOPED_TRACE("operation " + std::to_string(n));
    EXPECT_EQ(result.exitCode, 0) << result.console;
    std::map<std::string, std::string> expected = karns;
    expected["MAIL.PKT"] = "mail";
    expected["HOST.PKT"] = "host packet";
    EXPECT_EQ(Members(Host("MAILOUT/G0003045.120")), expected);
    EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
  }
  EXPECT_GT(points, 5);
}

// The directory of the files is moved away and another made under its name
// right before each operation in turn: the files go into the bag from the
// directory that was listed, and are erased there, all of them or, when the
// move came before the listing, all of the new directory's; the new
// directory's file is never taken for a listed one of its name.
TEST_F(PkzipTest, TheFilesComeFromTheDirectoryThatWasListed) {
  const std::string script = Host("mover.sh");
  WriteFile(script, "#!/bin/sh\ncd '" + Root() +
                        "' && mv KARNWORK OLDWORK && mkdir KARNWORK && printf newer > KARNWORK/K1500012.E05\n");
  const std::map<std::string, std::string> karns{{"K1500012.E05", "E05/012"}, {"K1500100.E11", "E11/100"}};
  int listedPoints = 0, movedFirstPoints = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 500);
    for (const char* directory : {"/MAILOUT", "/KARNWORK", "/OLDWORK"}) std::filesystem::remove_all(Root() + directory);
    std::filesystem::create_directories(Host("MAILOUT"));
    for (const auto& [name, bytes] : karns) WriteFile(Host("KARNWORK/" + name), bytes);
    dos::WriteBeforeOperation(n, "/bin/sh " + script);
    Result result = RunKarncmd(kMoveToNewBag);
    const bool ran = dos::WriterRan();
    dos::WriteBeforeOperation(0, "");
    if (!ran) break;
    SCOPED_TRACE("operation " + std::to_string(n) + "\n" + result.console);
    EXPECT_EQ(result.exitCode, 0);
    const std::map<std::string, std::string> bag = Members(Host("MAILOUT/G0001045.120"));
    if (bag.count("K1500012.E05") && bag.at("K1500012.E05") == "newer") {
      ++movedFirstPoints;
      EXPECT_EQ(bag, (std::map<std::string, std::string>{{"K1500012.E05", "newer"}}));
      EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
      EXPECT_EQ(ListDirectory(Host("OLDWORK")), (std::vector<std::string>{"K1500012.E05", "K1500100.E11"}));
    } else {
      ++listedPoints;
      EXPECT_EQ(bag, karns);
      EXPECT_TRUE(ListDirectory(Host("OLDWORK")).empty());
      EXPECT_EQ(ListDirectory(Host("KARNWORK")), std::vector<std::string>{"K1500012.E05"});
      EXPECT_EQ(ReadFile(Host("KARNWORK/K1500012.E05")), "newer");
    }
  }
  EXPECT_GT(movedFirstPoints, 0);
  EXPECT_GT(listedPoints, 2);
}

// A packer that holds an advisory lock on the bag is waited for.
TEST_F(PkzipTest, WaitsForAPackerThatHoldsTheBagsLock) {
  WriteFile(Host("MAILOUT/G0003045.120"), StoredZip({Member("MAIL.PKT", "mail")}));
  WriteFile(Host("KARNWORK/K1500012.E05"), "E05/012");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t packer = ::fork();
  if (packer == 0) {
    const int fd = ::open(Host("MAILOUT/G0003045.120").c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1) _exit(1);
    ::usleep(200000);
    // Nothing took the Karn while the packer held the lock.
    _exit(FileExists(Host("KARNWORK/K1500012.E05")) ? 0 : 2);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  Result result = RunKarncmd({"/c", "pkzip", "-m", "\\MAILOUT\\G0003045.120", "\\KARNWORK\\*.*"});
  int status = 0;
  ASSERT_EQ(::waitpid(packer, &status, 0), packer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "packed under the packer's lock";
  EXPECT_EQ(result.exitCode, 0) << result.console;
  EXPECT_EQ(Members(Host("MAILOUT/G0003045.120")),
            (std::map<std::string, std::string>{{"MAIL.PKT", "mail"}, {"K1500012.E05", "E05/012"}}));
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace bagtest
