#pragma once
namespace karn {
// DIST: unpack the received Karns, extend, queue in \KARNOUT, post, erase.
void DistributeKarns();
}  // namespace karn
