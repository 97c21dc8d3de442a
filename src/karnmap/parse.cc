// Reading one routing report: its head, the sponsor line, the relay lines and
// the node lines under each, whether the box characters are there or their
// plain XOFF forms.
#include "karnmap/parse.h"

#include <cctype>

#include "karntext/form.h"

namespace karnmap {

const char* const kHeaderStart = karntext::kHeadStart.data();

namespace {

std::string RightTrimmed(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(0, end));
}

std::string Trimmed(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  return RightTrimmed(text.substr(start));
}

bool IsBlank(std::string_view line) { return Trimmed(line).empty(); }

bool IsDigits(std::string_view text) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Net "/" node, each a number; the numbers of a short schedule.bbs entry or a
// sign turned into "0-5" pass as well.
bool IsAddress(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i != slash && !std::isdigit(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

bool IsConnector(std::string_view line) {
  const std::string text = RightTrimmed(line);
  return text == karntext::kConnector || text == karntext::kConnectorPlain;
}

// The eight characters before a node's address: with box characters, or as
// XOFF posts them.
bool IsNodeLine(std::string_view line) {
  return line.starts_with(karntext::kNodeLead) || line.starts_with(karntext::kNodeLeadPlain);
}

// " CODE FLAG CITY" after the address of a sponsor or relay line.  The code
// is two characters and the flag one wherever the node list holds the
// system; where it does not they are empty and their blanks stand together.
void ReadOwnFields(std::string_view rest, SystemEntry& entry) {
  if (rest.size() >= 6 && rest[0] == ' ' && rest[3] == ' ' && rest[5] == ' ') {
    entry.code = Trimmed(rest.substr(1, 2));
    entry.flag = Trimmed(rest.substr(4, 1));
    entry.city = Trimmed(rest.substr(6));
    return;
  }
  std::string_view text = rest.empty() ? rest : rest.substr(1);
  std::size_t blank = text.find(' ');
  entry.code = Trimmed(text.substr(0, blank));
  text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  blank = text.find(' ');
  entry.flag = Trimmed(text.substr(0, blank));
  entry.city = blank == std::string_view::npos ? std::string() : Trimmed(text.substr(blank + 1));
}

// The address up to the first blank, then the own fields.
bool ReadSystem(std::string_view text, SystemEntry& entry) {
  const std::size_t blank = text.find(' ');
  entry.address = std::string(text.substr(0, blank));
  if (!IsAddress(entry.address)) return false;
  ReadOwnFields(blank == std::string_view::npos ? std::string_view() : text.substr(blank), entry);
  return true;
}

// "012/001 AB C Riverton (Sponsor) E1500  9:5"
bool ReadSponsorLine(std::string_view line, Section& section) {
  const std::string_view marker = karntext::kSponsorMark;
  const std::size_t at = line.rfind(marker);
  if (at == std::string_view::npos || !ReadSystem(line.substr(0, at), section.system)) return false;
  const std::string tail = Trimmed(line.substr(at + marker.size()));
  const std::size_t blank = tail.find(' ');
  const std::string day = tail.substr(0, blank);
  if (!IsDigits(day)) return false;
  section.day = std::stoi(day);
  const std::string time = blank == std::string::npos ? std::string() : Trimmed(tail.substr(blank + 1));
  const std::size_t colon = time.find(':');
  if (colon != std::string::npos && IsDigits(time.substr(0, colon)) && IsDigits(time.substr(colon + 1)) && colon <= 2 &&
      time.size() - colon - 1 <= 2) {
    const std::string hour = time.substr(0, colon), minute = time.substr(colon + 1);
    section.time = std::string(2 - hour.size(), '0') + hour + ":" + std::string(2 - minute.size(), '0') + minute;
  }
  return true;
}

// "012/003 CD C Lakeside E1501  ↑ 012/001 Riverton", the arrow as character
// 24 or, posted with XOFF, as "^".
bool ReadRelayLine(std::string_view line, Section& section) {
  std::string_view head = line;
  for (const std::string_view separator : {karntext::kRelayArrow, karntext::kRelayArrowPlain}) {
    std::size_t at = line.find(separator);
    if (at == std::string_view::npos) continue;
    head = line.substr(0, at);
    while (at != std::string_view::npos) {
      const std::size_t start = at + separator.size();
      const std::size_t next = line.find(separator, start);
      section.sponsors.push_back(Trimmed(line.substr(start, next == std::string_view::npos ? next : next - start)));
      at = next;
    }
    break;
  }
  const std::string text = RightTrimmed(head);
  std::size_t digits = text.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
  if (digits < 2 || digits == text.size() || text.compare(digits - 2, 2, " E") != 0) return false;
  if (!IsDigits(text.substr(digits))) return false;
  section.day = std::stoi(text.substr(digits));
  return ReadSystem(std::string_view(text).substr(0, digits - 2), section.system);
}

// "   ╟─── 012/003 CD C K Lakeside      " and perhaps " *Night only*": the
// address in columns 9-15, then code, flag, mark, city of fixed widths; a
// node the node list does not hold has only its mark.
bool ReadNodeLine(std::string_view line, NodeEntry& node) {
  const std::string_view text = line.substr(karntext::kNodeLead.size());
  node.address = Trimmed(text.substr(0, 7));
  if (!IsAddress(node.address)) return false;
  const std::string_view rest = text.size() > 7 ? text.substr(7) : std::string_view();
  std::string_view cityAndNote;
  char mark = ' ';
  if (rest.size() >= 8 && rest[0] == ' ' && rest[3] == ' ' && rest[5] == ' ' && rest[7] == ' ') {
    node.code = Trimmed(rest.substr(1, 2));
    node.flag = Trimmed(rest.substr(4, 1));
    mark = rest[6];
    cityAndNote = rest.substr(8);
  } else if (rest.size() >= 4 && rest.starts_with("   ") && (rest.size() == 4 || rest[4] == ' ')) {
    mark = rest[3];
    cityAndNote = rest.size() > 5 ? rest.substr(5) : std::string_view();
  } else if (!IsBlank(rest)) {
    return false;
  }
  if (mark != ' ' && mark != 'K') return false;
  node.takesKarns = mark == 'K';
  node.city = Trimmed(cityAndNote.substr(0, 14));
  node.note = cityAndNote.size() > 15 ? Trimmed(cityAndNote.substr(15)) : std::string();
  return true;
}

bool IsTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 20) return false;
  for (char c : tag)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

}  // namespace

bool IsKarnText(const std::vector<std::string>& lines) { return !lines.empty() && lines[0].starts_with(kHeaderStart); }

std::optional<Karn> ParseKarn(const std::vector<std::string>& lines, const std::string& source, std::string& why) {
  if (!IsKarnText(lines)) {
    why = "not a routing report";
    return std::nullopt;
  }
  if (lines.size() < 5) {
    why = "cut before its sponsor line";
    return std::nullopt;
  }
  Karn karn;
  karn.source = source;
  if (!IsBlank(lines[1]) || !IsBlank(lines[3])) {
    why = "no empty line around the conference line";
    return std::nullopt;
  }
  const std::size_t blank = lines[2].find(' ');
  karn.tag = lines[2].substr(0, blank);
  karn.title = blank == std::string::npos ? std::string() : Trimmed(std::string_view(lines[2]).substr(blank + 1));
  if (!IsTag(karn.tag)) {
    why = "line 3 names no conference";
    return std::nullopt;
  }
  karn.sections.emplace_back();
  if (!ReadSponsorLine(lines[4], karn.sections.back())) {
    why = "line 5 is no sponsor line";
    return std::nullopt;
  }
  if (lines.size() > 5 && !IsConnector(lines[5]) && !IsBlank(lines[5])) {
    why = "line 6 is no connector";
    return std::nullopt;
  }
  for (std::size_t i = 6; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (IsBlank(line) || IsConnector(line)) continue;
    if (IsNodeLine(line)) {
      NodeEntry node;
      if (!ReadNodeLine(line, node)) {
        why = "line " + std::to_string(i + 1) + " is a damaged node line";
        return std::nullopt;
      }
      karn.sections.back().nodes.push_back(node);
      continue;
    }
    Section relay;
    if (!ReadRelayLine(line, relay)) {
      why = "line " + std::to_string(i + 1) + " is neither a node line nor a relay line";
      return std::nullopt;
    }
    karn.sections.push_back(relay);
  }
  return karn;
}

}  // namespace karnmap
