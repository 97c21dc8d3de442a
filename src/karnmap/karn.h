// One Karn as its text says: the sponsor's and each relay's section with the
// nodes it listed.
#pragma once

#include <string>
#include <vector>

namespace karnmap {

// A system as a sponsor or relay line names it.  Texts are code page 437
// bytes without their trailing blanks.
struct SystemEntry {
  std::string address, code, flag, city;
};

// A downstream node as its feeder's node line lists it.
struct NodeEntry {
  std::string address, code, flag, city, note;
  bool takesKarns = false;  // mark "K": the feeder sends it Karns
};

// The section a system wrote: the sponsor line or a relay line, and the
// nodes that system listed under it.
struct Section {
  SystemEntry system;
  int day = 0;                        // the day it wrote its line
  std::string time;                   // "HH:MM", the sponsor's only
  std::vector<std::string> sponsors;  // a relay's up-arrow entries, as written
  std::vector<NodeEntry> nodes;
};

struct Karn {
  std::string source;  // where it was read: a path, for a message also its number
  std::string tag, title;
  std::vector<Section> sections;  // the sponsor's first, then each relay's in the order it passed
};

}  // namespace karnmap
