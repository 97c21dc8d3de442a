// The table of the conferences that one run works on, built from the
// routing instructions and message distribution sections.
#pragma once

#include <string>
#include <vector>

#include "common/shorttext.h"
#include "common/textfile.h"

namespace config {

struct Conference {
  common::ShortText<7> Tag;
  common::ShortText<20> Title;
  common::ShortText<30> AreaPath;
  common::ShortText<30> Sponsor;
};

// Entries in use, in the order of their routing lines; no fixed limit.
extern std::vector<Conference> ConferenceTable;
// The number of entries in use.
inline int ConferenceCount() { return static_cast<int>(ConferenceTable.size()); }

// Indexes the table by tag; the builders do it once the routing section is
// read, and whoever fills the table otherwise must do it too.
void IndexConferences();
// The entries whose Tag is `tag`, in table order.
std::vector<const Conference*> ConferencesOfTag(const std::string& tag);

// Opens `file` and leaves it on the line after `heading`, or writes the bell
// line and ends the run with code 2.
void FindSectionHeading(common::TextFile& file, const std::string& fileName, const std::string& heading);

// GEN: the conferences this system sponsors, with their areas and titles.
void ReadSponsoredConferences();
// DIST: every conference of the routing instructions, with its sponsor.
void ReadEchomailAreas();

// Empties the table and its index.
void ClearConferenceTable();

}  // namespace config
