// The command line of the interpreter: the forms karn and a sysop use are
// run, everything else is refused and touches nothing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "bags.h"

namespace bagtest {
namespace {

using testsupport::ListDirectory;
using testsupport::WriteFile;

class CommandTest : public BagTest {
 protected:
  void SetUp() override {
    BagTest::SetUp();
    WriteFile(Host("KARNWORK/K1500012.E05"), "report");
    std::filesystem::create_directories(Host("MAILOUT"));
  }
};

TEST_F(CommandTest, OtherCommandsAndOtherFormsAreRefused) {
  struct Case {
    std::vector<std::string> words;
    const char* line;
  };
  const char* const kOnly =
      "\akarncmd runs only \"/c pkzip -m ARCHIVE FILES\" and \"/c pkunzip -o ARCHIVES PATTERN DIR\"\n";
  const std::vector<Case> cases = {
      {{}, kOnly},
      {{"/c"}, kOnly},
      {{"pkzip", "-m", "\\MAILOUT\\B.120", "\\KARNWORK\\*.*"}, kOnly},
      {{"/k", "pkzip", "-m", "\\MAILOUT\\B.120", "\\KARNWORK\\*.*"}, kOnly},
      {{"/c", "del", "\\KARNWORK\\*.*"}, "\aBad command or file name: del (karncmd runs only pkzip and pkunzip)\n"},
      {{"/c", "pkzip2", "-m", "\\MAILOUT\\B.120", "\\KARNWORK\\*.*"},
       "\aBad command or file name: pkzip2 (karncmd runs only pkzip and pkunzip)\n"},
      {{"/c", "pkzip", "\\MAILOUT\\B.120", "\\KARNWORK\\*.*"},
       "\apkzip runs here only with -m; usage: pkzip -m ARCHIVE FILES\n"},
      {{"/c", "pkzip", "-a", "\\MAILOUT\\B.120", "\\KARNWORK\\*.*"},
       "\apkzip: option -a is not supported; usage: pkzip -m ARCHIVE FILES\n"},
      {{"/c", "pkzip", "-m", "\\MAILOUT\\B.120"}, "\ausage: pkzip -m ARCHIVE FILES\n"},
      {{"/c", "pkunzip", "-o", "\\MAILOUT\\B.120", "\\KARNIN"}, "\ausage: pkunzip -o ARCHIVES PATTERN DIR\n"},
      {{"/c", "pkunzip", "-o", "-d", "\\MAILOUT\\B.120", "*.*", "\\KARNIN"},
       "\apkunzip: option -d is not supported; usage: pkunzip -o ARCHIVES PATTERN DIR\n"},
      {{"/c", "pkunzip", "\\MAILOUT\\B.120", "*.*", "\\KARNIN"},
       "\apkunzip runs here only with -o; usage: pkunzip -o ARCHIVES PATTERN DIR\n"},
  };
  auto before = Snapshot(Root());
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& word : c.words) shown += " " + word;
    SCOPED_TRACE(shown);
    Result result = RunKarncmd(c.words);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.console, c.line);
    EXPECT_EQ(Snapshot(Root()), before);
  }
}

// Asking what the interpreter is touches nothing and is no refused command;
// only the word alone asks it.
TEST_F(CommandTest, VersionAndHelpTouchNothing) {
  auto before = Snapshot(Root());
  Result version = RunKarncmd({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.console, "KARNCMD  2.1\n");
  Result help = RunKarncmd({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.console.starts_with("KARNCMD  2.1\n")) << help.console;
  EXPECT_NE(help.console.find("Usage: karncmd /c pkzip -m ARCHIVE FILES\n"), std::string::npos) << help.console;
  EXPECT_NE(help.console.find("Exit codes: 0 done"), std::string::npos) << help.console;
  Result more = RunKarncmd({"--help", "/c"});
  EXPECT_EQ(more.exitCode, 2);
  EXPECT_EQ(Snapshot(Root()), before);
}

// A mistyped setting is a command that cannot be done: nothing is touched.
TEST_F(CommandTest, ASettingTheManualDoesNotListTouchesNothing) {
  auto before = Snapshot(Root());
  testsupport::RunResult run = testsupport::RunProgram(
      testsupport::KarncmdBinary(), {"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*"},
      {{"KARN_ROOT", Root()}, {"KARN_SYNC", "Never"}}, "/");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "\aKARN_SYNC=Never: KARN_SYNC takes always or never\n");
  EXPECT_EQ(Snapshot(Root()), before);
}

TEST_F(CommandTest, SwitchCommandAndOptionInAnyCaseWithAPathOrAnExtension) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"/C", "PKZIP", "-M", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*"},
           {"/c", "C:\\UTIL\\PkZip.EXE", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*"},
           // the tail in one piece, as a caller may pass it
           {" /c pkzip -m \\MAILOUT\\G0001045.120 \\KARNWORK\\*.*"}}) {
    SCOPED_TRACE(words[0] + " " + (words.size() > 1 ? words[1] : ""));
    std::filesystem::remove_all(Host("MAILOUT"));
    std::filesystem::create_directories(Host("MAILOUT"));
    WriteFile(Host("KARNWORK/K1500012.E05"), "report");

    Result result = RunKarncmd(words);

    EXPECT_EQ(result.exitCode, 0) << result.console;
    EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
    EXPECT_EQ(Members(Host("MAILOUT/G0001045.120")), (std::map<std::string, std::string>{{"K1500012.E05", "report"}}));
  }
  Result unzip = RunKarncmd({"/C", "PKUNZIP.COM", "-O", "\\MAILOUT\\G0001045.120", "K*.E*", "\\KARNWORK"});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.console;
  EXPECT_EQ(ListDirectory(Host("KARNWORK")), std::vector<std::string>{"K1500012.E05"});
}

