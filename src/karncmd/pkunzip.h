// pkunzip -o, the archiver that DIST runs.
#pragma once

namespace karncmd {

// pkunzip -o ARCHIVES PATTERN... DIR: extracts from every archive that
// ARCHIVES match, in name order, the members whose bare names match a
// PATTERN into DIR, overwriting.
void RunPkunzip();

}  // namespace karncmd
