// A directory resolved and listed once for a batch of files, kept true by
// the kernel's notice of every change.
//
// A cache checked by the directory's change times costs a stat before each
// use and another after each change of the program's own, and cannot see a
// change made within the same tick of the clock.  The kernel queues a
// notice of every entry created, removed or renamed in a watched directory
// before the call that made it returns, whoever made it; one read of the
// queue before each use therefore tells everything that happened since the
// directory was listed, the program's own changes included, and a cache
// that replays the notices can hide nothing.
#include "common/dos/helddirectory.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "common/dos/environment.h"
#include "common/dos/notices.h"
#include "common/dos/paths.h"
#include "common/text.h"

namespace dos {

namespace {

constexpr std::uint32_t kEntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// The directory itself moved or removed; IN_IGNORED, IN_UNMOUNT and
// IN_Q_OVERFLOW come unasked.
constexpr std::uint32_t kWatched = kEntryChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Applies one notice; false when the hold can no longer stand.  Replaying
// every notice since the watch began onto a listing made after it began
// gives what the directory holds: each notice sets whether its name is
// there, so a name's last notice tells the truth, and a name with none is
// as listed.
bool Follow(HeldDirectory& held, const struct inotify_event& event) {
  if ((event.mask & kEntryChanges) == 0) return false;  // moved, removed, unmounted, overflowed
  std::string name = event.len > 0 ? std::string(event.name) : std::string();
  for (const HeldDirectory::Step& step : held.way)
    if (event.wd == step.wd && common::UpperCase(name) == step.capitals) return false;
  if (event.wd == held.own) {
    if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      AddName(held.names, name);
    } else {
      DropName(held.names, name);
    }
  }
  return true;
}

// Reads what the watch has queued and follows it; false (and the hold
// dropped) when the hold cannot stand.  Nearly always one read.
bool Refresh(HeldDirectory& held) {
  if (held.watch < 0) return false;
  if (ReadNotices(held.watch, [&held](const struct inotify_event& event) { return Follow(held, event); }))
    return true;
  ReleaseDirectory(held);
  return false;
}

bool InHeld(const HeldDirectory& held, const std::string& dosPath) {
  if (held.watch < 0 || DirectoryPart(dosPath) != held.prefix) return false;
  std::string name = NamePart(dosPath);
  return !name.empty() && name != "." && name != "..";
}

// The entry `name` of the held directory as HostPath would resolve it: the
// same spelling, else the first in name order of those that differ only in
// case (the capitals, when they are there), else the name in capitals.
std::string Lookup(const HeldDirectory& held, const std::string& name, bool& found) {
  std::string capitals = common::UpperCase(name);
  auto variants = held.names.find(capitals);
  found = variants != held.names.end();
  if (!found) return held.host + "/" + capitals;
  const std::vector<std::string>& names = variants->second;
  return held.host + "/" + (std::binary_search(names.begin(), names.end(), name) ? name : names.front());
}

}  // namespace

HeldDirectory::~HeldDirectory() { ReleaseDirectory(*this); }

void ReleaseDirectory(HeldDirectory& held) {
  CloseNotifier(held.watch);
  held.watch = -1;
  held.own = -1;
  held.way.clear();
  held.names.clear();
}

bool IsHeld(const HeldDirectory& held) { return held.watch >= 0; }

void HoldDirectory(const std::string& dosDirectory, HeldDirectory& held) {
  ReleaseDirectory(held);
  char drive = 'C';
  if (dosDirectory.size() >= 2 && dosDirectory[1] == ':' && std::isalpha(static_cast<unsigned char>(dosDirectory[0])))
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dosDirectory[0])));
  const std::string root = DriveRoot(drive);
  std::string host = HostPath(dosDirectory);
  if (root.size() <= 1 || host.compare(0, root.size(), root) != 0 ||
      (host.size() > root.size() && host[root.size()] != '/'))
    return;
  held.watch = OpenNotifier();
  if (held.watch < 0) return;
  // Every directory on the way is watched before the path is resolved again
  // and the directory listed: whatever changes after that is in the queue.
  std::string dir = root;
  std::vector<std::string> components;
  SplitInto(host.substr(root.size()), '/', components);
  for (const std::string& component : components) {
    if (component.empty()) continue;
    int wd = ::inotify_add_watch(held.watch, dir.c_str(), kWatched);
    if (wd < 0) {
      ReleaseDirectory(held);
      return;
    }
    held.way.push_back(HeldDirectory::Step{wd, common::UpperCase(component)});
    dir += "/" + component;
  }
  held.own = ::inotify_add_watch(held.watch, host.c_str(), kWatched);
  DIR* listing = held.own >= 0 && HostPath(dosDirectory) == host ? ::opendir(host.c_str()) : nullptr;
  if (!listing) {
    ReleaseDirectory(held);
    return;
  }
  while (struct dirent* entry = ::readdir(listing)) AddName(held.names, entry->d_name);
  ::closedir(listing);
  held.host = host;
  char last = dosDirectory.empty() ? '\\' : dosDirectory.back();
  held.prefix = dosDirectory.empty() || last == '\\' || last == '/' || last == ':' ? dosDirectory : dosDirectory + "\\";
}

std::string HostPathIn(HeldDirectory* held, const std::string& dosPath, bool& found) {
  if (held && InHeld(*held, dosPath) && Refresh(*held)) return Lookup(*held, NamePart(dosPath), found);
  struct stat seen;
  bool wasSeen;
  return HostPath(dosPath, found, seen, wasSeen);
}

void HostPathsIn(HeldDirectory* held, const std::string& first, const std::string& second, std::string& hostFirst,
                 std::string& hostSecond, bool& secondFound) {
  if (held && InHeld(*held, first) && InHeld(*held, second) && Refresh(*held)) {
    bool firstFound;
    hostFirst = Lookup(*held, NamePart(first), firstFound);
    hostSecond = Lookup(*held, NamePart(second), secondFound);
    return;
  }
  HostPaths(first, second, hostFirst, hostSecond, secondFound);
}

}  // namespace dos
