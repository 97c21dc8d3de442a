// karn --check: the host's configuration read the way the modes read it,
// and what would go wrong in the night said before it.  It only looks: the
// files are opened for reading (the record files as the run opens them, so
// that a read-only one is found), no directory is made and no lock taken.
#include "app/check.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/daynumber.h"
#include "common/dos/clock.h"
#include "common/dos/environment.h"
#include "common/dos/errors.h"
#include "common/dos/lock.h"
#include "common/dos/paths.h"
#include "common/failure.h"
#include "common/recordfile.h"
#include "common/settings.h"
#include "common/text.h"
#include "common/textfile.h"
#include "common/workdirectories.h"
#include "config/hostconfig.h"
#include "config/nodelist.h"
#include "config/runstate.h"

namespace app {

namespace {

using common::Columns;

// Kept at namespace scope so that free helpers such as ReadText can count too. Run sets it to
// zero, and its exit code depends on whether it is still zero at the end. A message that is no
// finding goes through WriteLine without touching it.
int findings = 0;

// "C:\BBS\ROUTING.BBS (/srv/bbs/BBS/ROUTING.BBS) line 3: what".
void Found(const std::string& dosPath, const std::string& where, const std::string& what) {
  ++findings;
  std::string line = dosPath + " (" + dos::HostPath(dosPath) + ")";
  // A finding about a file as a whole passes an empty `where`, and the colon then follows the host
  // path directly.
  if (!where.empty()) line += " " + where;
  common::WriteLine(line + ": " + what);
}

std::string LineNumber(std::size_t number) { return "line " + std::to_string(number); }
std::string RecordNumber(std::size_t number) { return "record " + std::to_string(number); }

// Valid after CheckEnvironment has filled ConfigPath: with C:\BBS there, "VEVIVO.BBS" becomes
// "C:\BBS\VEVIVO.BBS".
std::string InConfigPath(const std::string& name) { return config::ConfigPath.str() + "\\" + name; }

// A text file's lines as the run reads them: a line is read before the end
// is tested, so an empty file is one empty line.  A file that cannot be
// read is a finding; `consequence` says what it does to the night.
bool ReadText(const std::string& path, std::vector<std::string>& lines, const std::string& consequence) {
  lines.clear();
  try {
    common::TextFile file;
    file.OpenRead(path);
    do lines.push_back(file.ReadLine());
    while (!file.AtEnd());
    file.Close();
    return true;
  } catch (const common::RunError& error) {
    Found(path, "", "cannot be read (" + common::RunErrorLine(error) + "): " + consequence);
    // Lines read before the failure stay in `lines`, so a caller has to go by the return value and
    // not by whether the vector is empty.
    return false;
  }
}

// A record file's whole records, opened for reading and writing as the run
// opens it; its size in bytes goes to `size`.
bool ReadRecords(const std::string& path, std::size_t recordSize, std::vector<std::string>& records, int64_t& size,
                 const std::string& consequence) {
  records.clear();
  try {
    common::RecordFile file;
    file.Open(path, recordSize);
    // The size is handed out beside the records because a cut-off last record does not show in the
    // vector; callers find it by the remainder of size and record length.
    size = file.SizeInBytes();
    std::string record(recordSize, '\0');
    for (int64_t i = 0; i < file.RecordCount(); ++i) {
      // The buffer is used again for the next record, so push_back has to store a copy.
      file.ReadRecord(record.data());
      records.push_back(record);
    }
    file.Close();
    return true;
  } catch (const common::RunError& error) {
    Found(path, "", "cannot be opened as the run opens it (" + common::RunErrorLine(error) + "): " + consequence);
    return false;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "E", two digits, "/", three digits: the only form whose Karn name gives
// the conference back.
bool IsTag(const std::string& tag) {
  // The length test stands first because the tests after it index up to tag[6]. "E05/012" passes;
  // "E5/012" has six characters and fails before a digit is looked at.
  return tag.size() == 7 && tag[0] == 'E' && IsDigit(tag[1]) && IsDigit(tag[2]) && tag[3] == '/' && IsDigit(tag[4]) &&
         IsDigit(tag[5]) && IsDigit(tag[6]);
}

// The lines of a section: the 1-based line numbers after `heading` up to
// END.  False, with the finding, when the heading is missing or last.
bool SectionLines(const std::string& path, const std::vector<std::string>& lines, const std::string& heading,
                  std::vector<std::size_t>& section, bool stripBlanksForEnd) {
  // The heading has to be the entire line, with no blanks around it. A section whose first line is
  // END comes back empty but true; one without END runs to the end of the file.
  section.clear();
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != heading) ++at;
  // One test covers both failures. In a file of 5 lines, `at` is 5 when the heading is missing and
  // 4 when it is the last line, and either gives at + 1 >= 5.
  if (at + 1 >= lines.size()) {
    Found(path, "",
          "has no line " + heading + " with lines after it: the run ends with \"Unable to find \"" + heading +
              "\"\" and exit code 2");
    return false;
  }
  for (std::size_t i = at + 1; i < lines.size(); ++i) {
    // With stripBlanksForEnd an indented END closes the section too; without it, such a line is
    // taken as one more line of the section.
    const std::string text = stripBlanksForEnd ? common::WithoutLeadingBlanks(lines[i]) : lines[i];
    if (text == "END") break;
    // The numbers stored are the ones shown to the sysop, so a caller reads the text as
    // lines[number - 1].
    section.push_back(i + 1);
  }
  return true;
}

// A line of ROUTING INSTRUCTIONS as GEN and DIST take it.
struct RoutingLine {
  std::size_t number = 0;
  std::string genTag;   // GEN's entry (a sponsored conference), or empty
  std::string distTag;  // DIST's entry, or empty
  bool sponsored = false;
  bool fed = false;
};

// DIST's working text: the leading blanks taken away, 80 characters kept.
std::string DropLeadingBlanks(std::string text) {
  while (!text.empty() && text[0] == ' ') text = text.substr(1, 80);
  // The cut to 80 comes with a dropped blank. A text that already starts with a word is returned
  // at full length, which is why ReadRoutingLine cuts it itself.
  return text;
}

// Takes the line twice, since GEN and DIST find the tag by different rules and may disagree. "001
// E05/012 $" gives both the same tag: the slash at index 7 puts GEN's start at 4, and the second
// word is E05/012. "E05/012 $" gives GEN its tag, but the second word is "$", so distTag stays
// empty and CheckRouting reports the difference.
RoutingLine ReadRoutingLine(const std::string& line, std::size_t number) {
  RoutingLine taken;
  taken.number = number;
  taken.sponsored = line.find('$') != std::string::npos;
  taken.fed = line.find('>') != std::string::npos;
  // GEN: the tag starts three places before the first "/", and "$" marks
  // the conference sponsored here.
  const std::size_t slash = line.find('/');
  if (slash != std::string::npos) {
    // A slash within the first three places would make the unsigned subtraction wrap round, so the
    // start is held at 0. The index is valid there, as a line with a slash is not empty.
    const std::size_t start = slash >= 3 ? slash - 3 : 0;
    // The tag is taken as it stands and may be malformed, or shorter than seven characters near
    // the end of the line; CheckRouting tests it with IsTag.
    if (line[start] == 'E' && taken.sponsored) taken.genTag = line.substr(start, 7);
  }
  // DIST: the tag is the second word.
  std::string text = DropLeadingBlanks(line);
  const std::size_t blank = text.find(' ');
  // A line of one word without any blank is kept whole, so "E05/012" alone still gives DIST a tag.
  // Otherwise the text now starts at the blank, and the next step strips it.
  text = blank == std::string::npos ? text.substr(0, 80) : text.substr(blank, 80);
  text = DropLeadingBlanks(text);
  if (!text.empty() && text[0] == 'E') taken.distTag = text.substr(0, 7);
  return taken;
}

// A line of MESSAGE DISTRIBUTION for one tag.
struct DistributionLine {
  std::size_t number = 0;
  // False when the line holds no ":\" with a character before it; areaPath is then empty and must
  // not be used.
  bool hasDrive = false;
  std::string areaPath;
};

// For E05/012 on day 1234 the name is K1234012.E05: the last three characters of the tag follow
// the day and the first three become the extension. A blank inside the tag therefore ends up in
// the file name.
std::string KarnName(int16_t echoDay, const std::string& tag) {
  return "K" + common::Decimal(echoDay, 4) + Columns(tag, 5, 3) + "." + Columns(tag, 1, 3);
}

// The whole check, findings counted in `findings`.
class Check {
 public:
  int Run();

 private:
  void CheckSettings();
  bool CheckEnvironment();
  void CheckComSpec();
  void CheckRouting();
  void CheckDistribution();
  void CheckVevivo();
  void CheckSchedule();
  void CheckAreas();
  void CheckArea(const std::string& area, const std::string& user);
  void CheckConsol();
  void CheckKarnCtl();
  void CheckDirectories();

  // Filled by CheckRouting in file order and read by the checks of distribution, areas and
  // GCONSOL.CTL, which must run after it.
  std::vector<RoutingLine> routing_;
  // Keyed by the first seven characters of the line, leading blanks removed. A blank line of the
  // section is stored under the empty key, so a lookup must rule out an empty tag.
  std::map<std::string, DistributionLine> distribution_;
  // routingRead_ tells an unreadable file or missing section from an empty section. Without it,
  // one missing file would bring a false finding for conference after conference in the later
  // checks.
  bool routingRead_ = false, distributionRead_ = false;
  // The directory without its "~"; it may be empty although netmailFound_ is true, so users test
  // both.
  std::string netmailArea_;
  bool netmailFound_ = false;
  // Read by CheckSchedule and used again by CheckKarnCtl, which trusts it only when nodelistRead_
  // is set.
  std::vector<std::string> nodelist_;
  bool nodelistRead_ = false;
  std::vector<std::string> consol_;  // GCONSOL.CTL's whole records
  bool consolRead_ = false;
  std::set<std::string> modes_;  // the modes the night runs: GEN, BAG, DIST
};

// The modes the night runs: the mode words among the parameters, else those
// of KARN_NIGHT (the night unit's setting), else all three.  A finding that
// only a mode the night does not run would meet is left out: a leaf runs no
// BAG, so its empty GCONSOL.CTL harms nothing.
std::set<std::string> NightModes() {
  std::set<std::string> modes;
  // Starts at 2 because parameter 1 is "--check" itself. Switches such as /R: match no mode word
  // and are passed over.
  for (int i = 2; i <= dos::ParameterCount(); ++i) {
    const std::string word = common::UpperCase(dos::CommandLineParameter(i));
    if (word == "GEN" || word == "BAG" || word == "DIST") modes.insert(word);
  }
  // Mode words on the command line replace those of KARN_NIGHT; the two are not added together.
  if (modes.empty()) {
    const std::string night = common::UpperCase(dos::LookupEnvironment("KARN_NIGHT"));
    std::size_t start = 0;
    while (start < night.size()) {
      std::size_t end = night.find_first_of(" \t", start);
      if (end == std::string::npos) end = night.size();
      const std::string word = night.substr(start, end - start);
      if (word == "GEN" || word == "BAG" || word == "DIST") modes.insert(word);
      // Two blanks in a row give an empty word, which matches nothing: "GEN  DIST" is read as GEN,
      // an empty word and DIST. After the last word, `end` is the length of the text, so start
      // passes it and the loop stops.
      start = end + 1;
    }
  }
  // Reached also when KARN_NIGHT is set but holds none of the three words.
  if (modes.empty()) modes = {"GEN", "BAG", "DIST"};
  return modes;
}

void Check::CheckSettings() {
  for (const std::string& problem : common::SettingProblems()) {
    // Counted by hand because Found needs a DOS path, and a setting has none.
    ++findings;
    common::WriteLine(problem + ": every run ends at once with exit code 1");
  }
}

bool Check::CheckEnvironment() {
  // Both values go into the shared configuration, where InConfigPath and the later checks look for
  // them.
  config::ComSpec = dos::LookupEnvironment("COMSPEC");
  config::ConfigPath = dos::LookupEnvironment("ZIRARU");
  // A missing COMSPEC is counted and the look goes on, since the files can be read without it. The
  // two cases below return false instead and are not counted: Run answers them with
  // kCheckCannotLook, whatever the count.
  if (config::ComSpec.empty()) {
    ++findings;
    common::WriteLine("COMSPEC is not set: every run ends with \"Unable to find COMSPEC in the environment\"");
  }
  if (config::ConfigPath.empty()) {
    common::WriteLine(
        "ZIRARU is not set: every run ends with \"Unable to find ZIRARU\"; nothing more can be looked at");
    return false;
  }
  if (!dos::LookAtHost(dos::DriveRoot('C')).directory) {
    common::WriteLine("C:\\ (" + dos::DriveRoot('C') + ") is not a directory (KARN_ROOT): nothing can be looked at");
    return false;
  }
  return true;
}

void Check::CheckComSpec() {
  const std::string& comspec = config::ComSpec.str();
  // CheckEnvironment has already reported an empty COMSPEC; a second finding would count the same
  // mistake twice.
  if (comspec.empty()) return;
  // Found the way the program is started: a name without "/" on PATH.
  std::string found;
  if (comspec.find('/') != std::string::npos) {
    if (dos::LookAtHost(comspec).executable) found = comspec;
  } else {
    std::vector<std::string> directories;
    dos::SplitInto(dos::LookupEnvironment("PATH"), ':', directories);
    for (const std::string& directory : directories)
      if (found.empty() && dos::LookAtHost(directory + "/" + comspec).executable) found = directory + "/" + comspec;
  }
  if (!found.empty()) return;
  ++findings;
  common::WriteLine("COMSPEC=" + comspec +
                    " is not an executable file: BAG cannot pack (exit code 8), DIST cannot unpack (exit code 7)");
}

void Check::CheckRouting() {
  const std::string& path = config::RoutingFile.str();
  std::vector<std::string> lines;
  if (!ReadText(path, lines, "GEN and DIST end with \"Unable to find\" and exit code 2")) return;
  std::vector<std::size_t> section;
  if (!SectionLines(path, lines, "ROUTING INSTRUCTIONS", section, false)) return;
  // Set after the section is found, not merely after the file is read, so later checks do not
  // compare against a section that is missing.
  routingRead_ = true;
  const int16_t echoDay = config::EchoDay;
  for (std::size_t number : section) {
    const std::string& line = lines[number - 1];
    const RoutingLine taken = ReadRoutingLine(line, number);
    routing_.push_back(taken);
    const std::string where = LineNumber(number);
    for (const std::string* tag : {&taken.genTag, &taken.distTag}) {
      // Comparing the pointer tells which of the two tags is in hand. When GEN and DIST take the
      // same malformed tag, the second is skipped and the mistake is reported once.
      if (tag->empty() || IsTag(*tag) || (tag == &taken.distTag && *tag == taken.genTag)) continue;
      Found(path, where,
            "the conference tag \"" + *tag + "\" is not E, two digits, \"/\" and three digits (as E05/012)");
    }
    if (!taken.genTag.empty()) {
      const std::string name = KarnName(echoDay, taken.genTag);
      // "E 5/012" is such a case: its extension becomes "E 5". The line then gets two findings,
      // one for the form of the tag and one for what happens to the Karn.
      if (name.find(' ') != std::string::npos)
        Found(path, where,
              "GEN would name the Karn of " + taken.genTag + " \"" + name +
                  "\", which holds a blank: BAG erases it unsent");
    }
    if (!taken.distTag.empty() && !taken.sponsored && !taken.fed)
      Found(path, where,
            taken.distTag +
                " has neither \"$\" (sponsored here) nor \">\" and the system that feeds it: GEN passes "
                "over it and DIST takes the line itself for its sponsor");
    if (!taken.genTag.empty() && taken.distTag != taken.genTag)
      Found(path, where,
            taken.genTag +
                " stands where DIST expects the line's first word: DIST passes over it (write a word "
                "before the tag, as \"001 " +
                taken.genTag + " $\")");
  }
}

void Check::CheckDistribution() {
  const std::string& path = config::DistributionFile.str();
  std::vector<std::string> lines;
  if (!ReadText(path, lines, "GEN and DIST end with \"Unable to find\" and exit code 2")) return;
  std::vector<std::size_t> section;
  if (!SectionLines(path, lines, "MESSAGE DISTRIBUTION", section, true)) return;
  distributionRead_ = true;
  for (std::size_t number : section) {
    const std::string text = common::WithoutLeadingBlanks(lines[number - 1]);
    const std::string tag = text.substr(0, 7);
    if (distribution_.count(tag)) continue;  // the first line of a tag is the one taken
    DistributionLine entry;
    entry.number = number;
    const std::size_t drive = text.find(":\\");
    // The position must be above 0, because the drive letter is taken from the character before
    // the colon.
    entry.hasDrive = drive != std::string::npos && drive > 0;
    if (entry.hasDrive) {
      const std::string rest = text.substr(drive - 1);
      // In "E05/012 C:\ECHO\E05012 x" the ":\" is at 9, so `rest` starts at 8 and is cut at its
      // first blank, giving C:\ECHO\E05012. With no blank after the path, find returns npos and
      // substr takes all that is left.
      entry.areaPath = rest.substr(0, rest.find(' '));
    }
    distribution_[tag] = entry;
  }
  if (!routingRead_) return;
  const std::string& routingPath = config::RoutingFile.str();
  for (const RoutingLine& line : routing_) {
    const std::string where = LineNumber(line.number);
    // A sponsored conference needs a line that also holds a drive path. For one that DIST alone
    // takes, it is enough here that a line exists. A line with both tags is judged by genTag.
    if (!line.genTag.empty()) {
      auto found = distribution_.find(line.genTag);
      if (found == distribution_.end() || !found->second.hasDrive)
        Found(routingPath, where,
              line.genTag + " has no line with its area (a drive path, as C:\\ECHO\\E05012) in " + path +
                  ": GEN posts its Karn into \\MESSAGE.CTL at the root of C:");
    } else if (!line.distTag.empty() && !distribution_.count(line.distTag)) {
      Found(routingPath, where,
            line.distTag + " has no line in " + path + ": DIST queues its Karns and posts them nowhere");
    }
  }
}

void Check::CheckVevivo() {
  const std::string path = InConfigPath("VEVIVO.BBS");
  std::vector<std::string> lines;
  if (!ReadText(path, lines, "every run ends there")) return;
  for (const std::string& line : lines) {
    std::string field = line;
    const std::size_t blank = field.find(' ');
    // In "001 ~C:\MAIL x" the first field is erased up to the blank at 3, leaving "~C:\MAIL x"
    // once the blanks are stripped. A line without a blank is kept whole, so its single field is
    // the one tested.
    if (blank != std::string::npos) field.erase(0, blank);
    field = common::WithoutLeadingBlanks(field.substr(0, 80));
    if (!field.empty() && field[0] == '~') {
      const std::size_t end = field.find(' ');
      // The blank after the directory is required. In "~C:\MAIL x" it is at 8, so the seven
      // characters from 1 are taken; without it the area is left empty and reported below.
      netmailArea_ = end == std::string::npos ? std::string() : field.substr(1, end - 1);
      netmailFound_ = true;
      // The first field with "~" decides, even when its area came out empty; later lines are not
      // tried.
      break;
    }
  }
  if (!netmailFound_ || netmailArea_.empty())
    Found(path, "",
          "names no netmail area (\"~\", its directory and a blank after a line's first field): "
          "GEN scans \\MESSAGE.CTL at the root of C: for requests");
}

void Check::CheckSchedule() {
  const std::string path = InConfigPath("schedule.bbs");
  std::vector<std::string> lines;
  if (!ReadText(path, lines, "every run ends there")) return;
  std::string net, node;
  for (std::string line : lines) {
    // Blanks are removed throughout the line, so "NET = 012" is read as NET=012.
    std::erase(line, ' ');
    // Without "=" find returns npos, and npos + 1 wraps to 0, so the whole line becomes the value.
    // It is then not used, as both prefixes below contain "=".
    const std::string value = line.substr(line.find('=') + 1);
    // The prefix must be in capitals, and when NET= or NODE= occurs more than once the last one
    // counts.
    if (line.starts_with("NET=")) net = value;
    if (line.starts_with("NODE=")) node = value;
  }
  const std::string nodelistPath = InConfigPath("NODELIST.BBS");
  nodelistRead_ = ReadText(nodelistPath, nodelist_, "every run ends there");
  if (!nodelistRead_) return;
  const std::string address = net + "/" + node;
  for (const std::string& line : nodelist_) {
    const config::NodelistEntry entry = config::ParseNodelistLine(line);
    // A matching address without a code does not settle it; the search goes on to later lines.
    if (entry.Address == address && !entry.Code.empty()) return;
  }
  Found(path, "",
        "this system's address \"" + address + "\" (NET= and NODE=, three digits each) has no line with a " +
            "code in " + nodelistPath + ": the Karns show this system without code and flag");
}

// `user` is the phrase that names who meets the fault, such as "posting E05/012", and is built
// into the findings as their subject.
void Check::CheckArea(const std::string& area, const std::string& user) {
  const std::string control = area + "\\MESSAGE.CTL";
  std::vector<std::string> records;
  int64_t size = 0;
  if (!ReadRecords(control, 128, records, size, user + " ends the run there")) return;
  // An empty file is tested first, because 0 % 128 is 0 and it would pass as whole. For 130 bytes
  // the finding names record 130 / 128 + 1 = 2 and its 2 bytes.
  if (size == 0)
    Found(control, "", "is empty: " + user + " ends the run with \"Runtime error 100\"");
  else if (size % 128 != 0)
    Found(control, "record " + std::to_string(size / 128 + 1),
          "is " + std::to_string(size % 128) + " bytes, not a whole 128-byte header: " + user +
              " ends the run with \"Runtime error 100\"");
  const std::string texts = area + "\\ROZURU";
  const dos::EntryAccess access = dos::LookAt(texts);
  if (!access.directory)
    Found(texts, "", "is not a directory: " + user + " ends the run where a text is written");
  else if (!access.writable)
    Found(texts, "", "is not writable: " + user + " ends the run where a text is written");
}

void Check::CheckAreas() {
  // Areas are held in capitals, so two conferences that share a directory, or spell it in
  // different case, have it checked once. The findings then name the conference that came first.
  std::set<std::string> seen;
  if (netmailFound_ && !netmailArea_.empty()) {
    seen.insert(common::UpperCase(netmailArea_));
    CheckArea(netmailArea_, "GEN's request scan");
  }
  for (const RoutingLine& line : routing_) {
    const std::string& tag = line.genTag.empty() ? line.distTag : line.genTag;
    auto found = distribution_.find(tag);
    // The empty tag is ruled out here because a blank line in the distribution section is stored
    // under the empty key and would be found.
    if (tag.empty() || found == distribution_.end() || !found->second.hasDrive) continue;
    const std::string& area = found->second.areaPath;
    if (!seen.insert(common::UpperCase(area)).second) continue;
    CheckArea(area, "posting " + tag);
  }
}

void Check::CheckConsol() {
  // Only GEN and BAG read GCONSOL.CTL.
  if (!modes_.count("GEN") && !modes_.count("BAG")) return;
  const std::string path = common::kMailOut + "\\GCONSOL.CTL";
  int64_t size = 0;
  consolRead_ = ReadRecords(path, 10, consol_, size, "GEN and BAG end there");
  if (!consolRead_) return;
  if (size == 0) Found(path, "", "is empty: GEN and BAG end with \"Runtime error 100\"");
  // With 25 bytes there are two whole records, and the finding names record 3 with its 5 bytes.
  if (size % 10 != 0)
    Found(path, RecordNumber(consol_.size() + 1),
          "is " + std::to_string(size % 10) +
              " bytes, not a whole 10-byte record: GEN and BAG end with "
              "\"Runtime error 100\"");
  if (!routingRead_) return;
  // `told` holds the conferences already reported, so one that stands in many records gives a
  // single finding, at its first record.
  std::set<std::string> known, told;
  for (const RoutingLine& line : routing_) {
    if (!line.genTag.empty()) known.insert(line.genTag);
    if (!line.distTag.empty()) known.insert(line.distTag);
  }
  for (std::size_t i = 0; i < consol_.size(); ++i) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(consol_[i].data());
    // The two numbers at bytes 4 and 6 are put into the form the routing lines use: 5 and 12
    // become E05/012. Without the leading zeros no tag would match.
    const std::string tag = "E" + common::ZeroPadded(common::GetInt16(bytes + 4), 2) + "/" +
                            common::ZeroPadded(common::GetInt16(bytes + 6), 3);
    // The order matters: insert runs just for an unknown tag, and its result says whether that tag
    // was reported before.
    if (known.count(tag) || !told.insert(tag).second) continue;
    const std::string node =
        common::ZeroPadded(common::GetInt16(bytes), 3) + "/" + common::ZeroPadded(common::GetInt16(bytes + 2), 3);
    Found(path, RecordNumber(i + 1),
          "conference " + tag + " (for " + node + ") is not in ROUTING INSTRUCTIONS of " + config::RoutingFile.str() +
              ": its Karns are queued and posted nowhere");
  }
}

void Check::CheckKarnCtl() {
  const std::string path = common::kKarnOut + "\\KARN.CTL";
  std::vector<std::string> lines;
  if (!ReadText(path, lines, "GEN and DIST end with \"Runtime error 002\", BAG sends no Karn")) return;
  // The nodes GCONSOL.CTL names and the addresses NODELIST.BBS lists, each
  // looked up once per line of KARN.CTL.
  std::set<std::pair<int16_t, int16_t>> consolNodes;
  for (const std::string& record : consol_) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
    // The first two numbers of a record are the node's address; the pair is compared with the
    // numbers read from KARN.CTL, so leading zeros play no part.
    consolNodes.insert({common::GetInt16(bytes), common::GetInt16(bytes + 2)});
  }
  std::set<std::string> listed;
  for (const std::string& entry : nodelist_) listed.insert(Columns(entry, 1, 7));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // An empty file is how a system says that no node takes Karns.
    if (line.empty()) continue;
    const std::string address = Columns(line, 1, 7);
    const int16_t net = common::ReadNumber(Columns(line, 1, 3));
    const int16_t node = common::ReadNumber(Columns(line, 5, 3));
    // If GCONSOL.CTL was not read, consolNodes is empty or incomplete and nodes would be reported
    // wrongly. Without BAG in the night the finding has no effect to warn of.
    if (consolRead_ && modes_.count("BAG")) {
      if (!consolNodes.count({net, node}))
        Found(path, LineNumber(i + 1),
              "node " + address + " is named by no record of " + common::kMailOut +
                  "\\GCONSOL.CTL: BAG sends it no Karn");
    }
    // Here the address is compared as text, seven characters on both sides, so the digits must be
    // written alike in both files.
    if (nodelistRead_) {
      if (!listed.count(address))
        Found(path, LineNumber(i + 1),
              "node " + address + " is not in " + InConfigPath("NODELIST.BBS") +
                  ": the Karns show it without code, flag and city");
    }
  }
}