// Only the word before the first operand is an option; a word with a dash
// after it is a name like any other, so it cannot silently change the
// command.
TEST_F(CommandTest, AWordWithADashAfterAnOperandIsAnOperand) {
  std::filesystem::create_directories(Host("KARNIN"));
  Result zip = RunKarncmd({"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*", "-m"});
  EXPECT_EQ(zip.exitCode, 1);
  EXPECT_EQ(zip.console,
            "\apkzip: no file matches -m\n"
            "Creating ZIP: \\MAILOUT\\G0001045.120\n"
            "  Adding: K1500012.E05\n");
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());

  Result unzip = RunKarncmd({"/c", "pkunzip", "-o", "\\MAILOUT\\G0001045.120", "*.*", "-d"});
  EXPECT_EQ(unzip.exitCode, 1);
  EXPECT_EQ(unzip.console, "\apkunzip: no directory -d\n");
  EXPECT_TRUE(ListDirectory(Host("KARNIN")).empty());
}

// The built program, as karn runs it: the tail split at blanks, the drive
// taken from KARN_ROOT.
TEST_F(CommandTest, TheBuiltProgramMovesAndExtracts) {
  const std::map<std::string, std::string> env{{"KARN_ROOT", Root()}};
  testsupport::RunResult zip = testsupport::RunProgram(
      testsupport::KarncmdBinary(), {"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*"}, env, "/");
  EXPECT_EQ(zip.exitCode, 0) << zip.output;
  EXPECT_EQ(zip.output, "Creating ZIP: \\MAILOUT\\G0001045.120\n  Adding: K1500012.E05\n");

  std::filesystem::create_directories(Host("KARNIN"));
  testsupport::RunResult unzip = testsupport::RunProgram(
      testsupport::KarncmdBinary(), {"/c", "pkunzip", "-o", "\\mailout\\g0???045.120", "k*.e*", "\\karnin"}, env, "/");
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
  EXPECT_EQ(testsupport::ReadFile(Host("KARNIN/K1500012.E05")), "report");

  testsupport::RunResult refused =
      testsupport::RunProgram(testsupport::KarncmdBinary(), {"/c", "echo", "hello"}, env, "/");
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.output, "\aBad command or file name: echo (karncmd runs only pkzip and pkunzip)\n");
}

// Another run holds the drive: the archiver waits as long as KARN_LOCK_WAIT
// allows, then gives up with its line and code 10, having touched nothing.
TEST_F(CommandTest, ADriveInUseByAnotherRunIsLeftAlone) {
  std::filesystem::create_directories(Host("KARNIN"));
  // The lock is the drive's root directory itself.
  int lock = ::open(Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  auto before = Snapshot(Root());
  const std::map<std::string, std::string> env{{"KARN_ROOT", Root()}, {"KARN_LOCK_WAIT", "1"}};
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*"},
                                             {"/c", "pkunzip", "-o", "\\MAILIN\\G0???001.012", "k*.e*", "\\KARNIN"}}) {
    SCOPED_TRACE(words[1]);
    testsupport::RunResult run = testsupport::RunProgram(testsupport::KarncmdBinary(), words, env, "/");
    EXPECT_EQ(run.exitCode, 10);
    EXPECT_EQ(run.output, "\aDrive C: is in use by another KARN run; gave up after 1 seconds\n");
    // The wait itself is said once, on standard error, as it begins.
    EXPECT_EQ(run.errors,
              "karncmd: Drive C: is in use by another KARN run; waiting up to 1 seconds\n"
              "karncmd: C:\\ is " +
                  Root() + ": another KARN run holds its lock\n");
    EXPECT_EQ(Snapshot(Root()), before);
  }
  ::close(lock);

  // Once the other run has ended the drive is free again.
  testsupport::RunResult run = testsupport::RunProgram(
      testsupport::KarncmdBinary(), {"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*"}, env, "/");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
}

// Run by a karn that holds the lock, the archiver is handed the lock's
// descriptor and works under it rather than waiting for its own parent.
TEST_F(CommandTest, TheLockOfTheKarnThatRunsItIsShared) {
  int lock = ::open(Root().c_str(), O_RDONLY | O_DIRECTORY);  // inherited by the child
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const std::map<std::string, std::string> env{
      {"KARN_ROOT", Root()}, {"KARN_LOCK_WAIT", "1"}, {"KARN_LOCK_FD", std::to_string(lock)}};

  testsupport::RunResult run = testsupport::RunProgram(
      testsupport::KarncmdBinary(), {"/c", "pkzip", "-m", "\\MAILOUT\\G0001045.120", "\\KARNWORK\\*.*"}, env, "/");
  ::close(lock);

  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "Creating ZIP: \\MAILOUT\\G0001045.120\n  Adding: K1500012.E05\n");
  EXPECT_TRUE(ListDirectory(Host("KARNWORK")).empty());
}

}  // namespace
}  // namespace bagtest
