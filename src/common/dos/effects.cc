// The observer and the journal of the program's effects on the disk.
#include "common/dos/effects.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace dos {

namespace {

// Hands each recorded effect first to the journal file, as one text line, and then to the
// observer, if one is set. The journal needs no set-up call: asking whether effects are watched,
// or recording one, opens it on first use. Both sinks are process-wide state, and either may be
// absent.
std::function<void(const Effect&)> effectObserver;
int journalFd = -1;
bool journalOpened = false;

void OpenJournal() {
  if (journalOpened) return;
  // Set before the outcome is known, so the attempt happens once per process: with the variable
  // unset or the open failed, journalFd stays -1 and no later call retries.
  journalOpened = true;
  const char* path = std::getenv("KARN_JOURNAL");
  if (!path || !*path) return;
  journalFd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buffer[4096];
  if (!::getcwd(buffer, sizeof buffer)) return path;
  return std::string(buffer) + "/" + path;
}

void AppendHex(std::string& line, std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  for (char byte : bytes) {
    // Where char is signed, 0xE9 would be negative and the shift would index before the table; as
    // unsigned it gives 14 and 9, so "e9".
    const auto c = static_cast<unsigned char>(byte);
    line.push_back(kDigits[c >> 4]);
    line.push_back(kDigits[c & 15]);
  }
}

void Journal(const Effect& effect) {
  std::string line = EffectName(effect.kind);
  line += '\t';
  line += Absolute(effect.path);
  switch (effect.kind) {
    case EffectKind::kRename:
      line += '\t';
      line += Absolute(effect.secondPath);
      break;
    case EffectKind::kWrite:
      line += '\t';
      line += std::to_string(effect.offset);
      line += '\t';
      AppendHex(line, effect.bytes);
      break;
    case EffectKind::kTruncate:
      line += '\t';
      line += std::to_string(effect.offset);
      break;
    default: break;
  }
  line += '\n';
  // One write(2) per line, so that lines of a parent and its child never mix.
  ssize_t ignored = ::write(journalFd, line.data(), line.size());
  (void)ignored;
}

}  // namespace

void SetEffectObserver(std::function<void(const Effect&)> observer) { effectObserver = std::move(observer); }

bool EffectsWatched() {
  OpenJournal();
  return journalFd >= 0 || static_cast<bool>(effectObserver);
}

void RecordEffect(const Effect& effect) {
  OpenJournal();
  // The journal goes first, so its line is already written should the observer throw.
  if (journalFd >= 0) Journal(effect);
  if (effectObserver) effectObserver(effect);
}

const char* EffectName(EffectKind kind) {
  switch (kind) {
    case EffectKind::kCreate: return "create";
    case EffectKind::kWrite: return "write";
    case EffectKind::kTruncate: return "truncate";
    case EffectKind::kRename: return "rename";
    case EffectKind::kErase: return "erase";
    case EffectKind::kMkdir: return "mkdir";
    case EffectKind::kRmdir: return "rmdir";
    case EffectKind::kFsync: return "fsync";
    case EffectKind::kDirsync: return "dirsync";
  }
  return "?";
}

}  // namespace dos