void Check::CheckDirectories() {
  // The run makes a missing working directory itself, so its absence counts as a finding only when
  // the root of C: cannot be written.
  const dos::EntryAccess root = dos::LookAt("\\");
  for (const std::string& name : {common::kKarnOut, common::kKarnIn, common::kKarnWork}) {
    const dos::EntryAccess access = dos::LookAt(name);
    if (!access.exists && !root.writable)
      Found(name, "", "is missing and C:\\ cannot be written: every run ends making it (\"Runtime error 005\")");
    else if (access.exists && !access.directory)
      Found(name, "", "is a file, not a directory: the run cannot write its Karns there");
    else if (access.exists && !access.writable)
      Found(name, "", "is not writable: the run ends where it writes there (\"Runtime error 005\")");
  }
  // CreateWorkDirectories does not make the mail directories, and a missing one is passed over
  // here; they are tested for writing alone.
  const dos::EntryAccess mailOut = dos::LookAt(common::kMailOut);
  if (mailOut.directory && !mailOut.writable)
    Found(common::kMailOut, "", "is not writable: BAG cannot pack the bags (exit code 8)");
  const dos::EntryAccess mailIn = dos::LookAt(common::kMailIn);
  if (mailIn.directory && !mailIn.writable)
    Found(common::kMailIn, "", "is not writable: DIST cannot erase the Karns left there");
}

