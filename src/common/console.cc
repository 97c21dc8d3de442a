// Console output, written to standard output byte for byte.
#include "common/console.h"

#include <cstdio>

namespace common {

void Write(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

void WriteLine(std::string_view text) {
  Write(text);
  std::fputc('\n', stdout);
}

void FlushConsole() { std::fflush(stdout); }

}  // namespace common
