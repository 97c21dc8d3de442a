// One listing per host directory for case-blind lookups, checked by the
// directory's identity and times before each use.
#include "common/dos/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <unordered_map>

#include "common/dos/environment.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/paths.h"
#include "common/text.h"

namespace dos {

// Capitalised name -> every name the directory holds with it, in name order
// (nearly always just one).
using NameListing = std::unordered_map<std::string, std::vector<std::string>>;

struct Listing {
  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (fd >= 0) ::close(fd);
  }

  int fd = -1;  // O_DIRECTORY: the inode stays the directory's while held
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  struct timespec changed {};
  // Read within a tick of the directory's last change: read again at the
  // next use.
  bool racy = false;
  // After the program's own change: the first use after this moment (ns of
  // the real-time clock) reads the directory again, for a change by another
  // program within the same tick.  0 when there is none.
  std::int64_t readAgainAfter = 0;
  std::uint64_t lastUse = 0;
  NameListing names;
};

namespace {

// Listings are kept for this many directories at most, each with its
// descriptor; the one used longest ago makes room for a new one.
constexpr std::size_t kMostListings = 64;

std::unordered_map<std::string, std::shared_ptr<Listing>> listings;  // host directory -> its listing
std::uint64_t uses = 0;

void AddName(NameListing& names, const std::string& name) {
  std::vector<std::string>& variants = names[common::UpperCase(name)];
  auto at = std::lower_bound(variants.begin(), variants.end(), name);
  if (at == variants.end() || *at != name) variants.insert(at, name);
}

void DropName(NameListing& names, const std::string& name) {
  auto found = names.find(common::UpperCase(name));
  if (found == names.end()) return;
  std::vector<std::string>& variants = found->second;
  auto at = std::lower_bound(variants.begin(), variants.end(), name);
  if (at != variants.end() && *at == name) variants.erase(at);
  if (variants.empty()) names.erase(found);
}

// The errors that say a directory or an entry is not there (or cannot be:
// a name too long for the host); any other is a failure.
bool MeansAbsent(int hostErrno) { return hostErrno == ENOENT || hostErrno == ENOTDIR || hostErrno == ENAMETOOLONG; }

// Ends the run: host directory `dir` exists but cannot be looked into.
[[noreturn]] void FailLookup(int hostErrno, const std::string& dir) {
  FailInCurrentOperation(DosErrorOf(hostErrno), "read directory " + dir);
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t Now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

// How far apart two changes of a directory must be for its times to tell
// them apart.  Times in whole seconds come from a coarse file system (FAT
// keeps two); finer ones from the kernel's coarse clock.
std::int64_t TickOf(const struct stat& st) {
  if (st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0) return 2000000000;
  static const std::int64_t coarse = [] {
    struct timespec resolution {};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return std::int64_t{10000000};
    return std::max<std::int64_t>(2 * Nanoseconds(resolution), 1000000);
  }();
  return coarse;
}

std::int64_t LastChange(const struct stat& st) { return std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)); }

bool SameTimes(const Listing& listing, const struct stat& st) {
  return listing.modified.tv_sec == st.st_mtim.tv_sec && listing.modified.tv_nsec == st.st_mtim.tv_nsec &&
         listing.changed.tv_sec == st.st_ctim.tv_sec && listing.changed.tv_nsec == st.st_ctim.tv_nsec;
}

void RecordTimes(Listing& listing, const struct stat& st) {
  listing.device = st.st_dev;
  listing.inode = st.st_ino;
  listing.modified = st.st_mtim;
  listing.changed = st.st_ctim;
}