int Check::Run() {
  // The counter outlives a Check object, so a second call in the same process must not start with
  // the findings of the first.
  findings = 0;
  modes_ = NightModes();
  // What a run is doing right now may be half written.
  if (dos::DriveLockHeld())
    common::WriteLine("Drive C: is in use by another KARN run: what is read here may be half done");
  CheckSettings();
  if (!CheckEnvironment()) return kCheckCannotLook;
  const dos::Date date = dos::ReadSystemDate();
  // Needed before CheckRouting, which builds Karn names from this day number.
  config::EchoDay = common::DayNumber(date.year, date.month, date.day);
  // Comes after the environment has been read and before the checks that open RoutingFile and
  // DistributionFile.
  config::ReadSwitches();
  CheckComSpec();
  // The order from here on is fixed by the shared tables: distribution compares with routing, the
  // areas need both and the netmail area from VEVIVO.BBS, and CheckKarnCtl needs the node list
  // from CheckSchedule and the records from CheckConsol.
  CheckRouting();
  CheckDistribution();
  CheckVevivo();
  CheckSchedule();
  CheckAreas();
  CheckConsol();
  CheckKarnCtl();
  CheckDirectories();
  if (findings == 0) common::WriteLine("Nothing found that would make a night go wrong.");
  return findings == 0 ? kCheckClean : kCheckFound;
}

}  // namespace

// A new Check starts with empty tables. Failures to read a text or record file are caught in the
// helpers and become findings; a RunError from elsewhere in the look ends here with exit code 2,
// and the findings written before it stay on the output.
int RunCheck() {
  Check check;
  // A directory that cannot even be looked into ends the look, not with
  // the number of a run.
  try {
    return check.Run();
  } catch (const common::RunError& error) {
    common::WriteLine(dos::ExplainedFailure(error) + ": nothing more can be looked at");
    return kCheckCannotLook;
  }
}

}  // namespace app
