// The names held by host directories, listed at most once per change.
//
// DOS names are case-blind, the host's are not: a name given in another case
// than the directory holds it can only be found by listing the directory.
// The listing is kept per host directory and used again as long as the
// directory's change times (st_mtim, st_ctim) stay the same, so a file made
// by another program is seen at the next lookup; the program's own creates,
// renames, erasures and mkdirs keep the kept names true.  A listing made
// within kRacyNanoseconds of the directory's last change is not trusted once
// that much time has passed, because a change within the same tick of the
// file system's clock leaves the times as they were.  A listing trusted
// before one of the program's own changes stays trusted after it (its times
// are taken anew), so a run filling a directory lists it once; what another
// program changes in the same tick as one of the program's own changes is
// the one thing this cannot see.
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
// only from a trusted kept listing of `dir` (true then, `entry` set); false
// when there is none, or `dir` is no directory.
bool FindKeptEntry(const std::string& dir, const std::string& name, std::optional<std::string>& entry);

// Every entry of host directory `dir` whose capitals are `capitals`, in name
// order (hidden ones included); nothing when `dir` is no directory or cannot
// be read.  Never fails.
std::optional<std::vector<std::string>> EntriesNamed(const std::string& dir, const std::string& capitals);

// Call before the program itself adds or removes the entry `hostPath`:
// a kept listing of its directory that another program made stale is
// dropped.
void BeforeEntryChange(const std::string& hostPath);
// Call after the program itself added (`exists`) or removed `hostPath`: the
// kept listing of its directory, if any, follows.
void AfterEntryChange(const std::string& hostPath, bool exists);
// The same pair for the program's own rename of `hostFrom` to `hostTo`
// (looking once at a directory that holds both).
void BeforeEntryRename(const std::string& hostFrom, const std::string& hostTo);
void AfterEntryRename(const std::string& hostFrom, const std::string& hostTo);

// Drops every kept listing (after a child program ran, or when the drives
// change).
void ForgetDirectories();

}  // namespace dos