// Reads the names of the listing's directory (`dir` names it in failures).
// The times are taken before the names: a change made while they are read
// moves them, and the next use reads again.
void ReadNames(Listing& listing, const std::string& dir) {
  const std::int64_t start = Now();
  struct stat st;
  if (::fstat(listing.fd, &st) != 0) FailLookup(errno, dir);
  // A descriptor of its own: the listing's keeps no reading position.
  int fd = ::openat(listing.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) FailLookup(errno, dir);
  DIR* handle = ::fdopendir(fd);
  if (!handle) {
    const int error = errno;
    ::close(fd);
    FailLookup(error, dir);
  }
  NameListing names;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(handle);
    if (!entry) break;
    AddName(names, entry->d_name);
  }
  const int error = errno;
  ::closedir(handle);
  if (error != 0) FailLookup(error, dir);
  listing.names = std::move(names);
  RecordTimes(listing, st);
  listing.racy = start - LastChange(st) < TickOf(st);
  listing.readAgainAfter = 0;
}

// Reads the listing again where the directory's look `st` (or the moment)
// says it may be out of date.
void Check(Listing& listing, const struct stat& st, const std::string& dir) {
  listing.lastUse = ++uses;
  if (!SameTimes(listing, st) || listing.racy || (listing.readAgainAfter != 0 && Now() > listing.readAgainAfter))
    ReadNames(listing, dir);
}

// A new listing of `dir`; null when it is no directory.
std::shared_ptr<Listing> NewListing(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (MeansAbsent(errno)) return nullptr;
    FailLookup(errno, dir);
  }
  auto listing = std::make_shared<Listing>();
  listing->fd = fd;
  ReadNames(*listing, dir);
  listing->lastUse = ++uses;
  if (listings.size() >= kMostListings) {
    auto oldest = std::min_element(listings.begin(), listings.end(),
                                   [](const auto& a, const auto& b) { return a.second->lastUse < b.second->lastUse; });
    listings.erase(oldest);
  }
  listings[dir] = listing;
  return listing;
}

// The kept listing of `dir`, checked; null when none is kept, or `dir` is no
// longer there or no longer the directory listed (the listing is dropped
// then, and `gone` says whether `dir` is no directory at all).
Listing* KeptListing(const std::string& dir, bool& gone) {
  gone = false;
  auto kept = listings.find(dir);
  if (kept == listings.end()) return nullptr;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    if (!MeansAbsent(errno)) FailLookup(errno, dir);
    listings.erase(kept);
    gone = true;
    return nullptr;
  }
  Listing& listing = *kept->second;
  if (st.st_dev != listing.device || st.st_ino != listing.inode) {
    listings.erase(kept);
    return nullptr;
  }
  Check(listing, st, dir);
  return &listing;
}

// The listing of `dir`, kept or new; null when it is no directory.
Listing* CurrentListing(const std::string& dir) {
  bool gone;
  if (Listing* kept = KeptListing(dir, gone)) return kept;
  if (gone) return nullptr;
  return NewListing(dir).get();
}

void SplitHostPath(const std::string& hostPath, std::string& dir, std::string& name) {
  std::size_t slash = hostPath.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : hostPath.substr(0, slash);
  name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// Whether an lstat of `path` finds an entry; false when it finds none, a
// failure that says nothing of the entry ends the run.
bool EntryThere(const std::string& path, const std::string& dir) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (!MeansAbsent(errno)) FailLookup(errno, dir);
  return false;
}

// A directory that the run looks into only once or twice, such as a message
// area's text directory, is not listed: a name of few letters is found by
// looking up each of its case variants (the file system keeps the answers,
// so the second time costs next to nothing), any other by reading the
// directory through for it with nothing built.  A directory looked into
// more often is listed, and its listing kept, at its next lookup.
constexpr int kLookupsBeforeKeeping = 2;
constexpr std::size_t kMostLettersProbed = 4;
std::unordered_map<std::string, int> lookupsUnkept;  // host directory -> lookups answered unkept

