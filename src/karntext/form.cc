// The Karn text's head line and its plain form.
#include "karntext/form.h"

namespace karntext {

std::string HeadLine(std::string_view version) { return std::string(kHeadStart) + "  " + std::string(version); }

void ToPlain(std::string& line) {
  static constexpr struct { char from, to; } kPlain[] = {{'\xBA', '|'}, {'\xC7', '|'}, {'\xC4', '-'}, {'\x18', '^'}};
  for (const auto& pair : kPlain)
    for (char& c : line)
      if (c == pair.from) c = pair.to;
}

}  // namespace karntext
