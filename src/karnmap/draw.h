// The pictures: one SVG per conference tree, or one HTML page of them all.
#pragma once

#include <map>
#include <string>

#include "karnmap/layout.h"
#include "karnmap/merge.h"

namespace karnmap {

// The style sheet of a picture's classes, in the SVG and on the page alike.
extern const char* const kPictureStyle;

// The classes of a feed's line: "feed", then "routed" and "problem" as it is.
std::string FeedClass(const FeedPath& feed);

// The arrowhead at the end of a routed feed, pointing up into its system.
std::string ArrowData(const FeedPath& feed);

// The picture of one conference's tree.  `standalone` adds the XML
// declaration that a file of its own carries.
std::string DrawConference(const Conference& conference, int maxDelay, bool standalone);

// One HTML page: a table of contents of the conferences, problems first, and
// one picture at a time, drawn by the page when it is opened, with pan and
// zoom, a search for a system, and the tree as a table under it.
std::string HtmlPage(const std::map<std::string, Conference>& conferences, int maxDelay);

}  // namespace karnmap
