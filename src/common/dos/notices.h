// Names of a directory kept by their capitals, and the kernel's notices
// (inotify) that keep such a listing true.
#pragma once

#include <sys/inotify.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dos {

// Capitalised name -> every name a directory holds with it, in name order
// (nearly always just one).
using NameListing = std::unordered_map<std::string, std::vector<std::string>>;

// Puts `name` into `listing` (nothing when it is there).
void AddName(NameListing& listing, const std::string& name);
// Takes `name` out of `listing` (nothing when it is not there).
void DropName(NameListing& listing, const std::string& name);

// A new inotify instance (non-blocking, closed on exec); -1 when the kernel
// gives none.  The kernel tears an instance down only when its last
// descriptor goes, and that waits for a grace period of the whole system's
// notices (from a fraction of a millisecond to tens on a busy host); a
// small process of ours holds a second descriptor and lets it go only when
// the program has, so that neither the program's end nor CloseNotifier
// waits for it.
int OpenNotifier();
// Closes an instance that OpenNotifier gave.
void CloseNotifier(int notifier);

// Reads every notice queued on the inotify descriptor `notifier`, handing
// each to `follow` in the kernel's order.  True once the queue is empty;
// false when the read fails or `follow` says to stop (it returns false).
bool ReadNotices(int notifier, const std::function<bool(const struct inotify_event&)>& follow);

}  // namespace dos
