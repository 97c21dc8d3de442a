// Bags travel between systems: ours must read what other archivers write,
// and what we write must pass other archivers' tests.  Each test is skipped
// when its tool is not on the machine.
#include <sstream>

#include "bags.h"

namespace bagtest {
namespace {

using testsupport::ListDirectory;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Checks bags against outside programs in both directions: karncmd packs and unzip and zipinfo
// judge the result, or zip and Python pack and karncmd extracts. The outside programs run through
// Tool with host paths, karncmd through RunKarncmd with DOS paths, and both work on the same files
// under Host. The tests make the input first, then run the program that reads it, and last compare
// listings and contents.
class ToolsTest : public BagTest {
 protected:
  // Running in the given directory lets zip store names relative to it, such as sub/K3.E05.
  testsupport::RunResult Tool(const std::string& path, const std::vector<std::string>& args,
                              const std::string& directory) {
    return testsupport::RunProgram(path, args, {}, directory);
  }
};

// A macro, because GTEST_SKIP returns from the function it stands in and the variable must stay
// visible to the rest of the test. It expands to two statements, so it cannot be the body of an
// unbraced if.
#define REQUIRE_TOOL(variable, name)           \
  const std::string variable = FindTool(name); \
  if (variable.empty()) GTEST_SKIP() << name << " is not on this machine"

TEST_F(ToolsTest, OurBagsPassUnzipTestAndZipinfoListsDosEntries) {
  REQUIRE_TOOL(unzip, "unzip");
  REQUIRE_TOOL(zipinfo, "zipinfo");
  WriteFile(Host("KARNWORK/K1500012.E05"), std::string(4000, 'a'));
  WriteFile(Host("KARNWORK/K1500100.E11"), "x");
  std::filesystem::create_directories(Host("MAILOUT"));
  ASSERT_EQ(RunKarncmd({"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\K1500012.E05"}).exitCode, 0);
  // Updating the bag keeps it sound too.
  ASSERT_EQ(RunKarncmd({"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*"}).exitCode, 0);

  testsupport::RunResult test = Tool(unzip, {"-t", "G0001045.120"}, Host("MAILOUT"));
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;

  testsupport::RunResult list = Tool(zipinfo, {"G0001045.120"}, Host("MAILOUT"));
  EXPECT_EQ(list.exitCode, 0) << list.output;
  // e.g. "-rw-a--     6.3 fat     4000 b- defX 92-Mar-07 09:05 K1500012.E05"
  std::istringstream lines(list.output);
  std::string line;
  std::vector<std::string> listed;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    // A member's line splits into nine words: the system third, the method sixth, the name ninth.
    // The summary "Zip file size: N bytes, number of entries: 2" has nine words as well, so the K
    // of the name is needed to tell them apart.
    if (fields.size() != 9 || fields[8][0] != 'K') continue;
    EXPECT_EQ(fields[2], "fat") << line;
    EXPECT_TRUE(fields[5] == "stor" || fields[5].substr(0, 3) == "def") << line;
    listed.push_back(fields[8]);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"K1500012.E05", "K1500100.E11"})) << list.output;
}

