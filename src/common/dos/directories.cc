// A per-directory cache of names for case-blind lookups.
#include "common/dos/directories.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <unordered_map>
#include <vector>

#include "common/text.h"

namespace dos {

namespace {

// Longer than one tick of the kernel's coarse clock, which stamps directory
// changes (1 to 10 ms).
constexpr int64_t kRacyNanoseconds = 20'000'000;

struct Listing {
  dev_t device;
  ino_t inode;
  struct timespec modified, changed;
  int64_t listedAt;  // nanoseconds, CLOCK_REALTIME, just before the listing
  // Whether the listing was trusted when the program last began a change of
  // its own (set by BeforeEntryChange, used by AfterEntryChange).
  bool trustedBeforeChange = false;
  // Capitalised name -> every name the directory holds with it, in name
  // order (nearly always just one).
  std::unordered_map<std::string, std::vector<std::string>> names;
};

std::map<std::string, Listing> listings;

int64_t Nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t Now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

bool SameTimes(const Listing& listing, const struct stat& st) {
  return listing.device == st.st_dev && listing.inode == st.st_ino &&
         Nanoseconds(listing.modified) == Nanoseconds(st.st_mtim) &&
         Nanoseconds(listing.changed) == Nanoseconds(st.st_ctim);
}

void Remember(Listing& listing, const struct stat& st) {
  listing.device = st.st_dev;
  listing.inode = st.st_ino;
  listing.modified = st.st_mtim;
  listing.changed = st.st_ctim;
}

// Whether `listing` still tells what `dir` holds, given its current stat.
bool Trusted(const Listing& listing, const struct stat& st) {
  if (!SameTimes(listing, st)) return false;
  int64_t lastChange = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  if (listing.listedAt >= lastChange + kRacyNanoseconds) return true;
  // Listed within a tick of the last change: another change in that tick
  // would not show, so the listing is good only until the tick is surely
  // over.
  return Now() < listing.listedAt + kRacyNanoseconds;
}

void Add(Listing& listing, const std::string& name) {
  std::vector<std::string>& variants = listing.names[common::UpperCase(name)];
  auto at = std::lower_bound(variants.begin(), variants.end(), name);
  if (at == variants.end() || *at != name) variants.insert(at, name);
}

void Drop(Listing& listing, const std::string& name) {
  auto found = listing.names.find(common::UpperCase(name));
  if (found == listing.names.end()) return;
  std::vector<std::string>& variants = found->second;
  auto at = std::lower_bound(variants.begin(), variants.end(), name);
  if (at != variants.end() && *at == name) variants.erase(at);
  if (variants.empty()) listing.names.erase(found);
}

const Listing* List(const std::string& dir, const struct stat& st) {
  Listing listing;
  Remember(listing, st);
  listing.listedAt = Now();
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) {
    listings.erase(dir);
    return nullptr;
  }
  while (struct dirent* entry = ::readdir(handle)) Add(listing, entry->d_name);
  ::closedir(handle);
  return &(listings[dir] = std::move(listing));
}

void SplitHostPath(const std::string& hostPath, std::string& dir, std::string& name) {
  std::size_t slash = hostPath.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : hostPath.substr(0, slash);
  name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

}  // namespace

namespace {

// The kept listing of `dir`, listed anew when it is not trusted; nothing when
// `dir` is no directory or cannot be read.
const Listing* CurrentListing(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    listings.erase(dir);
    return nullptr;
  }
  auto kept = listings.find(dir);
  return kept != listings.end() && Trusted(kept->second, st) ? &kept->second : List(dir, st);
}

// The stat of the directory of a kept listing just changed by the program
// itself; a listing that was trusted just before the change stays trusted
// (it follows the change), any other is listed anew at its next use.
bool Restat(Listing& listing, const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
  Remember(listing, st);
  if (listing.trustedBeforeChange) {
    // As if listed a tick after the change: another program's change in
    // the same tick as the program's own would not show in the times in
    // any case.
    listing.listedAt = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)) + kRacyNanoseconds;
  }
  return true;
}

}  // namespace

