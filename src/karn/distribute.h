#pragma once
namespace karn {
// DIST: unpack the received Karns, extend, queue in \KARNOUT, post, erase.
void DistributeKarns();

// Exit code of a DIST run in which the command interpreter could not be
// started or pkunzip ended with a code other than 0 or 3 (it refused input:
// a warning, named bag by bag, not a failed night).
constexpr int kUnpackingFailedExit = 7;
// Set by DistributeKarns when the unpacking failed; the main program ends
// such a run with kUnpackingFailedExit after its last lines.
extern bool UnpackingFailed;

void ClearDistribution();
}  // namespace karn
