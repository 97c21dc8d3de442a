// What the DOS layer's own parts share about host files; not for callers
// outside common/dos.
#pragma once

#include <string>

namespace dos {

// Whether a host path lies inside \KARNOUT, \KARNIN, \KARNWORK or \MAILOUT
// of drive C:, where nothing is written through a symbolic link.
bool IsInWorkDirectory(const std::string& hostPath);
// CheckReplaceable for a path already resolved.
int CheckReplaceableHost(const std::string& hostPath);
// open(2) with O_CLOEXEC, mode 0666; when `creates`, the directory listing
// and the effect observers learn of the new or truncated file.  Returns the
// descriptor, or -1 with errno set.
int OpenHostFile(const std::string& hostPath, int flags, bool creates);
// The listing and the observers learn that the program erased `hostPath`.
void NoteErased(const std::string& hostPath);
// rename(2) that keeps the listings and tells the observers; a failure ends
// the run as "OPERATION NAMED".
void RenameHost(const std::string& hostFrom, const std::string& hostTo, const char* operation,
                const std::string& named);

}  // namespace dos
