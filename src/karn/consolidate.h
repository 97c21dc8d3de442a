// BAG: the waiting Karns into the outbound bags of the nodes that take them.
#pragma once

#include <vector>

#include "karn/downstream.h"

namespace karn {

// GCONSOL.CTL as read once by BAG; no fixed limit.
extern std::vector<ConsolRecord> ConsolTable;
extern int ConsolCount;

void ConsolidateKarns();

// Exit code of a BAG run in which a bag could not be packed.
constexpr int kPackingFailedExit = 8;
// Set by ConsolidateKarns when a node's pkzip left files in \KARNWORK; the
// main program ends such a run with kPackingFailedExit after its last lines.
extern bool PackingFailed;

void ClearConsolidation();

}  // namespace karn