TEST_F(ToolsTest, BagsOfInfoZipAreReadAndUpdated) {
  REQUIRE_TOOL(zip, "zip");
  WriteFile(Host("OTHER/K1.E05"), "karn one");
  WriteFile(Host("OTHER/k2.e05"), "karn two");
  WriteFile(Host("OTHER/sub/K3.E05"), "karn three, in a directory");
  std::filesystem::create_symlink("K1.E05", Host("OTHER/K4.E05"));
  std::filesystem::create_directories(Host("MAILIN"));
  // Info-ZIP adds its extra fields (timestamps, Unix ids) and keeps a link as a link with -y.
  testsupport::RunResult made =
      Tool(zip, {"-q", "-y", "-r", Host("MAILIN/G0001001.012"), "K1.E05", "k2.e05", "sub", "K4.E05"}, Host("OTHER"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::filesystem::create_directories(Host("KARNIN"));

  // The member pattern is in lower case and names no directory, yet has to select K1.E05, k2.e05
  // and sub/K3.E05; they must arrive under upper-case names and without sub.
  Result result = RunKarncmd({"/c", "pkunzip", "-o", "\\MAILIN\\G0???001.012", "k*.e*", "\\KARNIN"});

  EXPECT_EQ(result.exitCode, 3) << result.console;  // the link refused, the rest done
  EXPECT_NE(result.console.find("\apkunzip: \\MAILIN\\G0001001.012: K4.E05 is a symbolic link; not extracted\n"),
            std::string::npos)
      << result.console;
  EXPECT_EQ(ListDirectory(Host("KARNIN")), (std::vector<std::string>{"K1.E05", "K2.E05", "K3.E05"}));
  EXPECT_EQ(ReadFile(Host("KARNIN/K2.E05")), "karn two");
  EXPECT_EQ(ReadFile(Host("KARNIN/K3.E05")), "karn three, in a directory");

  WriteFile(Host("KARNWORK/K1.E05"), "karn one, new");
  ASSERT_EQ(RunKarncmd({"/c", "pkzip", "-m", "\\MAILIN\\G0001001.012", "\\KARNWORK\\*.*"}).exitCode, 0);
  // Updating, unlike extracting, has to leave the stored names as zip wrote them, lower case and
  // directory included.
  std::map<std::string, std::string> members = Members(Host("MAILIN/G0001001.012"));
  EXPECT_EQ(members["K1.E05"], "karn one, new");
  EXPECT_EQ(members["k2.e05"], "karn two");
  EXPECT_EQ(members["sub/K3.E05"], "karn three, in a directory");
  // Asked for only here, so the checks above run even where unzip is missing.
  REQUIRE_TOOL(unzip, "unzip");
  testsupport::RunResult test = Tool(unzip, {"-t", "G0001001.012"}, Host("MAILIN"));
  EXPECT_EQ(test.exitCode, 0) << test.output;
}

TEST_F(ToolsTest, BagsOfPythonZipfileAreRead) {
  REQUIRE_TOOL(python, "python3");
  std::filesystem::create_directories(Host("MAILIN"));
  // The signature in the comment and the 18 zeros after it make 22 bytes, the length of a whole
  // end record without a comment. They also end the file, so a reader that trusts the last
  // signature it finds would see an empty bag.
  const std::string script =
      "import zipfile\n"
      "with zipfile.ZipFile('G0001001.012', 'w') as z:\n"
      "    z.writestr(zipfile.ZipInfo('K1.E05', (1992, 3, 7, 9, 5, 0)), 'stored karn\\r\\n')\n"
      "    z.writestr('K2.E05', 'deflated karn ' * 50, compress_type=zipfile.ZIP_DEFLATED)\n"
      "    z.writestr('MAIL.PKT', 'echomail')\n"
      // a member written as a stream, with ZIP64 sizes in its local header
      "    with z.open('K3.E05', 'w', force_zip64=True) as f: f.write(b'streamed karn')\n"
      // a comment that holds what looks like an end record
      "    z.comment = b'from the mailer PK\\x05\\x06' + bytes(18)\n";
  testsupport::RunResult made = Tool(python, {"-c", script}, Host("MAILIN"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::filesystem::create_directories(Host("KARNIN"));

  Result result = RunKarncmd({"/c", "pkunzip", "-o", "\\MAILIN\\G0???001.012", "k*.e*", "\\KARNIN"});

  EXPECT_EQ(result.exitCode, 0) << result.console;
  // MAIL.PKT does not match k*.e*, so it must not appear here.
  EXPECT_EQ(ListDirectory(Host("KARNIN")), (std::vector<std::string>{"K1.E05", "K2.E05", "K3.E05"}));
  EXPECT_EQ(ReadFile(Host("KARNIN/K1.E05")), "stored karn\r\n");
  EXPECT_EQ(ReadFile(Host("KARNIN/K3.E05")), "streamed karn");
  std::string deflated;
  for (int i = 0; i < 50; ++i) deflated += "deflated karn ";
  EXPECT_EQ(ReadFile(Host("KARNIN/K2.E05")), deflated);
}

}  // namespace
}  // namespace bagtest
