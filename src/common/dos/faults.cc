// The failure-injection hook: counts the DOS layer's operations.
#include "common/dos/faults.h"

#include <cstdio>
#include <cstdlib>

#include "common/dos/errors.h"

namespace dos {

namespace {

int injectCountdown = 0;
int injectError = 0;
bool injectFromEnvironmentRead = false;

void ReadInjectionFromEnvironment() {
  if (injectFromEnvironmentRead) return;
  injectFromEnvironmentRead = true;
  const char* value = std::getenv("KARN_FAIL_AT");
  if (!value) return;
  int n = 0, error = 0;
  if (std::sscanf(value, "%d:%d", &n, &error) == 2 && n > 0 && error > 0) {
    injectCountdown = n;
    injectError = error;
  }
}

}  // namespace

void FailOperation(int n, int error) {
  injectFromEnvironmentRead = true;
  injectCountdown = n;
  injectError = error;
}

void CountOperation(const char* operation, const std::string& path) {
  ReadInjectionFromEnvironment();
  if (injectCountdown <= 0) return;
  if (--injectCountdown == 0) FailWithNumber(injectError, operation, path);
}

}  // namespace dos
