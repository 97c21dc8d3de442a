#include "karn/karnfiles.h"

#include <cstdint>

#include "common/console.h"
#include "common/daynumber.h"
#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/search.h"
#include "common/failure.h"
#include "common/text.h"
#include "config/runstate.h"

namespace karn {

namespace {

bool IsBareName(const std::string& name) { return name.find_first_of("\\/:") == std::string::npos; }

std::vector<dos::DirEntry> KarnsOf(dos::SearchResult found) {
  std::vector<dos::DirEntry> karns;
  if (found.code != 0) return karns;
  for (dos::DirEntry& entry : found.entries)
    if (!entry.isDirectory && IsBareName(entry.name)) karns.push_back(std::move(entry));
  return karns;
}

}  // namespace

std::vector<dos::DirEntry> KarnFiles(const std::string& directory) {
  // A directory that does not exist holds no Karns: its search simply finds
  // nothing.
  return KarnsOf(dos::SearchDirectory(directory + "\\K*.E*", dos::kArchive));
}

void EraseListedKarns(const std::string& directory, const dos::SearchResult& listed) {
  for (const dos::DirEntry& karn : KarnsOf(listed)) {
    const std::string name = common::UpperCase(karn.name);
    // Gone since the listing (the host took it): nothing of it to erase.
    const int error = dos::TryEraseFile(directory + "\\" + name);
    if (error == dos::kFileNotFound) continue;
    common::Write(" " + name + "   ");
    if (error != 0) common::Fail(error, "erase " + directory + "\\" + name);
  }
}

void EraseKarns(const std::string& directory, const std::function<bool(const dos::DirEntry&)>& erase) {
  for (const dos::DirEntry& karn : KarnFiles(directory)) {
    // Calling an empty std::function would throw, so it is tested first.
    if (erase && !erase(karn)) continue;
    // Written before the erasure, so the console already names the file if that fails.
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
