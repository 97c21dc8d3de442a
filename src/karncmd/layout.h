// Where the members of a bag lie: the check that refuses a bag whole before
// any member is taken from it.
#pragma once

#include <string>

#include "karncmd/refusal.h"
#include "karncmd/zipholder.h"

namespace karncmd {

// Why the bag `bytes`, opened by libzip as `archive`, is refused whole: its
// central directory cannot be read to the same members that libzip sees,
// it needs ZIP64, or two members share bytes (the overlapping zip bomb).
Refusal LayoutRefusal(const std::string& bytes, zip_t* archive);

}  // namespace karncmd
