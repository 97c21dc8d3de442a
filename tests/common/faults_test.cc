#include "common/dos/faults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/dos/faults.h"
#include "common/dos/files.h"
#include "common/dos/programs.h"
#include "common/dos/search.h"
#include "common/dos/sync.h"
#include "common/failure.h"
#include "support/capture.h"
#include "support/drivec.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using FaultsTest = testsupport::DriveCTest;

TEST_F(FaultsTest, TryFormsReturnTheInjectedNumber) {
  WriteFile(Host("A.TXT"), "a");
  dos::File file;
  dos::FailOperation(1, 39);
  EXPECT_EQ(dos::TryOpen("\\A.TXT", dos::OpenMode::kRead, file), 39);
  EXPECT_TRUE(dos::FaultFired());
  dos::FailOperation(1, 21);
  EXPECT_EQ(dos::TryEraseFile("\\A.TXT"), 21);
  // The injected failure comes instead of the erase, so the file must still be there.
  EXPECT_TRUE(testsupport::FileExists(Host("A.TXT")));
  dos::FailOperation(1, 5);
  EXPECT_EQ(dos::SearchDirectory("\\*.TXT", dos::kArchive).code, 5);
  dos::FailOperation(1, 5);
  EXPECT_EQ(dos::RunProgram("/bin/true", ""), -1);  // as if it could not be started
  // Only the one operation fails; past it the hook has fired no more.
  dos::FailOperation(2, 5);
  // The search counts as one operation, so a fault armed for the second is not reached. Arming
  // also cleared the fired flag left by the earlier faults.
  EXPECT_EQ(dos::SearchDirectory("\\*.TXT", dos::kArchive).code, 0);
  EXPECT_FALSE(dos::FaultFired());
}

// Every operation counts, each under its own name, in the order made.
TEST_F(FaultsTest, EveryOperationCounts) {
  WriteFile(Host("A.TXT"), "abc");
  std::vector<std::string> named;
  for (int n = 1;; ++n) {
    dos::FailOperation(n, 31);
    const auto outcome = testsupport::Capture([] {
      dos::File file;
      if (int error = dos::TryOpen("\\A.TXT", dos::OpenMode::kReadWrite, file)) common::Fail(error, "open");
      char bytes[3];
      dos::Size(file);
      dos::Position(file);
      dos::Seek(file, 0);
      dos::Read(file, bytes, 3);
      dos::Write(file, "d", 1);
      dos::Truncate(file, 4);
      dos::SyncFile(file);
      dos::Close(file);
      dos::MakeDirectory("\\SUB");
      dos::RenameFile("\\A.TXT", "\\SUB\\B.TXT");
      if (dos::SearchDirectory("\\SUB\\*.*", dos::kArchive).code != 0) common::Fail(31, "search");
      dos::SyncDirectory("\\SUB");
      dos::File closed;  // written and closed earlier, synced by its name
      closed.path = "\\SUB\\B.TXT";
      closed.hostPath = dos::HostPath(closed.path);
      dos::SyncStarted(closed);
      if (dos::TryEraseFile("\\SUB\\B.TXT")) common::Fail(31, "erase");
    });
    if (!dos::FaultFired()) break;
    EXPECT_EQ(outcome.runError, 31) << "operation " << n;
    named.push_back(std::to_string(n));
    dos::FailOperation(0, 0);
    std::filesystem::remove_all(Host("SUB"));
    WriteFile(Host("A.TXT"), "abc");
    ASSERT_LT(n, 100);
  }
  EXPECT_EQ(named.size(), 15u);
}

// The kill happens right after the operation has taken effect, and its line
// on standard error names it.
TEST_F(FaultsTest, KillsTheProcessRightAfterTheNthOperation) {
  int errors[2];
  ASSERT_EQ(::pipe(errors), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(errors[1], 2);
    // The open is operation 1 and the first write operation 2, so the second write must not
    // happen. Reaching _exit would mean that no kill came, and the WIFSIGNALED check would fail.
    dos::KillAfterOperation(2);
    dos::File file;
    dos::Open("\\k.txt", dos::OpenMode::kCreate, file);
    dos::Write(file, "written", 7);
    dos::Write(file, " never", 6);
    _exit(0);
  }
  ::close(errors[1]);
  std::string line;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(errors[0], buffer, sizeof buffer)) > 0) line.append(buffer, static_cast<std::size_t>(n));
  ::close(errors[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // The message gives the path as the program spelled it, in lower case, while the file on the
  // disk is K.TXT.
  EXPECT_EQ(line, "KARN_FAIL_AT: operation 2: write \\k.txt\n");
  EXPECT_EQ(ReadFile(Host("K.TXT")), "written");
}

// The writer hook runs its program right before the Nth operation, which
// then goes ahead and sees what the program wrote; its line names the
// operation.
TEST_F(FaultsTest, TheWriterRunsRightBeforeTheNthOperation) {
  WriteFile(Host("A.TXT"), "as read");
  WriteFile(Host("writer.sh"), "printf 'as written' > '" + Host("A.TXT") + "'\n");
  int errors[2];
  ASSERT_EQ(::pipe(errors), 0);
  const int saved = ::dup(2);
  ::dup2(errors[1], 2);
  dos::WriteBeforeOperation(2, "/bin/sh " + Host("writer.sh"));
  dos::File file;
  dos::Open("\\A.TXT", dos::OpenMode::kRead, file);  // operation 1: before the writer
  char bytes[16] = {};
  const std::size_t got = dos::Read(file, bytes, sizeof bytes);  // operation 2: after it
  dos::Close(file);
  const bool ran = dos::WriterRan();
  dos::WriteBeforeOperation(0, "");
  ::dup2(saved, 2);
  ::close(saved);
  ::close(errors[1]);
  char line[256] = {};
  const ssize_t n = ::read(errors[0], line, sizeof line - 1);
  ::close(errors[0]);
  EXPECT_TRUE(ran);
  EXPECT_EQ(std::string(bytes, got), "as written");
  EXPECT_EQ(std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0), "KARN_WRITE_AT: operation 2: read \\A.TXT\n");
}

// The environment's form, as the sweeps give it to a whole program.
TEST_F(FaultsTest, TheEnvironmentArmsTheHook) {
  WriteFile(Host("MAILIN/x"), "");
  WriteFile(Host("KARNIN/x"), "");
  const std::vector<std::string> unpack = {"/c", "pkunzip", "-o", "\\MAILIN\\G0*.*", "K*.E*", "\\KARNIN"};
  auto run = [&](const std::string& failAt) {
    return testsupport::RunProgram(testsupport::KarncmdBinary(), unpack,
                                   {{"KARN_ROOT", root.path()}, {"KARN_FAIL_AT", failAt}}, root.path());
  };
  testsupport::RunResult killed = run("1:kill");
  EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
  EXPECT_EQ(killed.errors.rfind("KARN_FAIL_AT: operation 1: ", 0), 0u) << "[" << killed.errors << "]";
  testsupport::RunResult past = run("1000:kill");
  EXPECT_EQ(past.errors.find("KARN_FAIL_AT"), std::string::npos) << past.errors;
  EXPECT_NE(past.exitCode, 128 + SIGKILL);
}

}  // namespace
