// Why a bag, a member or a file is not taken: every check of karncmd answers
// with one of these, so that "no reason" cannot be mistaken for a reason.
#pragma once

#include <optional>
#include <string>

namespace karncmd {

// The reason, fit to follow the name of what is refused on a console line;
// empty (std::nullopt) when nothing stands in the way.
using Refusal = std::optional<std::string>;

}  // namespace karncmd
