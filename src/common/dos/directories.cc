// A per-directory cache of names for case-blind lookups, kept true by inotify.
#include "common/dos/directories.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "common/dos/notices.h"
#include "common/text.h"

namespace dos {

namespace {

using Listing = NameListing;

// A watched host directory: listed ones are watched for their entries,
// the directories above them only for being moved or removed.
struct Watch {
  int descriptor;
  bool entries;
};

constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

std::map<std::string, Listing> listings;  // host directory -> its kept listing
std::map<std::string, Watch> watches;     // host directory -> its watch
std::unordered_map<int, std::vector<std::string>> watchedPaths;  // watch -> the paths it stands for
int notifier = -1;
bool notifierRefused = false;  // the kernel gave no inotify instance: nothing is kept
// The listing of a directory that could not be watched: good for the one
// lookup that made it.
Listing unkept;

void SplitHostPath(const std::string& hostPath, std::string& dir, std::string& name) {
  std::size_t slash = hostPath.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : hostPath.substr(0, slash);
  name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// Whether `path` is `dir` or lies below it.
bool IsAtOrBelow(const std::string& path, const std::string& dir) {
  if (path.compare(0, dir.size(), dir) != 0) return false;
  return path.size() == dir.size() || dir == "/" || path[dir.size()] == '/';
}

// Forgets the watch of `path` (not the kernel's: the caller removes that).
void ForgetWatchOf(const std::string& path) {
  auto watch = watches.find(path);
  if (watch == watches.end()) return;
  auto paths = watchedPaths.find(watch->second.descriptor);
  if (paths != watchedPaths.end()) {
    std::erase(paths->second, path);
    if (paths->second.empty()) {
      if (notifier >= 0) ::inotify_rm_watch(notifier, watch->second.descriptor);
      watchedPaths.erase(paths);
    }
  }
  watches.erase(watch);
}

// `dir` was moved or removed, or its file system went: neither its listing
// nor those below it, nor their watches, stand for those paths any more.
void ForgetFrom(const std::string& dir) {
  for (auto at = listings.lower_bound(dir); at != listings.end() && IsAtOrBelow(at->first, dir);)
    at = listings.erase(at);
  std::vector<std::string> below;
  for (auto at = watches.lower_bound(dir); at != watches.end() && IsAtOrBelow(at->first, dir); ++at)
    below.push_back(at->first);
  for (const std::string& path : below) ForgetWatchOf(path);
}

void ForgetAll() {
  CloseNotifier(notifier);
  notifier = -1;
  listings.clear();
  watches.clear();
  watchedPaths.clear();
}

// Follows one notice; false once nothing kept is left to follow it with.
bool Apply(const struct inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    // Changes were lost: nothing kept can be trusted.
    ForgetAll();
    return false;
  }
  auto paths = watchedPaths.find(event.wd);
  if (paths == watchedPaths.end()) return true;
  const std::vector<std::string> dirs = paths->second;
  if ((event.mask & kEntryEvents) && event.len > 0) {
    const std::string name(event.name);
    for (const std::string& dir : dirs) {
      auto kept = listings.find(dir);
      if (kept == listings.end()) continue;
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        AddName(kept->second, name);
      } else {
        DropName(kept->second, name);
      }
    }
  }
  if (event.mask & kSelfEvents)
    for (const std::string& dir : dirs) ForgetFrom(dir);
  return true;
}

// Takes in every change the kernel has told of since the last time.  Cheap
// when there is none: one read that finds nothing.
void TakeInChanges() {
  // A failed read leaves the kernel's word unknown: nothing kept is trusted.
  if (notifier >= 0 && !ReadNotices(notifier, Apply)) ForgetAll();
}

// Watches `dir` (for its entries when `entries`); false when the kernel
// gives no watch.
bool WatchDirectory(const std::string& dir, bool entries) {
  auto known = watches.find(dir);
  if (known != watches.end() && (known->second.entries || !entries)) return true;
  uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD | (entries ? kEntryEvents : 0);
  int descriptor = ::inotify_add_watch(notifier, dir.c_str(), mask);
  if (descriptor < 0) return false;
  if (known != watches.end() && known->second.descriptor == descriptor) {
    known->second.entries = true;
    return true;
  }
  if (known != watches.end()) ForgetWatchOf(dir);
  watches[dir] = Watch{descriptor, entries};
  watchedPaths[descriptor].push_back(dir);
  return true;
}

// Watches `dir` for its entries and every directory above it for being
// moved or removed, before `dir` is listed; false when a listing of `dir`
// cannot be kept.
bool WatchForListing(const std::string& dir) {
  if (notifierRefused || dir.empty() || dir[0] != '/') return false;
  if (notifier < 0) {
    notifier = OpenNotifier();
    if (notifier < 0) {
      notifierRefused = true;
      return false;
    }
  }
  if (!WatchDirectory(dir, true)) return false;
  for (std::string above = dir; above != "/";) {
    std::size_t slash = above.rfind('/');
    above = slash == 0 ? std::string("/") : above.substr(0, slash);
    if (!WatchDirectory(above, false)) return false;
  }
  return true;
}

// Lists `dir`, keeping the listing when it can be watched; nothing when it
// is no directory or cannot be read.
const Listing* List(const std::string& dir) {
  // The watch comes first: a change made while the directory is read is
  // then told of too, and taking it in again changes nothing.
  const bool keep = WatchForListing(dir);
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) {
    listings.erase(dir);
    return nullptr;
  }
  Listing listing;
  while (struct dirent* entry = ::readdir(handle)) AddName(listing, entry->d_name);
  ::closedir(handle);
  if (!keep) {
    unkept = std::move(listing);
    return &unkept;
  }
  return &(listings[dir] = std::move(listing));
}

