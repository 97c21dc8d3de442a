// Running a child program without a shell and waiting for its end.
#include "common/dos/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/dos/environment.h"
#include "common/dos/faults.h"
#include "common/dos/lock.h"

extern "C" char** environ;

namespace dos {

namespace {

// SIGCHLD at its default disposition for as long as it lives; what it was
// before comes back at the end.
class ChildSignalDefault {
 public:
  ChildSignalDefault() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    saved_ = ::sigaction(SIGCHLD, &dfl, &before_) == 0;
  }
  ~ChildSignalDefault() {
    if (saved_) ::sigaction(SIGCHLD, &before_, nullptr);
  }
  ChildSignalDefault(const ChildSignalDefault&) = delete;
  ChildSignalDefault& operator=(const ChildSignalDefault&) = delete;

 private:
  struct sigaction before_ {};
  bool saved_ = false;
};

// RunProgram's results for a child ended by a signal: kSignalled - N, below
// every exit code, kProgramNotStarted and kProgramEndUnknown.
constexpr int kSignalled = -1000;

// An anonymous file for the child's notes, closed at the end of the call.
class NotesFile {
 public:
  explicit NotesFile(bool wanted) : fd_(wanted ? ::memfd_create("karn-notes", MFD_CLOEXEC) : -1) {}
  ~NotesFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  NotesFile(const NotesFile&) = delete;
  NotesFile& operator=(const NotesFile&) = delete;
  int fd() const { return fd_; }
  // What the child wrote.
  std::string Read() const {
    std::string text;
    if (fd_ < 0) return text;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
    return text;
  }

 private:
  int fd_;
};

}  // namespace

std::string ProgramProblem(const std::string& program) {
  // As execvpe looks: a name with a "/" as it is, else each PATH directory.
  std::vector<std::string> candidates;
  if (program.find('/') != std::string::npos) {
    candidates.push_back(program);
  } else {
    std::vector<std::string> directories;
    SplitInto(LookupEnvironment("PATH"), ':', directories);
    for (const std::string& directory : directories) candidates.push_back(directory + "/" + program);
  }
  int problem = ENOENT;
  for (const std::string& candidate : candidates) {
    struct stat st;
    if (::stat(candidate.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) return std::string();
    problem = EACCES;
  }
  return std::strerror(problem);
}

int EndingSignal(int result) { return result < kSignalled && result > kSignalled - 128 ? kSignalled - result : 0; }

int RunProgram(const std::string& program, const std::string& tail, std::string* notes) {
  std::vector<std::string> args{program};
  SplitInto(tail, ' ', args);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  CountedOperation counted("run program", program);
  if (counted.injected()) return kProgramNotStarted;  // as if it could not be started
  // The child shares the drive's lock: the descriptor stays open across the
  // exec, and the environment names it.
  const int lockFd = LockDescriptor();
  std::vector<std::string> environment;
  const NotesFile notesFile(notes != nullptr);
  const std::string notesPrefix = std::string(kNotesVariable) + "=";
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    if (variable.substr(0, 13) != "KARN_LOCK_FD=" && !variable.starts_with(notesPrefix))
      environment.emplace_back(*entry);
  }
  if (lockFd >= 0) environment.push_back("KARN_LOCK_FD=" + std::to_string(lockFd));
  if (notesFile.fd() >= 0) environment.push_back(notesPrefix + std::to_string(notesFile.fd()));
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  common::FlushConsole();
  (void)std::fflush(stderr);
  // An ignored SIGCHLD survives the exec of karn itself, and with it the
  // kernel reaps the child at once: its status would be lost and waitpid
  // fail with ECHILD.  The default holds while the child runs, and the
  // child inherits it.
  const ChildSignalDefault childSignal;
  // A close-on-exec pipe tells the parent whether the exec itself failed.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return kProgramNotStarted;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return kProgramNotStarted;
  }
  if (pid == 0) {
    ::close(report[0]);
    if (lockFd >= 0) ::fcntl(lockFd, F_SETFD, 0);
    if (notesFile.fd() >= 0) ::fcntl(notesFile.fd(), F_SETFD, 0);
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
  pid_t waited;
  do waited = ::waitpid(pid, &status, 0);
  while (waited < 0 && errno == EINTR);
  if (got > 0) return kProgramNotStarted;
  if (notes) *notes = notesFile.Read();
  if (waited != pid) return kProgramEndUnknown;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return kSignalled - WTERMSIG(status);
  return kProgramNotStarted;
}

void WriteNotes(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace dos
