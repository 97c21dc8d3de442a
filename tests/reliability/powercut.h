// What a disk may keep after a power cut: the drive before a run and the
// run's journal of effects, replayed into cached and durable state.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace powercut {

// A drive's files by path below its root ("KARNOUT/K1892012.E05"), and its
// directories (every one, empty ones included).
struct Drive {
  std::map<std::string, std::string> files;
  std::vector<std::string> directories;
};

// One line of a journal: create, write, truncate, rename, erase, mkdir, rmdir,
// fsync or dirsync, with its fields (absolute host paths).
struct Effect {
  std::string kind;
  std::string path;
  std::string other;     // rename: the new path
  long long offset = 0;  // write: where; truncate: the new size
  std::string bytes;     // write: the bytes (decoded from hex)
};

// The lines of a journal; throws std::runtime_error on a line it cannot read.
std::vector<Effect> ParseJournal(const std::string& text);

// The four worst cases of a cut.
enum class Loss {
  kUnsyncedData,     // names as cached; every file's content as last synced
  kUnsyncedEntries,  // directories' entries as last synced; contents as cached
  kBoth,             // entries and contents as last synced
  kDataKeptNames,    // names and sizes as cached; bytes not synced read as NUL
};
inline constexpr Loss kEveryLoss[] = {Loss::kUnsyncedData, Loss::kUnsyncedEntries, Loss::kBoth, Loss::kDataKeptNames};
const char* LossName(Loss loss);

// The drive that a disk may hold after `effects`, starting from `before`
// (all of it durable), the host root of the drive being `root`.  Effects on
// paths outside the root are refused with std::runtime_error, as is an
// effect on a path that the replay does not know.
Drive AfterCut(const Drive& before, const std::string& root, const std::vector<Effect>& effects, Loss loss);

// Reads a host directory into a Drive; writes one into an empty host
// directory (made if missing).
Drive ReadDrive(const std::string& root);
void WriteDrive(const Drive& drive, const std::string& root);

}  // namespace powercut