std::optional<std::string> FindEntry(const std::string& dir, const std::string& name, bool spellingMissing) {
  std::string capitals = common::UpperCase(name);
  auto answer = [&](const Listing& listing) -> std::optional<std::string> {
    auto found = listing.names.find(capitals);
    if (found == listing.names.end()) return std::nullopt;
    const std::vector<std::string>& variants = found->second;
    // The spelling asked for, else the capitals (the first of all the case
    // variants in name order), else the first variant.
    if (!spellingMissing && std::binary_search(variants.begin(), variants.end(), name)) return name;
    return variants.front();
  };
  struct stat st;
  auto kept = listings.find(dir);
  if (kept != listings.end()) {
    // A trusted listing answers with one look at the directory's times.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      listings.erase(kept);
      return std::nullopt;
    }
    if (Trusted(kept->second, st)) return answer(kept->second);
  }
  if (!spellingMissing && ::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  if (capitals != name && ::lstat((dir + "/" + capitals).c_str(), &st) == 0) return capitals;
  const Listing* listing = CurrentListing(dir);
  if (!listing) return std::nullopt;
  return answer(*listing);
}

bool FindKeptEntry(const std::string& dir, const std::string& name, std::optional<std::string>& entry) {
  auto kept = listings.find(dir);
  if (kept == listings.end()) return false;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    listings.erase(kept);
    return false;
  }
  if (!Trusted(kept->second, st)) return false;
  auto found = kept->second.names.find(common::UpperCase(name));
  entry = found == kept->second.names.end() ? std::nullopt : std::optional<std::string>(found->second.front());
  return true;
}

std::optional<std::vector<std::string>> EntriesNamed(const std::string& dir, const std::string& capitals) {
  const Listing* listing = CurrentListing(dir);
  if (!listing) return std::nullopt;
  auto found = listing->names.find(capitals);
  if (found == listing->names.end()) return std::vector<std::string>();
  return found->second;
}

void BeforeEntryChange(const std::string& hostPath) {
  std::string dir, name;
  SplitHostPath(hostPath, dir, name);
  auto kept = listings.find(dir);
  if (kept == listings.end()) return;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !SameTimes(kept->second, st)) {
    listings.erase(kept);
    return;
  }
  kept->second.trustedBeforeChange = Trusted(kept->second, st);
}

void AfterEntryChange(const std::string& hostPath, bool exists) {
  std::string dir, name;
  SplitHostPath(hostPath, dir, name);
  auto kept = listings.find(dir);
  if (kept == listings.end()) return;
  Listing& listing = kept->second;
  if (!Restat(listing, dir)) {
    listings.erase(kept);
    return;
  }
  if (exists) {
    Add(listing, name);
  } else {
    Drop(listing, name);
  }
}

void BeforeEntryRename(const std::string& hostFrom, const std::string& hostTo) {
  std::string fromDir, fromName, toDir, toName;
  SplitHostPath(hostFrom, fromDir, fromName);
  SplitHostPath(hostTo, toDir, toName);
  BeforeEntryChange(hostFrom);
  if (toDir != fromDir) BeforeEntryChange(hostTo);
}

void AfterEntryRename(const std::string& hostFrom, const std::string& hostTo) {
  std::string fromDir, fromName, toDir, toName;
  SplitHostPath(hostFrom, fromDir, fromName);
  SplitHostPath(hostTo, toDir, toName);
  if (toDir != fromDir) {
    AfterEntryChange(hostFrom, false);
    AfterEntryChange(hostTo, true);
    return;
  }
  // One directory: one look at its times.
  auto kept = listings.find(fromDir);
  if (kept == listings.end()) return;
  Listing& listing = kept->second;
  if (!Restat(listing, fromDir)) {
    listings.erase(kept);
    return;
  }
  Drop(listing, fromName);
  Add(listing, toName);
}

void ForgetDirectories() { listings.clear(); }

}  // namespace dos
