// One line of the host's node list NODELIST.BBS, taken apart in its fixed
// columns.
#pragma once

#include <string>

#include "common/shorttext.h"

namespace config {

// The fields of a node-list line that the program reads.
struct NodelistEntry {
  common::ShortText<7> Address;  // columns 1-7: net, "/", node, three digits each
  common::ShortText<12> Note;    // columns 9-20
  common::ShortText<2> Code;     // columns 22-23
  common::ShortText<14> City;    // columns 25-38, each "_" turned into a blank
  common::ShortText<1> Flag;     // column 39, "*" and "+" turned into "C"
};

// The fields of `line`; a column range past the line's end gives the part
// that exists, or an empty text.
NodelistEntry ParseNodelistLine(const std::string& line);

}  // namespace config
