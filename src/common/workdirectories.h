// The directories at the root of the current drive that the program works
// in: the host's mail directories and the program's own.
#pragma once

#include <string>

namespace common {

// Inbound bags, read by DIST.
inline const std::string kMailIn = "\\MAILIN";
// Outbound bags and the host's GCONSOL.CTL.
inline const std::string kMailOut = "\\MAILOUT";
// Karns made or received, waiting for BAG; KARN.CTL.
inline const std::string kKarnOut = "\\KARNOUT";
// Karns unpacked by DIST.
inline const std::string kKarnIn = "\\KARNIN";
// Karns gathered for one bag.
inline const std::string kKarnWork = "\\KARNWORK";

}  // namespace common