// A directory that the run looks into only once or twice, such as a message
// area's text directory, is not listed and watched: a name of few letters
// is found by looking up each of its case variants (the file system keeps
// the answers, so the second time costs next to nothing), any other by
// reading the directory through for it with nothing built.  A directory
// looked into more often is listed, and its listing kept, at its next
// lookup.
constexpr int kLookupsBeforeKeeping = 2;
constexpr std::size_t kMostLettersProbed = 4;
std::unordered_map<std::string, int> lookupsUnkept;  // host directory -> lookups answered unkept

// The entries of `dir` whose capitals are those of `name`, other than `name`
// itself and its capitals (the caller has looked those up), in name order:
// looked up one by one, or read through once.  Nothing inside when `dir`
// cannot be read; nothing at all when it has been looked into often enough
// to be listed and kept instead.
std::optional<std::optional<std::vector<std::string>>> VariantsUnkept(const std::string& dir,
                                                                       const std::string& name) {
  int& lookups = lookupsUnkept[dir];
  if (lookups >= kLookupsBeforeKeeping) return std::nullopt;
  ++lookups;
  const std::string capitals = common::UpperCase(name);
  std::vector<std::string> variants;
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size() && letters.size() <= kMostLettersProbed; ++i)
    if ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z')) letters.push_back(i);
  if (letters.size() <= kMostLettersProbed) {
    std::string variant = capitals;
    struct stat st;
    for (unsigned mask = 1; mask < (1u << letters.size()); ++mask) {  // 0 is the capitals
      for (std::size_t bit = 0; bit < letters.size(); ++bit) {
        const char upper = capitals[letters[bit]];
        variant[letters[bit]] = (mask >> bit) & 1 ? static_cast<char>(upper - 'A' + 'a') : upper;
      }
      if (variant != name && ::lstat((dir + "/" + variant).c_str(), &st) == 0) variants.push_back(variant);
    }
  } else {
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return std::optional<std::vector<std::string>>();
    while (struct dirent* entry = ::readdir(handle)) {
      const char* entryName = entry->d_name;
      std::size_t i = 0;
      for (; i < capitals.size() && entryName[i] != '\0'; ++i) {
        char c = entryName[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != capitals[i]) break;
      }
      if (i == capitals.size() && entryName[i] == '\0' && name != entryName && capitals != entryName)
        variants.emplace_back(entryName);
    }
    ::closedir(handle);
  }
  std::sort(variants.begin(), variants.end());
  return std::optional<std::vector<std::string>>(std::move(variants));
}

// The kept listing of `dir` with every change told of so far taken in;
// nothing when none is kept.  (Changes elsewhere wait for their own
// directory's next lookup.)
Listing* KeptListing(const std::string& dir) {
  if (!listings.contains(dir)) return nullptr;
  TakeInChanges();
  auto kept = listings.find(dir);
  return kept != listings.end() ? &kept->second : nullptr;
}

// The kept listing of `dir`, else a new one.
const Listing* CurrentListing(const std::string& dir) {
  const Listing* kept = KeptListing(dir);
  return kept ? kept : List(dir);
}

}  // namespace

std::optional<std::string> FindEntry(const std::string& dir, const std::string& name, bool spellingMissing) {
  std::string capitals = common::UpperCase(name);
  auto answer = [&](const std::vector<std::string>& variants) -> std::optional<std::string> {
    if (variants.empty()) return std::nullopt;
    // The spelling asked for, else the capitals (the first of all the case
    // variants in name order), else the first variant.
    if (!spellingMissing && std::binary_search(variants.begin(), variants.end(), name)) return name;
    return variants.front();
  };
  auto answerFrom = [&](const Listing& listing) -> std::optional<std::string> {
    auto found = listing.find(capitals);
    return found == listing.end() ? std::nullopt : answer(found->second);
  };
  if (const Listing* kept = KeptListing(dir)) return answerFrom(*kept);
  struct stat st;
  if (!spellingMissing && ::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  if (capitals != name && ::lstat((dir + "/" + capitals).c_str(), &st) == 0) return capitals;
  if (auto unkept = VariantsUnkept(dir, name)) return *unkept ? answer(**unkept) : std::nullopt;
  const Listing* listing = List(dir);
  if (!listing) return std::nullopt;
  return answerFrom(*listing);
}

bool FindKeptEntry(const std::string& dir, const std::string& name, std::optional<std::string>& entry) {
  const Listing* kept = KeptListing(dir);
  if (!kept) return false;
  auto found = kept->find(common::UpperCase(name));
  entry = found == kept->end() ? std::nullopt : std::optional<std::string>(found->second.front());
  return true;
}

std::optional<std::vector<std::string>> EntriesNamed(const std::string& dir, const std::string& capitals) {
  const Listing* listing = CurrentListing(dir);
  if (!listing) return std::nullopt;
  auto found = listing->find(capitals);
  if (found == listing->end()) return std::vector<std::string>();
  return found->second;
}

void AfterEntryChange(const std::string& hostPath, bool exists) {
  std::string dir, name;
  SplitHostPath(hostPath, dir, name);
  auto kept = listings.find(dir);
  if (kept == listings.end()) return;
  if (exists) {
    AddName(kept->second, name);
  } else {
    DropName(kept->second, name);
  }
}

void AfterEntryRename(const std::string& hostFrom, const std::string& hostTo) {
  AfterEntryChange(hostFrom, false);
  AfterEntryChange(hostTo, true);
}

void ForgetDirectories() {
  ForgetAll();
  lookupsUnkept.clear();
  notifierRefused = false;
}

}  // namespace dos
