// The Karn files of one working or mail directory: every ordinary file whose
// name matches "K*.E*".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/dos/search.h"

namespace karn {

// The Karns in `directory` (a DOS path without trailing separator), in the
// order of the directory search.  Only bare names are returned: a host file
// whose name holds a DOS separator or a drive colon could not be named by a
// DOS path at all, and joining it to the directory would lead somewhere
// else, so it is passed over and left where it is.
std::vector<dos::DirEntry> KarnFiles(const std::string& directory);

// Erases every Karn in `directory` that `erase` accepts (all of them when it
// is empty), writing a blank, the name and three blanks for each on the
// current console line, which is left open.
void EraseKarns(const std::string& directory, const std::function<bool(const dos::DirEntry&)>& erase = {});

// True when a Karn's file date plus MaxBagAge lies before the run's day: it
// is too old to be sent on.
bool IsOldKarn(const dos::DirEntry& karn);

// Erases the Karns of `listed`, a listing of `directory` made earlier, as
// EraseKarns does, each under its name in capitals; one that is gone by now
// is passed over.  A Karn that came after the listing stays.
void EraseListedKarns(const std::string& directory, const dos::SearchResult& listed);

}  // namespace karn
