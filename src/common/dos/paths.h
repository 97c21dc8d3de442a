// Drive letters and DOS paths mapped onto host directories.
//
// Drives: KARN_ROOT names the host directory that is the root of the current
// drive C: (default: the working directory); KARN_DRIVE_X names drive X
// (default: the same directory as C:).  "\" and "/" both separate, repeated
// separators count as one, ".." stops at a drive's root: no DOS path reaches a
// host file outside the mapped drives.
#pragma once

#include <sys/stat.h>

#include <string>

namespace dos {

// The host directory that is the root of drive `letter` (a capital): an
// absolute path without a trailing "/", read from the environment once (a
// relative setting counts from the working directory of that moment).
const std::string& DriveRoot(char letter);
// Forgets the drive settings read from the environment (tests change them).
void ResetDrives();

// The host path that a DOS path names; never fails.  Each existing component
// is matched case-blind (the exact spelling preferred, else the first in name
// order that differs only in case); a component that does not exist is given
// in capitals, the way DOS creates it.
std::string HostPath(const std::string& dosPath);
// HostPath, telling also whether the entry was found when looked up, and
// whether the lookup looked at the entry itself (`wasSeen`): then `seen`
// holds its lstat when it was found, and when it was not, the returned
// path was just seen missing (ENOENT) in a directory that exists.
std::string HostPath(const std::string& dosPath, bool& found, struct stat& seen, bool& wasSeen);
// HostPath of both paths, looking a directory they share up once;
// `secondFound` tells whether the second's entry was found.
void HostPaths(const std::string& first, const std::string& second, std::string& hostFirst, std::string& hostSecond,
               bool& secondFound);

// What this process may do with an entry, looked at without touching it.
struct EntryAccess {
  bool exists = false;
  bool directory = false;
  bool writable = false;    // a directory: entries may be made and removed in it
  bool executable = false;  // an ordinary file that may be run
};
// The entry a DOS path names (case-blind, as HostPath finds it).
EntryAccess LookAt(const std::string& dosPath);
// The entry at a host path (links followed, as an open or an exec does).
EntryAccess LookAtHost(const std::string& hostPath);

// The directory part of a DOS path, up to and including its last separator
// (or "X:" of a bare drive; empty when it has none).
std::string DirectoryPart(const std::string& dosPath);
// The part of a DOS path after its directory part.
std::string NamePart(const std::string& dosPath);

}  // namespace dos
