// Reading one routing report's lines into a Karn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "karnmap/karn.h"

namespace karnmap {

// The report's first line begins with this.
extern const char* const kHeaderStart;

// Whether a text (its lines) is a routing report: its first line is the header.
bool IsKarnText(const std::vector<std::string>& lines);

// The Karn a report's lines hold; nullopt and the reason in `why` for a
// damaged one.  Box characters and their plain XOFF forms are both read.
std::optional<Karn> ParseKarn(const std::vector<std::string>& lines, const std::string& source, std::string& why);

}  // namespace karnmap
