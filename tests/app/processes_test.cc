// No process of a run outlives it, and nothing keeps the drive's lock once
// the run has ended: not even where close_range(2) fails, so that nothing a
// helper process inherited could be shed by it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/hosttree.h"

namespace {

using testsupport::TempDir;

// The processes whose parent is this one.
std::vector<pid_t> Children() {
  std::vector<pid_t> found;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("PPid:")) {
        if (line.substr(line.find_first_not_of(" \t", 5)) == self) found.push_back(std::stoi(name));
        break;
      }
  }
  return found;
}

TEST(ProcessesTest, NoProcessOutlivesARunNorKeepsTheLock) {
  // Orphans of the run become this process's children, where they can be
  // seen (and put down).
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const struct {
    const char* what;
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"karncmd pkunzip",
       testsupport::KarncmdBinary(),
       {"/c", "pkunzip", "-o", "\\mailin\\g0???001.012", "k*.e*", "\\karnin"}},
      {"karn DIST", testsupport::KarnBinary(), {"DIST"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root, out;
    testsupport::BuildSponsorTree(root.path());
    std::filesystem::create_directories(root / "KARNIN");
    std::map<std::string, std::string> env = testsupport::KarnEnvironment(root.path(), "1992-03-07 09:05:00", {});
    env["LD_PRELOAD"] += std::string(":") + CLOSE_RANGE_FAILS;
    testsupport::ExecLine line;
    testsupport::MakeExecLine(c.program, c.args, env, line);
    // Output to a file: a leftover holding a pipe's end would keep a reader
    // of the pipe waiting.
    const std::string output = out / "output";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || ::chdir(root.path().c_str()) != 0) _exit(127);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execve(line.argv[0], line.argv.data(), line.envp.data());
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::ReadFile(output);

    const std::vector<pid_t> left = Children();
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) left behind";
    int drive = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(drive, 0);
    EXPECT_EQ(::flock(drive, LOCK_EX | LOCK_NB), 0) << "the drive's lock is still held";
    ::close(drive);
    for (pid_t leftover : left) {
      ::kill(leftover, SIGKILL);
      ::waitpid(leftover, nullptr, 0);
    }
  }
}

}  // namespace
