#include "karn/karnfiles.h"

#include <cstdint>

#include "common/console.h"
#include "common/daynumber.h"
#include "common/dos/files.h"
#include "common/dos/search.h"
#include "config/runstate.h"

namespace karn {

namespace {
bool IsBareName(const std::string& name) { return name.find_first_of("\\/:") == std::string::npos; }
}  // namespace

std::vector<dos::DirEntry> KarnFiles(const std::string& directory) {
  // A directory that does not exist holds no Karns: its search simply finds
  // nothing.
  dos::SearchResult found = dos::SearchDirectory(directory + "\\K*.E*", dos::kArchive);
  std::vector<dos::DirEntry> karns;
  if (found.code != 0) return karns;
  for (dos::DirEntry& entry : found.entries)
    if (!entry.isDirectory && IsBareName(entry.name)) karns.push_back(std::move(entry));
  return karns;
}

void EraseKarns(const std::string& directory, const std::function<bool(const dos::DirEntry&)>& erase) {
  for (const dos::DirEntry& karn : KarnFiles(directory)) {
    if (erase && !erase(karn)) continue;
    common::Write(" " + karn.name + "   ");
    dos::EraseFile(directory + "\\" + karn.name);
  }
}

// The sum wraps in 16 bits and is compared signed, as every day number of
// the program is.
bool IsOldKarn(const dos::DirEntry& karn) {
  dos::FileTime date = dos::UnpackFileTime(karn.packedTime);
  int16_t fileDay = common::DayNumber(date.year, date.month, date.day);
  auto keptUntil = static_cast<int16_t>(static_cast<uint16_t>(fileDay) + static_cast<uint16_t>(config::MaxBagAge));
  return keptUntil < config::EchoDay;
}

}  // namespace karn
