#include "karn/downstream.h"

#include <string>

#include "common/console.h"
#include "common/text.h"
#include "common/textfile.h"
#include "config/runstate.h"

namespace karn {

std::vector<DownstreamNode> DownstreamNodeTable;
int DownstreamNodeCount = 0;

ConsolRecord ReadConsolRecord(common::RecordFile& file) {
  unsigned char bytes[kConsolRecordSize];
  file.ReadRecord(bytes);
  return ConsolRecord{common::GetInt16(bytes), common::GetInt16(bytes + 2), common::GetInt16(bytes + 4),
                      common::GetInt16(bytes + 6), common::GetInt16(bytes + 8)};
}

namespace {

// Three digits at least with leading zeros.  The blanks of the aligned number
// become zeros after its sign is written, so -5 gives 0-5, as the host does.
std::string AddressPart(int16_t number) { return common::Replace(common::Decimal(number, 3), ' ', '0'); }

bool IsWanted(const ConsolRecord& record, int16_t major, int16_t minor) {
  // The host's day stamps are compared in the 16 bits the host keeps them in.
  const auto limit = static_cast<int16_t>(config::EchoDay + 100);
  return record.ConfMajor == major && record.ConfMinor == minor && record.DayStamp < limit;
}

void AddDownstreamNode(const ConsolRecord& record) {
  ++DownstreamNodeCount;
  if (static_cast<std::size_t>(DownstreamNodeCount) > DownstreamNodeTable.size())
    DownstreamNodeTable.resize(static_cast<std::size_t>(DownstreamNodeCount));
  DownstreamNode& node = DownstreamNodeTable[static_cast<std::size_t>(DownstreamNodeCount) - 1];
  node.Address = AddressPart(record.Net) + "/" + AddressPart(record.Node);
  common::Write(" " + node.Address.str() + " ");
  // Six addresses to a line; the next ones stand under the first, after the
  // 19 characters of GEN's " Downstream nodes: " label.
  if (DownstreamNodeCount % 6 == 0) {
    common::WriteLine();
    common::Write(std::string(19, ' '));
  }
}

}  // namespace

void SelectDownstreamNodes(int16_t major, int16_t minor, SelectForm form) {
  common::RecordFile consol;
  consol.Open("\\MAILOUT\\GCONSOL.CTL", kConsolRecordSize);
  DownstreamNodeCount = 0;
  // GEN reads a record before it looks for the end, so an empty file fails
  // there; DIST looks first.
  if (form == SelectForm::kGen || !consol.AtEnd()) {
    do {
      const ConsolRecord record = ReadConsolRecord(consol);
      if (IsWanted(record, major, minor)) AddDownstreamNode(record);
    } while (!consol.AtEnd());
  }
  consol.Close();
}

namespace {

std::vector<DownstreamNode>::iterator NodesEnd() {
  return DownstreamNodeTable.begin() + DownstreamNodeCount;
}

void TakeNodelistEntries() {
  common::TextFile nodelist;
  nodelist.OpenRead(config::ConfigPath.str() + "\\NODELIST.BBS");
  do {
    const std::string& line = nodelist.ReadLine();
    const std::string address = common::Columns(line, 1, 7);
    for (auto node = DownstreamNodeTable.begin(); node != NodesEnd(); ++node) {
      if (node->Address.str() != address) continue;
      node->Code = common::Columns(line, 22, 2);
      node->Flag = common::Columns(line, 39, 1);
      if (node->Flag.str() == "*" || node->Flag.str() == "+") node->Flag = "C";
      node->City = common::Replace(common::Columns(line, 25, 14), '_', ' ');
      node->Note = common::Columns(line, 9, 12);
    }
  } while (!nodelist.AtEnd());
  nodelist.Close();
}

void MarkKarnTakers() {
  common::TextFile takers;
  takers.OpenRead("\\karnout\\karn.ctl");
  do {
    const std::string address = common::Columns(takers.ReadLine(), 1, 7);
    for (auto node = DownstreamNodeTable.begin(); node != NodesEnd(); ++node)
      if (node->Address.str() == address) node->Mark = "K";
  } while (!takers.AtEnd());
  takers.Close();
}

}  // namespace

void CompleteDownstreamNodes() {
  for (auto node = DownstreamNodeTable.begin(); node != NodesEnd(); ++node) {
    node->Code.clear();
    node->Flag.clear();
    node->City.clear();
    node->Note.clear();
  }
  TakeNodelistEntries();
  for (auto node = DownstreamNodeTable.begin(); node != NodesEnd(); ++node) node->Mark = " ";
  MarkKarnTakers();
}

void ClearDownstreamNodes() {
  DownstreamNodeTable.clear();
  DownstreamNodeCount = 0;
}

}  // namespace karn