// The entries of `dir` whose capitals are those of `name`, other than `name`
// itself and its capitals (the caller has looked those up), in name order:
// looked up one by one, or read through once.  Nothing inside when `dir` is
// no directory; nothing at all when it has been looked into often enough to
// be listed and kept instead.
std::optional<std::optional<std::vector<std::string>>> VariantsUnkept(const std::string& dir, const std::string& name) {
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
    for (unsigned mask = 1; mask < (1u << letters.size()); ++mask) {  // 0 is the capitals
      for (std::size_t bit = 0; bit < letters.size(); ++bit) {
        const char upper = capitals[letters[bit]];
        variant[letters[bit]] = (mask >> bit) & 1 ? static_cast<char>(upper - 'A' + 'a') : upper;
      }
      if (variant != name && EntryThere(dir + "/" + variant, dir)) variants.push_back(variant);
    }
  } else {
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) {
      if (MeansAbsent(errno)) return std::optional<std::vector<std::string>>();
      FailLookup(errno, dir);
    }
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(handle);
      if (!entry) break;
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
    const int error = errno;
    ::closedir(handle);
    if (error != 0) FailLookup(error, dir);
  }
  std::sort(variants.begin(), variants.end());
  return std::optional<std::vector<std::string>>(std::move(variants));
}

// The spelling asked for, else the capitals (the first of all the case
// variants in name order), else the first variant.
std::optional<std::string> Choose(const std::vector<std::string>& variants, const std::string& name,
                                  bool spellingMissing) {
  if (variants.empty()) return std::nullopt;
  if (!spellingMissing && std::binary_search(variants.begin(), variants.end(), name)) return name;
  return variants.front();
}

std::optional<std::string> FromListing(const Listing& listing, const std::string& name, bool spellingMissing) {
  auto found = listing.names.find(common::UpperCase(name));
  if (found == listing.names.end()) return std::nullopt;
  return Choose(found->second, name, spellingMissing);
}

}  // namespace

std::optional<std::string> FindEntry(const std::string& dir, const std::string& name, bool spellingMissing) {
  bool gone;
  if (const Listing* kept = KeptListing(dir, gone)) return FromListing(*kept, name, spellingMissing);
  if (gone) return std::nullopt;
  const std::string capitals = common::UpperCase(name);
  if (!spellingMissing && EntryThere(dir + "/" + name, dir)) return name;
  if (capitals != name && EntryThere(dir + "/" + capitals, dir)) return capitals;
  if (auto unkept = VariantsUnkept(dir, name)) return *unkept ? Choose(**unkept, name, spellingMissing) : std::nullopt;
  std::shared_ptr<Listing> listing = NewListing(dir);
  if (!listing) return std::nullopt;
  return FromListing(*listing, name, spellingMissing);
}

bool FindKeptEntry(const std::string& dir, const std::string& name, std::optional<std::string>& entry) {
  bool gone;
  const Listing* kept = KeptListing(dir, gone);
  if (!kept) return false;
  auto found = kept->names.find(common::UpperCase(name));
  entry = found == kept->names.end() ? std::nullopt : std::optional<std::string>(found->second.front());
  return true;
}

std::optional<std::vector<std::string>> EntriesNamed(const std::string& dir, const std::string& capitals) {
  const Listing* listing = CurrentListing(dir);
  if (!listing) return std::nullopt;
  auto found = listing->names.find(capitals);
  if (found == listing->names.end()) return std::vector<std::string>();
  return found->second;
}

namespace {

// The program's own change of `name` in `listing`'s directory: the names
// follow it, and the times it gave the directory are taken as the
// listing's.  A change by another program in the same tick would hide
// behind them: the first use after that tick reads the directory again.
void FollowOwnChange(Listing& listing, const std::string& name, bool exists) {
  if (exists) {
    AddName(listing.names, name);
  } else {
    DropName(listing.names, name);
  }
  struct stat st;
  if (::fstat(listing.fd, &st) != 0) {
    listing.racy = true;  // unknown: read again at the next use
    return;
  }
  RecordTimes(listing, st);
  listing.racy = false;
  listing.readAgainAfter = LastChange(st) + TickOf(st);
}

}  // namespace

void AfterEntryChange(const std::string& hostPath, bool exists) {
  std::string dir, name;
  SplitHostPath(hostPath, dir, name);
  auto kept = listings.find(dir);
  if (kept != listings.end()) FollowOwnChange(*kept->second, name, exists);
}

