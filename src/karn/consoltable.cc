// GCONSOL.CTL read once per run.  The indices are built when first asked
// for: GEN and DIST look records up by conference, BAG by node.
#include "karn/consoltable.h"

#include <unordered_map>

#include "karn/workdirs.h"

namespace karn {

// Keeps the records of GCONSOL.CTL in file order and finds them through two indices that hold
// positions in this vector, not copies. ReadConsolTable empties everything and refills it; lookups
// belong after it, since an index built from a partly filled table is not extended by later
// records.
std::vector<ConsolRecord> ConsolTable;

namespace {

using Index = std::unordered_map<uint32_t, std::vector<std::size_t>>;

bool tableRead = false;
Index byConference;
Index byNode;

// The casts through uint16_t stop a negative low half from sign-extending over the high one: 1 and
// -1 give 0x0001FFFF.
uint32_t Key(int16_t high, int16_t low) {
  return static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16 | static_cast<uint16_t>(low);
}

const std::vector<std::size_t>& Lookup(Index& index, uint32_t (*keyOf)(const ConsolRecord&), uint32_t key) {
  // Empty means not built yet; with no records the loop simply runs again and adds nothing.
  if (index.empty())
    for (std::size_t i = 0; i < ConsolTable.size(); ++i) index[keyOf(ConsolTable[i])].push_back(i);
  // Static, because the caller gets a reference that must outlive this call.
  static const std::vector<std::size_t> kNone;
  const auto found = index.find(key);
  return found == index.end() ? kNone : found->second;
}

}  // namespace

ConsolRecord ReadConsolRecord(common::RecordFile& file) {
  unsigned char bytes[kConsolRecordSize];
  file.ReadRecord(bytes);
  return ConsolRecord{common::GetInt16(bytes), common::GetInt16(bytes + 2), common::GetInt16(bytes + 4),
                      common::GetInt16(bytes + 6), common::GetInt16(bytes + 8)};
}

bool ConsolTableRead() { return tableRead; }

void ReadConsolTable(SelectForm form, const std::function<void(const ConsolRecord&)>& eachRecord) {
  ClearConsolTable();
  common::RecordFile file;
  file.Open(kConsolFile, kConsolRecordSize);
  if (form == SelectForm::kReadFirst || !file.AtEnd()) {
    do {
      ConsolTable.push_back(ReadConsolRecord(file));
      // The reference holds only during the call: the next push_back may move the records.
      if (eachRecord) eachRecord(ConsolTable.back());
    } while (!file.AtEnd());
  }
  file.Close();
  // Set last, so a read that throws leaves it false.
  tableRead = true;
}

const std::vector<std::size_t>& ConsolRecordsOfConference(int16_t major, int16_t minor) {
  return Lookup(
      byConference, [](const ConsolRecord& r) { return Key(r.ConfMajor, r.ConfMinor); }, Key(major, minor));
}

const std::vector<std::size_t>& ConsolRecordsOfNode(int16_t net, int16_t node) {
  return Lookup(
      byNode, [](const ConsolRecord& r) { return Key(r.Net, r.Node); }, Key(net, node));
}

void ClearConsolTable() {
  ConsolTable.clear();
  tableRead = false;
  byConference.clear();
  byNode.clear();
}

}  // namespace karn
