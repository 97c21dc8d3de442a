// pkunzip -o: takes members out of bags that came from other systems.  A bag
// that cannot be read, or whose members overlap, is reported and skipped
// whole; a member that fails a check is reported and skipped; everything
// else that the patterns ask for goes into the target directory, each
// member whole or not at all, over a file of its name.  The bags stay.
#include "karncmd/pkunzip.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/dos/directories.h"
#include "common/dos/errors.h"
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
  std::string failure;     // a failure line, when not empty
  std::string refusedBag;  // the bag, when that line refuses the member for what it is
  PendingFile file;        // otherwise the member, written
};

// The step's line: a refusal of the input, or a failure of our own.
void ReportStep(const Step& step) {
  if (step.refusedBag.empty())
    ReportFailure(step.failure);
  else
    ReportRefusal(step.refusedBag, step.failure);
}

// What libzip made of one member: whether the patterns ask for it, and
// then its data or why it is refused.
struct Taken {
  std::string name;
  std::string bare;
  bool asked = false;
  Refusal refusal;
  std::string data;
  std::exception_ptr failure;  // what reading it threw (memory running out)
};

// Takes the members of a bag out of libzip, in member order, on a thread of
// its own, a few members ahead of the one being written: inflating costs as
// much as writing, and the two need not wait for each other.  Only this
// thread touches the archive while it runs, and only the writing thread
// touches the disk, so every file operation happens in the order it always
// did.
struct MemberReader {
  static constexpr std::size_t kAhead = 64;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Taken> ready;
  bool finished = false;  // every member is in `ready` or was taken from it
  bool stopping = false;  // the writer is gone: read no further
  std::thread thread;

  MemberReader(zip_t* bag, const std::vector<std::string>& patterns)
      : thread([this, bag, &patterns] { ReadAll(bag, patterns); }) {}
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;
  ~MemberReader() {
    {
      std::lock_guard<std::mutex> held(lock);
      stopping = true;
    }
    changed.notify_all();
    thread.join();
  }

  void ReadAll(zip_t* bag, const std::vector<std::string>& patterns) {
    zip_int64_t count = zip_get_num_entries(bag, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      Taken taken;
      try {
        zip_uint64_t index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(bag, index, ZIP_FL_ENC_RAW);
        taken.name = raw ? raw : "";
        taken.bare = LastComponent(taken.name);
        taken.asked = MatchesAny(taken.bare, patterns);
        if (taken.asked) {
          taken.refusal = MemberRefusal(bag, index, taken.name, taken.bare);
          if (!taken.refusal) taken.refusal = ReadMember(bag, index, taken.data);
        }
      } catch (...) {
        taken.failure = std::current_exception();
      }
      std::unique_lock<std::mutex> held(lock);
      // A full queue is let run down to half before reading on, so that
      // the two threads wake each other once in many members.
      if (ready.size() >= kAhead) changed.wait(held, [this] { return stopping || ready.size() <= kAhead / 2; });
      if (stopping) return;
      bool wasEmpty = ready.empty();
      ready.push_back(std::move(taken));
      held.unlock();
      if (wasEmpty) changed.notify_all();
    }
    {
      std::lock_guard<std::mutex> held(lock);
      finished = true;
    }
    changed.notify_all();
  }

  // The next member; false after the last.  Rethrows what reading it threw.
  bool Next(Taken& taken) {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [this] { return finished || !ready.empty(); });
    if (ready.empty()) return false;
    taken = std::move(ready.front());
    ready.pop_front();
    bool halfEmpty = ready.size() == kAhead / 2;
    held.unlock();
    if (halfEmpty) changed.notify_all();
    if (taken.failure) std::rethrow_exception(taken.failure);
    return true;
  }
};

// Unnamed temporaries stay open until the bag's members are published: at
// most this many of a bag's members (fewer where the process may hold few
// descriptors) are written so; the rest get names.
constexpr std::size_t kMaxUnnamedMembers = 256;

// How many members of a bag may be unnamed temporaries, their descriptors
// reserved at once.
std::size_t unnamedAllowed = 0;

// Writes a member the patterns ask for under a temporary in `directory`
// (held in `target`); a refusal or a failure becomes its step's line.
// `unnamed` counts the members written so far as unnamed temporaries.
void WriteMember(const Taken& taken, const std::string& bagPath, const std::string& directory,
                 dos::HeldDirectory& target, std::vector<Step>& steps, std::size_t& unnamed) {
  Step& step = steps.emplace_back();
  if (taken.refusal) {
    step.failure = "pkunzip: " + bagPath + ": " + Printable(taken.name) + " " + *taken.refusal + "; not extracted";
    step.refusedBag = bagPath;
    return;
  }
  try {
    step.file = WriteUnderTemporary(JoinPath(directory, common::UpperCase(taken.bare)), taken.data, &target,
                                    unnamed < unnamedAllowed);
    if (step.file.file.unnamed) ++unnamed;
  } catch (const common::RunError& failure) {
    step.failure = FailureLine(failure);
  }
}

// Publishes the members of one bag: each member's data waited for on the
// disk (their writing was started as they were written), then each rename
// in member order, then one sync of the directory.  A member is never
// visible before its data is on the disk.
void PublishMembers(std::vector<Step>& steps, const std::string& directory, dos::HeldDirectory& target) {
  bool anyWritten = false;
  for (const Step& step : steps) anyWritten = anyWritten || step.failure.empty();
  if (anyWritten) {
    try {
      for (Step& step : steps)
        if (step.failure.empty()) dos::WaitStarted(step.file.file);
      for (Step& step : steps)
        if (step.failure.empty()) dos::SyncStarted(step.file.file, &target);
    } catch (const common::RunError& failure) {
      // Nothing of the bag is published; the temporaries go with the steps.
      for (const Step& step : steps)
        if (!step.failure.empty()) ReportStep(step);
      ReportFailure(failure);
      return;
    }
  }
  bool anyRenamed = false;
  for (Step& step : steps) {
    if (!step.failure.empty()) {
      ReportStep(step);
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

void ExtractFromBag(const std::string& bagPath, const std::vector<std::string>& patterns, const std::string& directory,
                    dos::HeldDirectory& target) {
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
    ReportRefusal(bagPath, "pkunzip: " + bagPath + " is not a readable ZIP archive (" + *complaint + "); skipped");
    return;
  }
  if (Refusal refusal = LayoutRefusal(bytes, bag.get())) {
    ReportRefusal(bagPath, "pkunzip: " + bagPath + " " + *refusal + "; nothing taken from it");
    return;
  }
  std::vector<Step> steps;
  {
    MemberReader reader(bag.get(), patterns);
    Taken taken;
    std::size_t unnamed = 0;
    while (reader.Next(taken))
      if (taken.asked) WriteMember(taken, bagPath, directory, target, steps, unnamed);
  }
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
  // Before the reader thread of a bag starts.
  unnamedAllowed = dos::ReserveDescriptors(kMaxUnnamedMembers);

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
