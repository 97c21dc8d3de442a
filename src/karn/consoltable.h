// The host's \MAILOUT\GCONSOL.CTL, which node takes which conference: read
// once in a run and indexed by conference and by node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/recordfile.h"

namespace karn {

struct ConsolRecord {
  int16_t Net, Node, ConfMajor, ConfMinor, DayStamp;
};
constexpr std::size_t kConsolRecordSize = 10;
// Reads the next 10-byte record of GCONSOL.CTL.
ConsolRecord ReadConsolRecord(common::RecordFile& file);

// Whether an empty GCONSOL.CTL fails: kReadFirst reads a record before it
// tests the end of the file, so an empty file fails with 100; kTestFirst
// tests first and reads nothing from an empty file.
enum class SelectForm { kReadFirst, kTestFirst };

// GCONSOL.CTL as read in this run, every record in file order.
extern std::vector<ConsolRecord> ConsolTable;

// True once ReadConsolTable has read the whole file in this run.
bool ConsolTableRead();
// Reads the whole file into ConsolTable, handing each record to
// `eachRecord` right after it is read, so that a caller's output stands as
// far as the reading got when a record fails.  Nobody writes the file while
// a run goes on, so one reading serves the run.
void ReadConsolTable(SelectForm form, const std::function<void(const ConsolRecord&)>& eachRecord = {});

// The records of one conference, as indices into ConsolTable in file order.
const std::vector<std::size_t>& ConsolRecordsOfConference(int16_t major, int16_t minor);
// The records of one node, as indices into ConsolTable in file order.
const std::vector<std::size_t>& ConsolRecordsOfNode(int16_t net, int16_t node);

// Forgets the table and its indices.
void ClearConsolTable();

}  // namespace karn
