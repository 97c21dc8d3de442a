// Owner, group and mode of the files the program makes, for a tree that the
// host BBS, the mailer and KARN share as users of one group.
#include "common/dos/ownership.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/dos/errors.h"
#include "common/dos/paths.h"

namespace dos {

namespace {

// chown(2) of the open file, or of the entry itself where no descriptor
// is open.
int ChangeOwner(int fd, const std::string& hostPath, uid_t owner, gid_t group) {
  if (fd >= 0) return ::fchown(fd, owner, group);
  return ::fchownat(AT_FDCWD, hostPath.c_str(), owner, group, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

void TakeDirectoryGroup(int fd, const std::string& hostPath) {
  std::string::size_type slash = hostPath.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) return;
  // A setgid directory gave the group already; a directory of the process's
  // own group leaves nothing to change.
  const gid_t own = ::getegid();
  if ((st.st_mode & S_ISGID) != 0 || st.st_gid == own) return;
  // Only an entry of the process's own group, as a new one is: a file of
  // the host's that was truncated and written again keeps whatever group
  // it had.
  struct stat entry;
  int looked = fd >= 0 ? ::fstat(fd, &entry) : ::lstat(hostPath.c_str(), &entry);
  if (looked != 0 || entry.st_gid != own) return;
  // A process outside the directory's group cannot give it (EPERM): the
  // entry is as usable to KARN with its own group, and a sysop who wants
  // the host's group on it makes KARN a member of that group.
  ChangeOwner(fd, hostPath, static_cast<uid_t>(-1), st.st_gid);
}

void KeepAttributesOf(File& file, const std::string& path) {
  struct stat st;
  // What the rename will replace: a link is replaced itself, so it has no
  // attributes to hand on.
  if (::lstat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  struct stat own;
  if (::fstat(file.fd, &own) == 0 && (own.st_uid != st.st_uid || own.st_gid != st.st_gid)) {
    // Root may give the file away; anyone else may give it only a group of
    // their own, and failing that it stays theirs.
    if (ChangeOwner(file.fd, file.hostPath, st.st_uid, st.st_gid) != 0 && own.st_gid != st.st_gid)
      ChangeOwner(file.fd, file.hostPath, static_cast<uid_t>(-1), st.st_gid);
  }
  // After the owner: a change of owner clears the set-id bits, which are
  // not handed on anyway.
  if (::fchmod(file.fd, st.st_mode & 0777) != 0) FailWithErrnoAt(errno, "create", path, file.hostPath);
}

}  // namespace dos
