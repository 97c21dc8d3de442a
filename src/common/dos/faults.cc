// The failure-injection hook: counts the DOS layer's operations.
#include "common/dos/faults.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/dos/errors.h"
#include "common/failure.h"

namespace dos {

namespace {

int countdown = 0;        // operations until the armed one; 0 = off
int armedNumber = 0;      // the N the hook was armed with, for its line
int injectError = 0;      // the error to inject; 0 = kill instead
bool environmentRead = false;
bool fired = false;

void ReadFromEnvironment() {
  if (environmentRead) return;
  environmentRead = true;
  const char* value = std::getenv("KARN_FAIL_AT");
  if (!value) return;
  int n = 0, error = 0;
  char word[8] = {};
  if (std::sscanf(value, "%d:%7s", &n, word) == 2 && n > 0 && std::strcmp(word, "kill") == 0) {
    KillAfterOperation(n);
  } else if (std::sscanf(value, "%d:%d", &n, &error) == 2 && n > 0 && error > 0) {
    FailOperation(n, error);
  }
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

}  // namespace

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
