// Every effect the program has on the disk, told to a test's observer and,
// with KARN_JOURNAL set, appended to a journal file.
//
// A test hook, not for sysops: the power-cut tests replay the journal to
// build what a disk may hold after a cut.  One line per effect, fields
// separated by one TAB, host paths absolute:
//   create PATH            (a file created, or truncated to 0)
//   write PATH OFFSET HEX  (the bytes written at that offset, lower-case hex)
//   truncate PATH SIZE
//   rename FROM TO
//   erase PATH
//   mkdir PATH
//   fsync PATH
//   dirsync PATH
// The journal is opened once (O_APPEND) and each line written with one
// write(2) at once, unbuffered; it is itself neither journaled nor counted
// by the fault hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dos {

enum class EffectKind { kCreate, kWrite, kTruncate, kRename, kErase, kMkdir, kRmdir, kFsync, kDirsync };

struct Effect {
  EffectKind kind;
  std::string path;        // host path
  std::string secondPath;  // host path the file was renamed to; empty otherwise
  int64_t offset = 0;      // write: where the bytes went; truncate: the new size
  std::string_view bytes;  // write: the bytes written (valid during the call)
};

// Calls `observer` for every effect from now on; an empty function stops it.
void SetEffectObserver(std::function<void(const Effect&)> observer);

// Whether anyone watches effects (then writes also learn their offsets).
bool EffectsWatched();
// Tells the observer and the journal of one effect; never fails.
void RecordEffect(const Effect& effect);

// The journal's name of an effect kind ("create", "write", ...).
const char* EffectName(EffectKind kind);

}  // namespace dos
