// Reading the shim's log and matching the journal's syncs to it.
#include "reliability/syscalls.h"

#include <filesystem>
#include <sstream>

#include "support/hosttree.h"

namespace syscalls {

namespace {

// Works on the text alone, so a file since renamed or removed still compares equal:
// "/drive/./KARNOUT//X" becomes "/drive/KARNOUT/X".
std::string Normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The kernel's name of an open file that has none: "DIR/#INODE (deleted)".
bool IsUnnamedIn(const std::string& kernelPath, const std::string& directory) {
  // The slash and "#" right after the directory keep out its subdirectories and longer names such
  // as KARNOUT2. The inode is not compared, as the journal's effect carries only a path.
  return kernelPath.starts_with(directory + "/#") && kernelPath.ends_with(" (deleted)");
}

// Whether `call` is the call that made the journal's `effect`.
bool Made(const powercut::Effect& effect, const Call& call) {
  const std::string path = Normal(effect.path);
  if (effect.kind == "fsync")
    return (call.kind == "fsync" || call.kind == "fdatasync") &&
           (call.path == path || IsUnnamedIn(call.path, DirectoryOf(path)));
  if (effect.kind == "dirsync") return call.kind == effect.kind && call.path == path;
  if (effect.kind == "rename") {
    const std::string to = Normal(effect.other);
    if (call.other != to) return false;
    // An unnamed temporary is given its name by a link of the open file.
    return (call.kind == "rename" && call.path == path) ||
           (call.kind == "link" && (call.path == path || IsUnnamedIn(call.path, DirectoryOf(path))));
  }
  return false;
}

}  // namespace

std::vector<Call> ReadLog(const std::string& path) {
  std::vector<Call> calls;
  if (!testsupport::FileExists(path)) return calls;
  std::istringstream lines(testsupport::ReadFile(path));
  for (std::string line; std::getline(lines, line);) {
    Call call;
    const auto tab = line.find('\t');
    call.kind = line.substr(0, tab);
    if (tab != std::string::npos) {
      const auto second = line.find('\t', tab + 1);
      // For "rename", TAB, "/a", TAB, "/b" the tabs stand at 6 and 9, so the path is the 9 - 6 - 1
      // = 2 characters "/a".
      call.path = line.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
      // Takes all that is left, further tabs included: a "failed" line keeps its path and program
      // name together here.
      if (second != std::string::npos) call.other = line.substr(second + 1);
    }
    if (call.kind != "failed") {
      call.path = Normal(call.path);
      if (!call.other.empty()) call.other = Normal(call.other);
    }
    calls.push_back(call);
  }
  return calls;
}

std::map<std::string, std::string> Preload(const std::string& log, const std::map<std::string, std::string>& more) {
  std::map<std::string, std::string> env = more;
  // Set after `more` is copied, so these two entries win over any of the same name in it.
  env["LD_PRELOAD"] = testsupport::KarnEnvironment("", "", {}).at("LD_PRELOAD") + ":" + KARN_SYSCALL_SHIM;
  env["KARN_SHIM_LOG"] = log;
  return env;
}

// Walks both lists forward once, so each call answers for at most one effect and order counts:
// with "rename A B" logged before "fsync A", a journal that claims the sync first gets its rename
// reported.
std::vector<std::string> ClaimedNotMade(const std::vector<powercut::Effect>& journal, const std::vector<Call>& calls) {
  std::vector<std::string> unmade;
  std::size_t next = 0;
  for (const powercut::Effect& effect : journal) {
    // Made() answers false for other kinds, so without this skip each of them would be reported.
    if (effect.kind != "fsync" && effect.kind != "dirsync" && effect.kind != "rename") continue;
    std::size_t at = next;
    while (at < calls.size() && !Made(effect, calls[at])) ++at;
    if (at == calls.size()) {
      // `next` stays where it was, so one unmatched claim does not use up the calls that later
      // effects need.
      unmade.push_back(effect.kind + " " + effect.path + (effect.other.empty() ? "" : " " + effect.other) +
                       " claimed, not made");
      continue;
    }
    next = at + 1;
  }
  return unmade;
}

bool ShimAvailable() { return std::filesystem::exists(KARN_SYSCALL_SHIM); }

}  // namespace syscalls
