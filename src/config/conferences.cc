#include "config/conferences.h"

#include <algorithm>
#include <unordered_map>

#include "common/console.h"
#include "common/dos/paths.h"
#include "common/failure.h"
#include "common/text.h"
#include "config/hostconfig.h"

namespace config {

std::vector<Conference> ConferenceTable;

namespace {

// The table's entries by tag, in table order, as the routing section gave
// the tags.
std::unordered_map<std::string, std::vector<std::size_t>> entriesOfTag;

// The first entry at or after `from` whose tag is `tag`; the table's size
// when there is none.
std::size_t NextOfTag(const std::string& tag, std::size_t from) {
  const auto found = entriesOfTag.find(tag);
  if (found == entriesOfTag.end()) return ConferenceTable.size();
  const auto next = std::lower_bound(found->second.begin(), found->second.end(), from);
  return next == found->second.end() ? ConferenceTable.size() : *next;
}

const char* const kRoutingHeading = "ROUTING INSTRUCTIONS";
const char* const kDistributionHeading = "MESSAGE DISTRIBUTION";

// A section ends after its END line, or with its file when the END line is
// missing.
bool SectionGoesOn(common::TextFile& file, const std::string& workingText) {
  return workingText != "END" && !file.AtEnd();
}

// Leading blanks off, each step keeping at most 80 characters, the way the
// routing lines have always been taken apart.
std::string WithoutBlanks80(std::string text) {
  while (!text.empty() && text[0] == ' ') text = text.substr(1, 80);
  return text;
}

void AddConference(const std::string& tag) {
  ConferenceTable.emplace_back();
  ConferenceTable.back().Tag = tag;
}

// GEN: a routing line is a sponsored conference when the character three
// places before its first "/" is an E and the line holds a "$" anywhere.
// The working text stays the line as read.
void ReadSponsoredRoutingLine(std::string& line) {
  const std::size_t slash = line.find('/');
  if (slash == std::string::npos) return;
  const std::size_t start = slash >= 3 ? slash - 3 : 0;
  if (line[start] == 'E' && line.find('$') != std::string::npos) AddConference(line.substr(start, 7));
}

// DIST: the second word of a routing line is the tag when it begins with E;
// a "$" makes this system the sponsor, otherwise the text after ">" names it.
// The working text is left as the steps cut it, and the END test looks at
// that, so a blank-indented END ends this section too.
void ReadEchomailRoutingLine(std::string& text) {
  if (text == "END") return;
  text = WithoutBlanks80(text);
  const std::size_t blank = text.find(' ');
  text = blank == std::string::npos ? text.substr(0, 80) : text.substr(blank, 80);
  text = WithoutBlanks80(text);
  if (text.empty() || text[0] != 'E') return;
  AddConference(text.substr(0, 7));
  Conference& conference = ConferenceTable.back();
  if (text.find('$') != std::string::npos) {
    conference.Sponsor = "sponsor";
  } else {
    const std::size_t arrow = text.find('>');
    text = arrow == std::string::npos ? text.substr(0, 30) : text.substr(arrow + 1, 30);
    text = WithoutBlanks80(text);
    conference.Sponsor = text;
  }
}

// Each builder takes the routing lines apart in its own way; the working
// text that a line's reader leaves decides where the section ends.
void ReadSection(const std::string& fileName, const std::string& heading, void (*readLine)(std::string&)) {
  common::TextFile file;
  FindSectionHeading(file, fileName, heading);
  std::string text;
  do {
    text = file.ReadLine();
    readLine(text);
  } while (SectionGoesOn(file, text));
  file.Close();
}

// One distribution line against every entry in turn.  A match cuts the
// working text down, and the entries after it are compared with what is
// left, so a tag listed twice normally gets its area only once.  A line
// without a drive path gives the netmail area; a drive path that ends the
// line is the path to the end of the line.  Only entries whose tag equals
// the working text's first 7 characters can match, so the index leads from
// each match to the next entry after it that carries the tag the working
// text now begins with.
void ReadDistributionLine(std::string& text) {
  text = common::WithoutLeadingBlanks(text);
  for (std::size_t i = NextOfTag(text.substr(0, 7), 0); i < ConferenceTable.size();
       i = NextOfTag(text.substr(0, 7), i + 1)) {
    Conference& conference = ConferenceTable[i];
    const std::size_t drive = text.find(":\\");
    if (drive != std::string::npos) {
      text.erase(0, drive == 0 ? 0 : drive - 1);
      conference.AreaPath = text.substr(0, text.find(' '));
    } else {
      conference.AreaPath = NetmailAreaPath;
    }
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos) {
      text.erase(0, comma + 1);
      const std::size_t parenthesis = text.find('(');
      if (parenthesis != std::string::npos) text.erase(parenthesis);
      conference.Title = text;
    }
  }
}

// Underscores in the distribution file stand for blanks.
void UnderscoresToBlanks() {
  for (Conference& conference : ConferenceTable) conference.Title = common::Replace(conference.Title.str(), '_', ' ');
}

}  // namespace

