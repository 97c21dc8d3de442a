// Whose the files are that the program makes: a new file or directory takes
// the group of the directory it is made in, and a file written to replace
// another takes that file's owner, group and mode, so that the host's
// programs sharing the tree through a group keep reading and removing what
// they read and removed before.
#pragma once

#include <string>

#include "common/dos/files.h"

namespace dos {

// Gives the file or directory just made at `hostPath` (open as `fd`, or -1
// to go by the path, never through a link) the group of its directory, as
// a setgid directory would; only an entry of the process's own group, as a
// new one is, so an old file truncated keeps its group.  Where the process may not give that group (it
// is no member of it), the entry keeps the process's own: never a failure.
void TakeDirectoryGroup(int fd, const std::string& hostPath);
// Gives `file`, written to replace the file at the DOS path `path`, that
// file's mode and group, and its owner where the process may set it
// (root); the group only where the process is a member of it.  Nothing
// when no regular file stands there.  A mode that cannot be set ends the
// run ("create PATH").
void KeepAttributesOf(File& file, const std::string& path);

}  // namespace dos
