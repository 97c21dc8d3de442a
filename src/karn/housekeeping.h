#pragma once
namespace karn {
// DIST: Karns left in \MAILIN and \MAILOUT, and old Karns in \KARNOUT.
void EraseMailKarns();
void EraseOldKarns();
}  // namespace karn
