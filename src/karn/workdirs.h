// The directories at the root of the drive that KARN works in, and the
// host's mail directories beside them.  Each is named here once; a path
// spelled otherwise (in small letters) is one the host's own tools expect
// in that spelling and says so where it stands.
#pragma once

#include <string>

namespace karn {

// Karns waiting for BAG, and KARN.CTL.
inline const std::string kKarnOut = "\\KARNOUT";
// Karns that DIST has unpacked from the inbound bags.
inline const std::string kKarnIn = "\\KARNIN";
// BAG's copies of one node's Karns until pkzip moves them into its bag.
inline const std::string kKarnWork = "\\KARNWORK";
// The host's inbound and outbound mail.
inline const std::string kMailIn = "\\MAILIN";
inline const std::string kMailOut = "\\MAILOUT";

// The host's list of which node takes which conference.
inline const std::string kConsolFile = kMailOut + "\\GCONSOL.CTL";
// The nodes that take Karns, as BAG names it.
inline const std::string kKarnCtl = kKarnOut + "\\KARN.CTL";

// `name` in `directory`.
inline std::string InDirectory(const std::string& directory, const std::string& name) {
  return directory + "\\" + name;
}

}  // namespace karn
