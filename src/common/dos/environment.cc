// Environment lookup and the command line split at blanks.
#include "common/dos/environment.h"

#include <cstdlib>
#include <cstring>

// Reads variables from the process environment on each call, but keeps the command line in one
// shared list, which SetCommandLine must fill before the parameter functions have anything to
// report.
extern char** environ;

namespace dos {

namespace {
std::vector<std::string> parameters;
}  // namespace

std::string LookupEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

std::vector<std::string> EnvironmentNames(const std::string& prefix) {
  std::vector<std::string> names;
  // environ itself can be null, for example after clearenv.
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (!equals) continue;
    std::string name(*entry, static_cast<std::size_t>(equals - *entry));
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

void SplitInto(const std::string& text, char separator, std::vector<std::string>& pieces) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    // Steps over the separator; after a piece that runs to the end of the text, start is size + 1
    // and the loop ends. With two blanks between a and b, "a" is taken at 0, the empty piece at 2
    // is skipped and "b" is taken at 3.
    start = end + 1;
  }
}

void SetCommandLine(int argc, const char* const* argv) {
  parameters.clear();
  for (int i = 1; i < argc; ++i) SplitInto(argv[i], ' ', parameters);
}

int ParameterCount() { return static_cast<int>(parameters.size()); }

std::string CommandLineParameter(int number) {
  if (number < 1 || number > ParameterCount()) return std::string();
  return parameters[static_cast<std::size_t>(number - 1)];
}

}  // namespace dos
