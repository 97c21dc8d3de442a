// A directory held for a batch of files written into it: resolved once,
// listed once, and watched (inotify) for every change that anyone makes to
// it or to the directories its DOS path was resolved through, so that each
// file of the batch is resolved without a lookup of its own and a change by
// another program is still seen before the next file.
#pragma once

#include <string>
#include <vector>

#include "common/dos/notices.h"

namespace dos {

// A held directory.  Not copyable; the watch ends with the holder.  When it
// cannot be held, or once it sees a change it cannot follow (a directory on
// the way changed under the name resolved in it, the directory itself moved
// or went, the watch overflowed), it holds nothing and every lookup through
// it is the plain HostPath.
struct HeldDirectory {
  HeldDirectory() = default;
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;
  ~HeldDirectory();

  // The DOS directory part that paths in it start with ("\karnin\").
  std::string prefix;
  // The host directory it resolved to.
  std::string host;
  int watch = -1;  // the inotify descriptor; -1 when nothing is held
  int own = -1;    // the watch on the directory itself
  // The directories the path was resolved through, from the drive's root,
  // each with the capitals of the name resolved in it: only a change of an
  // entry of those capitals can change the resolution.
  struct Step {
    int wd;
    std::string capitals;
  };
  std::vector<Step> way;
  NameListing names;
};

// Holds the existing directory `dosDirectory` in `held` (dropping what it
// held before).  Not a counted operation and never fails: a directory that
// cannot be held (no directory, no inotify, not below its drive's root) is
// simply not held.
void HoldDirectory(const std::string& dosDirectory, HeldDirectory& held);
// Ends the hold (nothing when nothing is held).
void ReleaseDirectory(HeldDirectory& held);
// Whether `held` holds a directory right now.
bool IsHeld(const HeldDirectory& held);

// HostPath(dosPath, ...) for a path whose directory part is the held
// directory's prefix, answered from the held listing after one look at the
// watch; any other path, or a null or dropped `held`, takes HostPath
// itself.  `found` tells whether the entry exists.
std::string HostPathIn(HeldDirectory* held, const std::string& dosPath, bool& found);
// HostPaths(first, second, ...) the same way: both in the held directory
// take one look at the watch together.
void HostPathsIn(HeldDirectory* held, const std::string& first, const std::string& second, std::string& hostFirst,
                 std::string& hostSecond, bool& secondFound);

}  // namespace dos
