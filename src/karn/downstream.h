// The downstream nodes of a conference: selected from the host's
// \MAILOUT\GCONSOL.CTL, completed from NODELIST.BBS and marked from
// \karnout\karn.ctl.  Each file is read once per run, when the first Karn
// asks for it, and kept in memory for the Karns after it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/shorttext.h"
#include "karn/consoltable.h"

namespace karn {

struct DownstreamNode {
  common::ShortText<7> Address;
  common::ShortText<2> Code;
  common::ShortText<1> Flag;
  common::ShortText<14> City;
  common::ShortText<12> Note;
  common::ShortText<1> Mark;
};

// The downstream nodes of the Karn in hand, rebuilt for every Karn; no
// fixed limit.
extern std::vector<DownstreamNode> DownstreamNodeTable;
// The number of nodes of the Karn in hand.
inline int DownstreamNodeCount() { return static_cast<int>(DownstreamNodeTable.size()); }

// Fills DownstreamNodeTable with the addresses of the conference's records
// of GCONSOL.CTL whose day stamp is below EchoDay + 100, in file order, and
// prints them.  The first call of a run reads the file (failing as `form`
// says on an empty file).
void SelectDownstreamNodes(int16_t major, int16_t minor, SelectForm form);
// Fills code, flag, city and note from the last NODELIST.BBS line of each
// node's address, and the mark from KARN.CTL.  The first call of a run reads
// both files.
void CompleteDownstreamNodes();

// Forgets the nodes and every file read for them.
void ClearDownstreamNodes();

}  // namespace karn
