// Selection and completion of a Karn's downstream nodes.  GCONSOL.CTL,
// NODELIST.BBS and KARN.CTL are read at the moment the first Karn of the run
// reads them, so that a missing or broken file fails at the same place with
// the same output; the Karns after it look up what was kept.  Nobody writes
// these files while a run goes on.
#include "karn/downstream.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/console.h"
#include "common/text.h"
#include "common/textfile.h"
#include "config/nodelist.h"
#include "config/runstate.h"
#include "karn/workdirs.h"

namespace karn {

std::vector<DownstreamNode> DownstreamNodeTable;

namespace {

// NODELIST.BBS: for every address that GCONSOL.CTL can ask for, the fields
// of the last line of that address (a later line overwrites an earlier
// one).  Addresses nobody can ask for are not kept, so the memory follows
// GCONSOL.CTL and not the node list.
std::unordered_map<std::string, config::NodelistEntry> nodelist;
bool nodelistRead = false;
// KARN.CTL: columns 1-7 of each of its lines.
std::unordered_set<std::string> karnTakers;
bool karnTakersRead = false;

// Three digits at least with leading zeros.  The blanks of the aligned number
// become zeros after its sign is written, so -5 gives 0-5, as the host does.
std::string AddressPart(int16_t number) {
  if (number >= 0 && number <= 999) {
    // Nearly every net and node: three digits, written straight.
    const char digits[] = {static_cast<char>('0' + number / 100), static_cast<char>('0' + number / 10 % 10),
                           static_cast<char>('0' + number % 10)};
    return std::string(digits, 3);
  }
  return common::Replace(common::Decimal(number, 3), ' ', '0');
}

// The address of a record as a node's Address field holds it (cut to 7).
common::ShortText<7> AddressOf(const ConsolRecord& record) {
  return AddressPart(record.Net) + "/" + AddressPart(record.Node);
}

bool IsWanted(const ConsolRecord& record, int16_t major, int16_t minor) {
  // The host's day stamps are compared in the 16 bits the host keeps them in.
  const auto limit = static_cast<int16_t>(config::EchoDay + 100);
  return record.ConfMajor == major && record.ConfMinor == minor && record.DayStamp < limit;
}

void AddDownstreamNode(const ConsolRecord& record) {
  DownstreamNode& node = DownstreamNodeTable.emplace_back();
  node.Address = AddressOf(record);
  common::Write(" " + node.Address.str() + " ");
  // Six addresses to a line; the next ones stand under the first, after the
  // 19 characters of GEN's " Downstream nodes: " label.
  if (DownstreamNodeTable.size() % 6 == 0) {
    common::WriteLine();
    common::Write(std::string(19, ' '));
  }
}

void ReadNodelist() {
  std::unordered_set<std::string> asked;
  for (const ConsolRecord& record : ConsolTable) asked.insert(AddressOf(record));
  for (const DownstreamNode& node : DownstreamNodeTable) asked.insert(node.Address);
  common::TextFile file;
  file.OpenRead(config::ConfigPath.str() + "\\NODELIST.BBS");
  do {
    const std::string& line = file.ReadLine();
    if (asked.contains(common::Columns(line, 1, 7))) {
      config::NodelistEntry entry = config::ParseNodelistLine(line);
      nodelist.insert_or_assign(entry.Address.str(), entry);
    }
  } while (!file.AtEnd());
  file.Close();
  nodelistRead = true;
}

void ReadKarnTakers() {
  common::TextFile file;
  // Opened in small letters: a failure names the file in that spelling.
  file.OpenRead("\\karnout\\karn.ctl");
  do {
    karnTakers.insert(common::Columns(file.ReadLine(), 1, 7));
  } while (!file.AtEnd());
  file.Close();
  karnTakersRead = true;
}

}  // namespace

void SelectDownstreamNodes(int16_t major, int16_t minor, SelectForm form) {
  DownstreamNodeTable.clear();
  const auto take = [major, minor](const ConsolRecord& record) {
    if (IsWanted(record, major, minor)) AddDownstreamNode(record);
  };
  if (!ConsolTableRead()) {
    ReadConsolTable(form, take);
    return;
  }
  for (std::size_t i : ConsolRecordsOfConference(major, minor)) take(ConsolTable[i]);
}

void CompleteDownstreamNodes() {
  if (!nodelistRead) ReadNodelist();
  if (!karnTakersRead) ReadKarnTakers();
  for (DownstreamNode& node : DownstreamNodeTable) {
    static const config::NodelistEntry kUnlisted{};
    const auto entry = nodelist.find(node.Address.str());
    const config::NodelistEntry& found = entry == nodelist.end() ? kUnlisted : entry->second;
    node.Code = found.Code;
    node.Flag = found.Flag;
    node.City = found.City;
    node.Note = found.Note;
    node.Mark = karnTakers.contains(node.Address.str()) ? "K" : " ";
  }
}

void ClearDownstreamNodes() {
  DownstreamNodeTable.clear();
  ClearConsolTable();
  nodelist.clear();
  nodelistRead = false;
  karnTakers.clear();
  karnTakersRead = false;
}

}  // namespace karn