void AfterEntryRename(const std::string& hostFrom, const std::string& hostTo) {
  AfterEntryChange(hostFrom, false);
  AfterEntryChange(hostTo, true);
}

void ForgetDirectories() {
  listings.clear();
  lookupsUnkept.clear();
}

// --- a held directory ------------------------------------------------------

void HoldDirectory(const std::string& dosDirectory, HeldDirectory& held) {
  ReleaseDirectory(held);
  char drive = 'C';
  if (dosDirectory.size() >= 2 && dosDirectory[1] == ':' && std::isalpha(static_cast<unsigned char>(dosDirectory[0])))
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dosDirectory[0])));
  const std::string root = DriveRoot(drive);
  const std::string host = HostPath(dosDirectory);
  if (root.size() <= 1 || host.compare(0, root.size(), root) != 0 ||
      (host.size() > root.size() && host[root.size()] != '/'))
    return;
  bool gone;
  if (!KeptListing(host, gone) && !gone) NewListing(host);
  auto kept = listings.find(host);
  if (kept == listings.end()) return;
  held.listing = kept->second;
  held.host = host;
  char last = dosDirectory.empty() ? '\\' : dosDirectory.back();
  held.prefix = dosDirectory.empty() || last == '\\' || last == '/' || last == ':' ? dosDirectory : dosDirectory + "\\";
}

void ReleaseDirectory(HeldDirectory& held) {
  held.listing.reset();
  held.host.clear();
  held.prefix.clear();
}

bool IsHeld(const HeldDirectory& held) { return held.listing != nullptr; }

int HeldDescriptor(const HeldDirectory* held) { return held && held->listing ? held->listing->fd : -1; }

bool IsInHeld(const HeldDirectory* held, const std::string& hostPath) {
  return held && held->listing && hostPath.size() > held->host.size() + 1 &&
         hostPath.compare(0, held->host.size(), held->host) == 0 && hostPath[held->host.size()] == '/' &&
         hostPath.find('/', held->host.size() + 1) == std::string::npos;
}

namespace {

bool InHeld(const HeldDirectory* held, const std::string& dosPath) {
  if (!held || !held->listing || DirectoryPart(dosPath) != held->prefix) return false;
  std::string name = NamePart(dosPath);
  return !name.empty() && name != "." && name != "..";
}

// The held listing, checked by an fstat of its descriptor.
Listing& CheckedHeld(HeldDirectory& held) {
  Listing& listing = *held.listing;
  struct stat st;
  if (::fstat(listing.fd, &st) != 0) FailLookup(errno, held.host);
  Check(listing, st, held.host);
  return listing;
}

// The entry `name` of the held directory as HostPath would resolve it: the
// same spelling, else the first in name order of those that differ only in
// case (the capitals, when they are there), else the name in capitals.
std::string Lookup(const HeldDirectory& held, const Listing& listing, const std::string& name, bool& found) {
  std::optional<std::string> entry = FromListing(listing, name, false);
  found = entry.has_value();
  return held.host + "/" + (entry ? *entry : common::UpperCase(name));
}

}  // namespace

std::string HostPathIn(HeldDirectory* held, const std::string& dosPath, bool& found) {
  if (InHeld(held, dosPath)) return Lookup(*held, CheckedHeld(*held), NamePart(dosPath), found);
  struct stat seen;
  bool wasSeen;
  return HostPath(dosPath, found, seen, wasSeen);
}

void HostPathsIn(HeldDirectory* held, const std::string& first, const std::string& second, std::string& hostFirst,
                 std::string& hostSecond, bool& secondFound) {
  if (InHeld(held, first) && InHeld(held, second)) {
    const Listing& listing = CheckedHeld(*held);
    bool firstFound;
    hostFirst = Lookup(*held, listing, NamePart(first), firstFound);
    hostSecond = Lookup(*held, listing, NamePart(second), secondFound);
    return;
  }
  HostPaths(first, second, hostFirst, hostSecond, secondFound);
}

}  // namespace dos
