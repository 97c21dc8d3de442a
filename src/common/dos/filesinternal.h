// What the DOS layer's own parts share about host files; not for callers
// outside common/dos.
#pragma once

#include <sys/stat.h>

#include <string>

#include "common/dos/files.h"

namespace dos {

struct HeldDirectory;

// A host path as the *at(2) calls take it: an entry of the directory `held`
// holds goes by its name under the held descriptor, any other by its whole
// path under AT_FDCWD.  Lives no longer than the path it was made from.
struct HostEntry {
  HostEntry(const HeldDirectory* held, const std::string& hostPath);
  int dirFd;
  const char* name;
};

// Whether a host path lies inside \KARNOUT, \KARNIN, \KARNWORK or \MAILOUT
// of drive C:, where nothing is written through a symbolic link.
bool IsInWorkDirectory(const std::string& hostPath);
// CheckReplaceable for a path already resolved (in `held`, when given).
int CheckReplaceableHost(const std::string& hostPath, const HeldDirectory* held = nullptr);
// open(2) with O_CLOEXEC, mode 0666; when `creates`, the directory listing
// and the effect observers learn of the new or truncated file.  Returns the
// descriptor, or -1 with errno set.
// In the directory `held` holds, the file is opened through its descriptor.
int OpenHostFile(const std::string& hostPath, int flags, bool creates, const HeldDirectory* held = nullptr);
// The listing and the observers learn that the program erased `hostPath`.
void NoteErased(const std::string& hostPath);
// rename(2) that keeps the listings and tells the observers; a failure ends
// the run as "OPERATION NAMED".
// Entries of the directory `held` holds are renamed through its descriptor.
void RenameHost(const std::string& hostFrom, const std::string& hostTo, const char* operation, const std::string& named,
                const HeldDirectory* held = nullptr);

// After a file was put in place over `hostTo`, an entry that lookup found
// under another spelling of the capitals name `dosPath` asks for: the entry
// takes the capitals, as DOS holds every name, so that the other spelling
// is not kept (and never stands beside a second file).  Nothing when the
// name asked for is not in capitals or the spellings agree.
void TakeCapitals(const std::string& hostTo, const std::string& dosPath, const char* operation,
                  const HeldDirectory* held = nullptr);

// The identity that an lstat of an existing file gives.
FileIdentity IdentityOfStat(const struct stat& st);

}  // namespace dos
