// BAG: the waiting Karns into the outbound bags of the nodes that take them.
#pragma once

namespace karn {

// BAG: every Karn waiting in \KARNOUT into the bag of each node of KARN.CTL
// that GCONSOL.CTL gives its conference; then the Karns leave \KARNOUT.
void ConsolidateKarns();

// Exit code of a BAG run in which a bag could not be packed.
constexpr int kPackingFailedExit = 8;
// Set by ConsolidateKarns when a node's Karns did not reach its bag (the
// interpreter could not be started, pkzip ended non-zero, or files stayed in
// \KARNWORK: they are kept for that node's next BAG); the main program ends
// such a run with kPackingFailedExit after its last lines.
extern bool PackingFailed;

// Back to the state of program start.
void ClearConsolidation();

}  // namespace karn
