// Temporary names for files written before they take their final names.
#include "common/dos/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/dos/directories.h"
#include "common/dos/effects.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/filesinternal.h"
#include "common/dos/ownership.h"
#include "common/dos/paths.h"
#include "common/text.h"

namespace dos {

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kNameCount = 36 * 36 * 36 * 36;

// The next name to try.  A plain count, so a run's names follow from what it
// did; a name that stands already (another run's, or one planted) is passed
// over by O_EXCL.
int nextName = 0;

std::string TemporaryName(int number) {
  std::string name = "~KRN0000.$$$";
  for (int i = 7; i >= 4; --i, number /= 36) name[static_cast<std::size_t>(i)] = kDigits[number % 36];
  return name;
}

// Whether an unnamed file can be given its name: through its /proc name,
// which every owner of the file may link.  Asked once.
bool UnnamedFilesCanBeNamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

bool unnamedAllowed = true;

bool IsNameDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

}  // namespace

const char* const kOldTemporaryName = "~KARNTMP.$$$";

bool IsTemporaryName(const std::string& name) {
  std::string upper = common::UpperCase(name);
  if (upper == kOldTemporaryName) return true;
  if (upper.size() != 12 || upper.compare(0, 4, "~KRN") != 0 || upper.compare(8, 4, ".$$$") != 0) return false;
  for (std::size_t i = 4; i < 8; ++i)
    if (!IsNameDigit(upper[i])) return false;
  return true;
}

namespace {

// Opens an unnamed file in the directory of the temporary `temporary` (a
// DOS path), which is the name the journal gives it; false where the file
// system has no unnamed files.
bool OpenUnnamed(const std::string& finalPath, const std::string& temporary, File& file, HeldDirectory* held) {
  bool found;
  std::string host = HostPathIn(held, temporary, found);
  std::string directory = host.substr(0, host.rfind('/'));
  const int heldFd = IsInHeld(held, host) ? HeldDescriptor(held) : -1;
  int fd = heldFd >= 0 ? ::openat(heldFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666)
                       : ::open(directory.empty() ? "/" : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) return false;
  if (fd < 0) FailWithErrnoAt(errno, "create", finalPath, host);
  TakeDirectoryGroup(fd, host);
  file.fd = fd;
  file.path = finalPath;
  file.hostPath = host;
  file.writable = true;
  file.unnamed = true;
  if (EffectsWatched()) RecordEffect(Effect{EffectKind::kCreate, host, {}, 0, {}});
  return true;
}

}  // namespace

std::string CreateTemporary(const std::string& finalPath, File& file, HeldDirectory* held, bool unnamed) {
  CountedOperation counted("create", finalPath);
  counted.FailIfInjected();
  const std::string directory = DirectoryPart(finalPath);
  if (unnamed && unnamedAllowed && UnnamedFilesCanBeNamed()) {
    std::string temporary = directory + TemporaryName(nextName);
    nextName = (nextName + 1) % kNameCount;
    if (OpenUnnamed(finalPath, temporary, file, held)) return temporary;
  }
  // Never through a link, and never over anything that stands there.
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  for (int tries = 0; tries < kNameCount; ++tries) {
    std::string temporary = directory + TemporaryName(nextName);
    nextName = (nextName + 1) % kNameCount;
    bool found;
    std::string host = HostPathIn(held, temporary, found);
    int fd = OpenHostFile(host, flags, true, held);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) FailWithErrnoAt(errno, "create", finalPath, host);
    file.fd = fd;
    file.path = finalPath;
    file.hostPath = host;
    file.writable = true;
    return temporary;
  }
  FailWithNumber(kAccessDenied, "create", finalPath);
}

void AllowUnnamedTemporaries(bool allowed) { unnamedAllowed = allowed; }

void RemoveStaleTemporaries(const std::string& directory) {
  std::string host = HostPath(directory);
  DIR* handle = ::opendir(host.c_str());
  if (!handle) return;
  std::vector<std::string> stale;
  while (struct dirent* entry = ::readdir(handle))
    if (IsTemporaryName(entry->d_name)) stale.push_back(entry->d_name);
  ::closedir(handle);
  for (const std::string& name : stale) {
    std::string path = host + "/" + name;
    CountedOperation counted("erase", directory + "\\" + name);
    if (counted.injected()) continue;  // silent: it stays for the next run
    struct stat st;
    // lstat: a link is removed itself, never what it points to.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) NoteErased(path);
  }
}

}  // namespace dos
