// What the programs really asked of the kernel, as the preloaded shim of
// the tests (shim/syscalls.cc) recorded it, and the check of the programs'
// own journal against it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "reliability/powercut.h"

namespace syscalls {

// One call the shim saw succeed (or made fail: kind "failed", `path` the
// kind that failed, `other` its path and, after a TAB, the program's name).
struct Call {
  std::string kind;  // fsync, fdatasync, dirsync, syncfs, rename, link, short, failed
  std::string path;
  std::string other;  // rename, link: the new name
};

// The shim's log; empty when it is missing.
std::vector<Call> ReadLog(const std::string& path);

// The environment entries that preload the shim beside libfaketime, logging
// into `log`; `more` adds further KARN_SHIM_ settings.
std::map<std::string, std::string> Preload(const std::string& log, const std::map<std::string, std::string>& more = {});

// The syncs and renames the journal claims that no call of the shim's log
// made, in order ("fsync /drive/KARNOUT/K1892012.E05 claimed, not made").
std::vector<std::string> ClaimedNotMade(const std::vector<powercut::Effect>& journal, const std::vector<Call>& calls);

// Whether the shim was built and can be preloaded.
bool ShimAvailable();

}  // namespace syscalls
