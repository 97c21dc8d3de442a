// The names held by host directories, listed at most once per change.
//
// DOS names are case-blind, the host's are not: a name given in another case
// than the directory holds it can only be found by listing the directory.
// The listing is kept per host directory and kept true by the kernel's word
// of every change to it (inotify): whatever program creates, renames or
// removes a name there, the next lookup sees it, with no look at the disk.
// A listing is kept only while the directory and every directory above it
// are watched for being moved or removed, so a path that comes to name
// another directory is listed anew.  Where the kernel gives no watch (a
// limit reached, a directory that may not be read) the directory is listed
// for each lookup that needs it, and the answer is as true, only slower.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dos {

// The entry of host directory `dir` that `name` means: the same name, else
// the first (in name order) that differs only in case; nothing when the
// directory holds neither or cannot be read.  `spellingMissing` tells that
// the caller has just seen `name` itself missing.  Never fails.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name,
                                     bool spellingMissing = false);

// FindEntry for a `name` whose own spelling was just seen missing, answered
// only from a kept listing of `dir` (true then, `entry` set); false when
// there is none.
bool FindKeptEntry(const std::string& dir, const std::string& name, std::optional<std::string>& entry);

// Every entry of host directory `dir` whose capitals are `capitals`, in name
// order (hidden ones included); nothing when `dir` is no directory or cannot
// be read.  Never fails.
std::optional<std::vector<std::string>> EntriesNamed(const std::string& dir, const std::string& capitals);

// Call after the program itself added (`exists`) or removed `hostPath`: the
// kept listing of its directory follows at once (the kernel's word of the
// same change, read later, changes nothing more).
void AfterEntryChange(const std::string& hostPath, bool exists);
// The same for the program's own rename of `hostFrom` to `hostTo`.
void AfterEntryRename(const std::string& hostFrom, const std::string& hostTo);

// Drops every kept listing and watch (when the drives change).
void ForgetDirectories();

}  // namespace dos
