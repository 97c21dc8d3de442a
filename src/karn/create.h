#pragma once
namespace karn {
// GEN: the day's Karn of every conference still in the table, into \KARNOUT
// and posted into the conference's area.
void CreateKarns();
}  // namespace karn
