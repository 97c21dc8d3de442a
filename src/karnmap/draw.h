// The pictures: one SVG per conference tree, or one HTML page of them all.
#pragma once

#include <map>
#include <string>

#include "karnmap/merge.h"

namespace karnmap {

// The picture of one conference's tree.  `standalone` adds the XML
// declaration that a file of its own carries; in an HTML page it is left out.
std::string DrawConference(const Conference& conference, int maxDelay, bool standalone);

// One HTML page holding every conference's picture and a table of contents.
std::string HtmlPage(const std::map<std::string, Conference>& conferences, int maxDelay);

}  // namespace karnmap
