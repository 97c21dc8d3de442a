// Users and groups for the tests of a tree shared through a group: numeric
// ids that a test running as root takes on in a child process, and runs of
// the built programs under them.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/hosttree.h"

namespace testsupport {

// Ids no system gives out (above the range of users and of dynamic users):
// the host BBS, KARN, their shared group and KARN's own group.
constexpr uid_t kHostUser = 4100001;
constexpr uid_t kKarnUser = 4100002;
constexpr gid_t kSharedGroup = 4100003;
constexpr gid_t kKarnGroup = 4100004;

struct Identity {
  uid_t user;
  gid_t group;
  std::vector<gid_t> groups;  // supplementary
};

// KARN as a member of the shared group, and KARN outside it.
inline Identity KarnInSharedGroup() { return {kKarnUser, kKarnGroup, {kSharedGroup}}; }
inline Identity KarnAlone() { return {kKarnUser, kKarnGroup, {}}; }

// Why users cannot be had here (empty when they can): the process must be
// root, able to take on another user's ids and to give files away.
inline std::string WhyNoUsers() {
  if (::geteuid() != 0) return "needs root, to run as two users and a group";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    gid_t groups[] = {kSharedGroup};
    _exit(::setgroups(1, groups) == 0 && ::setgid(kKarnGroup) == 0 && ::setuid(kKarnUser) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "this system lets no process take on the ids " + std::to_string(kKarnUser) + " and " +
           std::to_string(kSharedGroup) + " (a user namespace without them?)";
  return {};
}

// Runs `program` as `who` with the umask of the night unit (0002), output
// captured; as RunProgram otherwise.
inline RunResult RunProgramAs(const Identity& who, const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env, const std::string& workingDirectory) {
  return RunProgram(program, args, env, workingDirectory, [&who] {
    ::umask(0002);
    return ::setgroups(who.groups.size(), who.groups.data()) == 0 && ::setgid(who.group) == 0 &&
           ::setuid(who.user) == 0;
  });
}

// Owner, group and permission bits of a host path (not followed).
struct Ownership {
  uid_t user;
  gid_t group;
  mode_t mode;
  ino_t inode;
};
inline Ownership OwnershipOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path);
  return {st.st_uid, st.st_gid, st.st_mode & 07777, st.st_ino};
}

// Gives `path` to `user`:`group` with `mode`.
inline void SetOwnership(const std::string& path, uid_t user, gid_t group, mode_t mode) {
  if (::lchown(path.c_str(), user, group) != 0 || ::chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("chown/chmod " + path);
}

}  // namespace testsupport
