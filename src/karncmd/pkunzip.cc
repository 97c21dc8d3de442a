// pkunzip -o: takes members out of bags that came from other systems.  A bag
// that cannot be read, or whose members overlap, is reported and skipped
// whole; a member that fails a check is reported and skipped; everything
// else that the patterns ask for goes into the target directory, each
// member whole or not at all, over a file of its name.  The bags stay.
#include "karncmd/pkunzip.h"

#include <new>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/dos.h"
#include "common/failure.h"
#include "common/text.h"
#include "karncmd/bagfile.h"
#include "karncmd/karncmd.h"
#include "karncmd/layout.h"
#include "karncmd/member.h"

namespace karncmd {

namespace {

bool MatchesAny(const std::string& name, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns)
    if (dos::MatchesPattern(name, pattern)) return true;
  return false;
}

void ExtractMember(zip_t* bag, zip_uint64_t index, const std::string& bagPath,
                   const std::vector<std::string>& patterns, const std::string& directory) {
  const char* raw = zip_get_name(bag, index, ZIP_FL_ENC_RAW);
  std::string name = raw ? raw : "";
  std::string bare = LastComponent(name);
  if (!MatchesAny(bare, patterns)) return;

  std::string data;
  Refusal refusal = MemberRefusal(bag, index, name, bare);
  if (!refusal) refusal = ReadMember(bag, index, data);
  if (refusal) {
    ReportFailure("pkunzip: " + bagPath + ": " + Printable(name) + " " + *refusal + "; not extracted");
    return;
  }
  std::string target = JoinPath(directory, common::UpperCase(bare));
  try {
    PublishWhole(target, data);
  } catch (const common::RunError& failure) {
    ReportFailure(failure);
    return;
  }
  common::WriteLine("  Extracting: " + target);
}

void ExtractFromBag(const std::string& bagPath, const std::vector<std::string>& patterns,
                    const std::string& directory) {
  common::WriteLine("Searching ZIP: " + bagPath);
  std::string bytes;
  try {
    ReadWholeFile(bagPath, bytes);
  } catch (const common::RunError& failure) {
    ReportFailure(failure, " Skipped");
    return;
  } catch (const std::bad_alloc&) {
    ReportFailure("pkunzip: " + bagPath + " is too large to read; skipped");
    return;
  }

  Archive bag;
  if (Refusal complaint = OpenBag(bytes, ZIP_RDONLY | ZIP_CHECKCONS, bag)) {
    ReportFailure("pkunzip: " + bagPath + " is not a readable ZIP archive (" + *complaint + "); skipped");
    return;
  }
  if (Refusal refusal = LayoutRefusal(bytes, bag.get())) {
    ReportFailure("pkunzip: " + bagPath + " " + *refusal + "; nothing taken from it");
    return;
  }
  zip_int64_t count = zip_get_num_entries(bag.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i)
    ExtractMember(bag.get(), static_cast<zip_uint64_t>(i), bagPath, patterns, directory);
}

}  // namespace

void RunPkunzip() {
  std::vector<std::string> operands = Operands("-o", 3);
  const std::string archives = operands.front();
  const std::string directory = operands.back();
  const std::vector<std::string> patterns(operands.begin() + 1, operands.end() - 1);

  if (dos::SearchDirectory(JoinPath(directory, "*.*"), dos::kDirectory).code == dos::kPathNotFound) {
    ReportFailure("pkunzip: no directory " + directory);
    return;
  }
  dos::RemoveStaleTemporary(directory);

  dos::SearchResult bags = dos::SearchDirectory(archives, dos::kArchive);
  if (bags.code == dos::kPathNotFound) {
    ReportFailure("pkunzip: path not found: " + archives);
    return;
  }
  // No bag has come: nothing was asked that could not be done.
  if (bags.entries.empty()) common::WriteLine("pkunzip: no archive matches " + archives);
  for (const dos::DirEntry& entry : bags.entries)
    ExtractFromBag(dos::DirectoryPart(archives) + entry.name, patterns, directory);
}

}  // namespace karncmd
