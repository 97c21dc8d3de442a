// Running a child program without a shell and waiting for its end.
#include "common/dos/programs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/console.h"
#include "common/dos/directories.h"
#include "common/dos/environment.h"

namespace dos {

int RunProgram(const std::string& program, const std::string& tail) {
  std::vector<std::string> args{program};
  SplitInto(tail, ' ', args);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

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
    ::execvp(argv[0], argv.data());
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
  // The child may have changed any directory, within a tick of our own
  // changes.
  ForgetDirectories();
  if (got > 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace dos
