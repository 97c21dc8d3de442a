// The downstream nodes of a conference: selected from the host's
// \MAILOUT\GCONSOL.CTL, completed from NODELIST.BBS and marked from
// \karnout\karn.ctl.
#pragma once

#include <cstdint>
#include <vector>

#include "common/recordfile.h"
#include "common/shorttext.h"

namespace karn {

struct ConsolRecord {
  int16_t Net, Node, ConfMajor, ConfMinor, DayStamp;
};
constexpr std::size_t kConsolRecordSize = 10;
// Reads the next 10-byte record of GCONSOL.CTL.
ConsolRecord ReadConsolRecord(common::RecordFile& file);

struct DownstreamNode {
  common::ShortText<7> Address;
  common::ShortText<2> Code;
  common::ShortText<1> Flag;
  common::ShortText<14> City;
  common::ShortText<12> Note;
  common::ShortText<1> Mark;
};

// No fixed limit; the entries of the Karn in hand are the first
// DownstreamNodeCount.
extern std::vector<DownstreamNode> DownstreamNodeTable;
extern int DownstreamNodeCount;

enum class SelectForm { kGen, kDist };

void SelectDownstreamNodes(int16_t major, int16_t minor, SelectForm form);
void CompleteDownstreamNodes();

void ClearDownstreamNodes();

}  // namespace karn
