// DOS file-name patterns ("*" and "?").
#pragma once

#include <string_view>

namespace dos {

// Whether a bare name matches a DOS pattern; never fails.  Name and extension
// (split at the last dot) are matched separately and case-blind; "*" takes
// the rest of its part, "?" one character, or none at the part's end.
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace dos
