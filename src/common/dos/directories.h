// The names held by host directories: one listing per directory per run,
// checked against the directory before each use.
//
// DOS names are case-blind, the host's are not: a name given in another case
// than the directory holds it can only be found by listing the directory.
// A listing is read when first needed, follows the program's own creates,
// renames and erases at once, and holds a descriptor of its directory (so
// that the directory's inode cannot be reused while it is listed).  Before
// each use the directory is looked at: a path that now names another
// directory (device and inode), or a directory whose modification or change
// time moved (to the nanosecond), is listed again, whoever changed it.  A
// listing read within the same tick of the directory's clock as its last
// change is not trusted (a change later in that tick leaves the times as
// they were) and is read again at its next use; after a change of the
// program's own, the first use after that tick reads it again too.  On a
// network drive the times come from the server as the client's attribute
// cache hands them on: a change made by another client is seen once the
// cache lets the directory's new times through.
//
// A directory that exists but cannot be read (permission, too many open
// files, an I/O error, a failed readdir) ends the run with its DOS number,
// at the operation that looked into it: an unreadable directory is never
// taken for an empty one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dos {

// The entry of host directory `dir` that `name` means: the same name, else
// the first (in name order) that differs only in case; nothing when the
// directory holds neither or is no directory.  `spellingMissing` tells that
// the caller has just seen `name` itself missing.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name, bool spellingMissing = false);

// FindEntry for a `name` whose own spelling was just seen missing, answered
// only from a kept listing of `dir` (true then, `entry` set); false when
// there is none (or `dir` is no longer the directory it was).
bool FindKeptEntry(const std::string& dir, const std::string& name, std::optional<std::string>& entry);

// Every entry of host directory `dir` whose capitals are `capitals`, in name
// order (hidden ones included); nothing when `dir` is no directory.
std::optional<std::vector<std::string>> EntriesNamed(const std::string& dir, const std::string& capitals);

// Call after the program itself added (`exists`) or removed `hostPath`: the
// kept listing of its directory follows at once.
void AfterEntryChange(const std::string& hostPath, bool exists);
// The same for the program's own rename of `hostFrom` to `hostTo`.
void AfterEntryRename(const std::string& hostFrom, const std::string& hostTo);

// Drops every kept listing and its descriptor (when the drives change).
void ForgetDirectories();

struct Listing;

// A directory that a batch of files is written into, resolved once: its
// files are made, named and looked up through the descriptor of its listing
// (openat), not through its path, and the listing is checked by an fstat of
// that descriptor.  Should the path come to name another directory, the
// batch still goes where it began.  Not copyable; keeps its listing (and
// descriptor) until it ends.
struct HeldDirectory {
  HeldDirectory() = default;
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  std::string prefix;                // the DOS directory part of paths in it ("\karnin\")
  std::string host;                  // the host directory it resolved to
  std::shared_ptr<Listing> listing;  // null when nothing is held
};

// Holds the existing directory `dosDirectory` in `held` (dropping what it
// held before).  Not a counted operation: a directory that is missing, no
// directory, or not below its drive's root is simply not held; one that
// cannot be read ends the run as a lookup does.
void HoldDirectory(const std::string& dosDirectory, HeldDirectory& held);
// Ends the hold (nothing when nothing is held).
void ReleaseDirectory(HeldDirectory& held);
// Whether `held` holds a directory.
bool IsHeld(const HeldDirectory& held);
// The descriptor of the directory `held` holds, for openat and its kin; -1
// when nothing is held.
int HeldDescriptor(const HeldDirectory* held);
// Whether `hostPath` is an entry of the directory `held` holds (spelt as
// HostPathIn gives it).
bool IsInHeld(const HeldDirectory* held, const std::string& hostPath);

// HostPath(dosPath, ...) for a path whose directory part is the held
// directory's prefix, answered from its listing; any other path, or a null
// or empty `held`, takes HostPath itself.  `found` tells whether the entry
// exists.
std::string HostPathIn(HeldDirectory* held, const std::string& dosPath, bool& found);
// HostPaths(first, second, ...) the same way.
void HostPathsIn(HeldDirectory* held, const std::string& first, const std::string& second, std::string& hostFirst,
                 std::string& hostSecond, bool& secondFound);

}  // namespace dos
