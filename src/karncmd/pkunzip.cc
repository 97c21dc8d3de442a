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
#include "common/dos/errors.h"
#include "common/dos/helddirectory.h"
#include "common/dos/paths.h"
#include "common/dos/pattern.h"
#include "common/dos/search.h"
#include "common/dos/sync.h"
#include "common/dos/temporaries.h"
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

// What one member of a bag came to: a failure line, or a file written
// under its temporary that is to take its name.  The lines are written when
// the bag's members are published, in the order of the members.
struct Step {
  std::string failure;  // a failure line, when not empty
  PendingFile file;     // otherwise the member, written
};

// Writes member `index`, when the patterns ask for it, under a temporary
// in `directory` (held in `target`); a refusal or a failure becomes its
// step's line.
void WriteMember(zip_t* bag, zip_uint64_t index, const std::string& bagPath,
                 const std::vector<std::string>& patterns, const std::string& directory,
                 dos::HeldDirectory& target, std::vector<Step>& steps) {
  const char* raw = zip_get_name(bag, index, ZIP_FL_ENC_RAW);
  std::string name = raw ? raw : "";
  std::string bare = LastComponent(name);
  if (!MatchesAny(bare, patterns)) return;

  Step& step = steps.emplace_back();
  std::string data;
  Refusal refusal = MemberRefusal(bag, index, name, bare);
  if (!refusal) refusal = ReadMember(bag, index, data);
  if (refusal) {
    step.failure = "pkunzip: " + bagPath + ": " + Printable(name) + " " + *refusal + "; not extracted";
    return;
  }
  try {
    step.file = WriteUnderTemporary(JoinPath(directory, common::UpperCase(bare)), data, &target);
  } catch (const common::RunError& failure) {
    step.failure = FailureLine(failure);
  }
}

// Publishes the members of one bag: one sync of the file system for all
// their data, then each rename in member order, then one sync of the
// directory.  A member is never visible before its data is on the disk.
void PublishMembers(std::vector<Step>& steps, const std::string& directory, dos::HeldDirectory& target) {
  bool anyWritten = false;
  for (const Step& step : steps) anyWritten = anyWritten || step.failure.empty();
  if (anyWritten) {
    try {
      dos::SyncFileSystem(directory);
    } catch (const common::RunError& failure) {
      // Nothing of the bag is published; the temporaries go with the steps.
      for (const Step& step : steps)
        if (!step.failure.empty()) ReportFailure(step.failure);
      ReportFailure(failure);
      return;
    }
  }
  bool anyRenamed = false;
  for (Step& step : steps) {
    if (!step.failure.empty()) {
      ReportFailure(step.failure);
      continue;
    }
    try {
      Rename(step.file, &target);
    } catch (const common::RunError& failure) {
      ReportFailure(failure);
      continue;
    }
    anyRenamed = true;
    common::WriteLine("  Extracting: " + step.file.path);
  }
  if (!anyRenamed) return;
  try {
    dos::SyncDirectory(directory);
  } catch (const common::RunError& failure) {
    ReportFailure(failure);
  }
}

void ExtractFromBag(const std::string& bagPath, const std::vector<std::string>& patterns,
                    const std::string& directory, dos::HeldDirectory& target) {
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
  std::vector<Step> steps;
  zip_int64_t count = zip_get_num_entries(bag.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i)
    WriteMember(bag.get(), static_cast<zip_uint64_t>(i), bagPath, patterns, directory, target, steps);
  PublishMembers(steps, directory, target);
}

}  // namespace

void RunPkunzip() {
  std::vector<std::string> operands = Operands("-o", 3);
  const std::string archives = operands.front();
  const std::string directory = operands.back();
  const std::vector<std::string> patterns(operands.begin() + 1, operands.end() - 1);
  LockDrive();

  if (dos::SearchDirectory(JoinPath(directory, "*.*"), dos::kDirectory).code == dos::kPathNotFound) {
    ReportFailure("pkunzip: no directory " + directory);
    return;
  }
  dos::RemoveStaleTemporaries(directory);
  // Every member goes into this one directory: resolved and listed once,
  // not once per member, and watched so that what others do in it is seen.
  dos::HeldDirectory target;
  dos::HoldDirectory(directory, target);

  dos::SearchResult bags = dos::SearchDirectory(archives, dos::kArchive);
  if (bags.code == dos::kPathNotFound) {
    ReportFailure("pkunzip: path not found: " + archives);
    return;
  }
  // No bag has come: nothing was asked that could not be done.
  if (bags.entries.empty()) common::WriteLine("pkunzip: no archive matches " + archives);
  for (const dos::DirEntry& entry : bags.entries)
    ExtractFromBag(dos::DirectoryPart(archives) + entry.name, patterns, directory, target);
}

}  // namespace karncmd
