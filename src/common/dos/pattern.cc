// DOS pattern matching of bare names, without allocating.
#include "common/dos/pattern.h"

namespace dos {

namespace {

char Capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool MatchPart(std::string_view text, std::string_view pattern) {
  std::size_t j = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (j < text.size()) ++j;  // at the part's end "?" matches nothing
      continue;
    }
    if (j >= text.size() || Capital(p) != Capital(text[j])) return false;
    ++j;
  }
  return j == text.size();
}

// Name and extension, split at the last dot (an empty extension without one).
void SplitName(std::string_view name, std::string_view& base, std::string_view& extension) {
  std::size_t dot = name.rfind('.');
  base = dot == std::string_view::npos ? name : name.substr(0, dot);
  extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  std::string_view base, extension, patternBase, patternExtension;
  SplitName(name, base, extension);
  SplitName(pattern, patternBase, patternExtension);
  return MatchPart(base, patternBase) && MatchPart(extension, patternExtension);
}

}  // namespace dos
