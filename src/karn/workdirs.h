// The directories at the root of the drive that KARN works in, and the
// host's mail directories beside them.  Each is named here once; a path
// spelled otherwise (in small letters) is one the host's own tools expect
// in that spelling and says so where it stands.
#pragma once

#include <string>

#include "common/workdirectories.h"

namespace karn {

// The directories themselves are named in the DOS layer, which guards
// them against links.
using common::kKarnIn;
using common::kKarnOut;
using common::kKarnWork;
using common::kMailIn;
using common::kMailOut;

// The host's list of which node takes which conference.
inline const std::string kConsolFile = kMailOut + "\\GCONSOL.CTL";
// The nodes that take Karns, as BAG names it.
inline const std::string kKarnCtl = kKarnOut + "\\KARN.CTL";

// `name` in `directory`.
inline std::string InDirectory(const std::string& directory, const std::string& name) {
  return directory + "\\" + name;
}

}  // namespace karn
