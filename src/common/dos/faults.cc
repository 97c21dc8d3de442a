// The failure-injection and writer hooks: count the DOS layer's operations.
#include "common/dos/faults.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/dos/environment.h"
#include "common/dos/errors.h"
#include "common/failure.h"

namespace dos {

namespace {

int countdown = 0;    // operations until the armed one; 0 = off
int armedNumber = 0;  // the N the hook was armed with, for its line
int injectError = 0;  // the error to inject; 0 = kill instead
bool environmentRead = false;
bool fired = false;

int writerCountdown = 0;  // operations until the writer runs; 0 = off
int writerNumber = 0;
std::string writerCommand;
bool writerRead = false;
bool writerRan = false;

// The decimal number `text` starts with, and in `end` where it stops; 0
// where it starts with none.
int LeadingNumber(std::string_view text, std::size_t& end) {
  int n = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  end = static_cast<std::size_t>(stop - text.data());
  return error == std::errc() ? n : 0;
}

void ReadWriterFromEnvironment() {
  if (writerRead) return;
  writerRead = true;
  const char* at = std::getenv("KARN_WRITE_AT");
  const char* writer = std::getenv("KARN_WRITER");
  std::size_t end = 0;
  const int n = at ? LeadingNumber(at, end) : 0;
  if (writer && n > 0) WriteBeforeOperation(n, writer);
}

void ReadFromEnvironment() {
  if (environmentRead) return;
  environmentRead = true;
  const char* value = std::getenv("KARN_FAIL_AT");
  if (!value) return;
  // "N:kill" or "N:ERROR".
  const std::string_view setting = value;
  std::size_t end = 0;
  const int n = LeadingNumber(setting, end);
  if (n <= 0 || end >= setting.size() || setting[end] != ':') return;
  const std::string_view rest = setting.substr(end + 1);
  const std::string_view word = rest.substr(0, rest.find_first_of(" \t\n"));
  const int error = LeadingNumber(rest, end);
  if (word == "kill")
    KillAfterOperation(n);
  else if (error > 0)
    FailOperation(n, error);
}

// Straight to file descriptor 2, so nothing buffered can lose it before a
// kill.
void Announce(const char* operation, const std::string& path) {
  std::string line = "KARN_FAIL_AT: operation " + std::to_string(armedNumber) + ": " + operation + " " + path + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void WriteLineToErrors(const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Runs the writer and waits for it; what it does is its own affair, so its
// outcome is not looked at.  Nothing of ours is held open across its exec:
// every descriptor of the layer is close-on-exec.
void RunWriter(const char* operation, const std::string& path) {
  writerRan = true;
  WriteLineToErrors("KARN_WRITE_AT: operation " + std::to_string(writerNumber) + ": " + operation + " " + path + "\n");
  std::vector<std::string> words;
  SplitInto(writerCommand, ' ', words);
  if (words.empty()) return;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  (void)std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) return;
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void WriteBeforeOperation(int n, const std::string& writer) {
  writerRead = true;
  writerCountdown = n > 0 && !writer.empty() ? n : 0;
  writerNumber = n;
  writerCommand = writer;
  writerRan = false;
}

bool WriterRan() { return writerRan; }

void FailOperation(int n, int error) {
  environmentRead = true;
  countdown = n > 0 && error != 0 ? n : 0;
  fired = false;
  armedNumber = n;
  injectError = error;
}

void KillAfterOperation(int n) {
  environmentRead = true;
  countdown = n > 0 ? n : 0;
  fired = false;
  armedNumber = n;
  injectError = 0;
}

namespace {

const CountedOperation* innermost = nullptr;  // the counted operation running now

}  // namespace

CountedOperation::CountedOperation(const char* operation, const std::string& path)
    : operation_(operation), path_(path), outer_(innermost) {
  ReadWriterFromEnvironment();
  if (writerCountdown > 0 && --writerCountdown == 0) RunWriter(operation, path);
  innermost = this;
  ReadFromEnvironment();
  if (countdown <= 0 || --countdown > 0) return;
  fired = true;
  if (injectError != 0) {
    Announce(operation_, path_);
    injected_ = injectError;
  } else {
    killAfter_ = true;
  }
}

CountedOperation::~CountedOperation() {
  innermost = outer_;
  if (!killAfter_) return;
  Announce(operation_, path_);
  ::kill(::getpid(), SIGKILL);
}

bool FaultFired() { return fired; }

void CountedOperation::FailIfInjected() const {
  if (injected_ != 0) FailWithNumber(injected_, operation_, path_);
}

void FailInCurrentOperation(int number, const std::string& otherwise) {
  if (innermost) FailWithNumber(number, innermost->operation_, innermost->path_);
  common::Fail(number, otherwise);
}

}  // namespace dos