void IndexConferences() {
  entriesOfTag.clear();
  for (std::size_t i = 0; i < ConferenceTable.size(); ++i) entriesOfTag[ConferenceTable[i].Tag.str()].push_back(i);
}

std::vector<const Conference*> ConferencesOfTag(const std::string& tag) {
  std::vector<const Conference*> entries;
  const auto found = entriesOfTag.find(tag);
  if (found == entriesOfTag.end()) return entries;
  // GEN's request scan empties tags after the index was made.
  for (std::size_t i : found->second)
    if (i < ConferenceTable.size() && ConferenceTable[i].Tag == tag) entries.push_back(&ConferenceTable[i]);
  return entries;
}

void FindSectionHeading(common::TextFile& file, const std::string& fileName, const std::string& heading) {
  file.OpenRead(fileName);
  // A heading on the last line starts an empty section, which is as useless
  // as no heading at all.
  while (file.ReadLine() != heading && !file.AtEnd()) {
  }
  if (file.AtEnd()) {
    common::WriteFailureLine(std::string(1, common::kBell) + "Unable to find \"" + heading + "\"");
    common::WriteExplanation(fileName + " is " + dos::HostPath(fileName) + ": no line reads exactly " + heading +
                             " with a line after it");
    file.Close();
    throw common::EndRun{2};
  }
}

void ReadSponsoredConferences() {
  common::WriteLine();
  common::WriteLine("Sponsored conferences ...");
  ClearConferenceTable();
  ReadSection(RoutingFile, kRoutingHeading, ReadSponsoredRoutingLine);
  IndexConferences();
  if (ConferenceTable.empty()) return;
  ReadSection(DistributionFile, kDistributionHeading, ReadDistributionLine);
  UnderscoresToBlanks();
  for (const Conference& conference : ConferenceTable)
    common::WriteLine(conference.Tag.str() + "  " + conference.Title.str());
}

void ReadEchomailAreas() {
  common::WriteLine("Echomail message areas ...");
  ClearConferenceTable();
  ReadSection(RoutingFile, kRoutingHeading, ReadEchomailRoutingLine);
  IndexConferences();
  ReadSection(DistributionFile, kDistributionHeading, ReadDistributionLine);
  UnderscoresToBlanks();
  for (Conference& conference : ConferenceTable) {
    std::string title = conference.Title;
    title.resize(conference.Title.max_size(), ' ');
    conference.Title = title;
  }
  for (const Conference& conference : ConferenceTable)
    common::WriteLine(conference.Tag.str() + " " + conference.Sponsor.str() + " " + conference.Title.str() + " " +
                      conference.AreaPath.str());
}

void ClearConferenceTable() {
  ConferenceTable.clear();
  entriesOfTag.clear();
}

}  // namespace config
