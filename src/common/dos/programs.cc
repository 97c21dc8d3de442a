// Running a child program without a shell and waiting for its end.
#include "common/dos/programs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/dos/environment.h"
#include "common/dos/faults.h"
#include "common/dos/lock.h"

extern "C" char** environ;

namespace dos {

int RunProgram(const std::string& program, const std::string& tail) {
  std::vector<std::string> args{program};
  SplitInto(tail, ' ', args);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  CountedOperation counted("run program", program);
  if (counted.injected()) return -1;  // as if it could not be started
  // The child shares the drive's lock: the descriptor stays open across the
  // exec, and the environment names it.
  const int lockFd = LockDescriptor();
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (std::string_view(*entry).substr(0, 13) != "KARN_LOCK_FD=") environment.emplace_back(*entry);
  if (lockFd >= 0) environment.push_back("KARN_LOCK_FD=" + std::to_string(lockFd));
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  common::FlushConsole();
  std::fflush(stderr);
  // A close-on-exec pipe tells the parent whether the exec itself failed.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(report[0]);
    if (lockFd >= 0) ::fcntl(lockFd, F_SETFD, 0);
    ::execvpe(argv[0], argv.data(), envp.data());
    int error = errno;
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  ::close(report[1]);
  int execError = 0;
  ssize_t got;
  do got = ::read(report[0], &execError, sizeof execError);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (got > 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace dos
