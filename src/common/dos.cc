/*
 * Carries out DOS-style file, directory, clock and program calls through POSIX. A DOS path passes
 * through HostPath, which picks the drive's host directory and matches names without regard to
 * case, and the result goes to the system call. Functions that return an int error leave the
 * decision to the caller; the others turn errno into a DOS number and hand it to common::Fail.
 * Drive roots, parameters, the test clock and the fault countdown live in variables of this unit
 * for the whole process, so SetCommandLine must come before parameters are read.
 */
#include "common/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>

#include "common/console.h"
#include "common/failure.h"
#include "common/text.h"

namespace dos {

// ---- failures ---------------------------------------------------------------

namespace {

// The one table from host errors to DOS error numbers.
int DosError(int hostErrno) {
  // ENOENT always maps to kFileNotFound here; callers that know the host path use MissingError to
  // tell a missing file from a missing directory.
  switch (hostErrno) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case ENAMETOOLONG: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY: return kAccessDenied;
    case EMFILE:
    case ENFILE: return 4;       // too many open files
    case EXDEV: return 17;       // not the same device
    case ENOSPC:
    case EDQUOT: return 39;      // disk full
    case EBADF: return 6;        // invalid handle
    default: return 31;          // general failure
  }
}

// The test hook: the Nth operation from when it was armed fails.
int injectCountdown = 0;
// The DOS error number handed to common::Fail when the countdown reaches zero.
int injectError = 0;
bool injectFromEnvironmentRead = false;

// KARN_FAIL_AT holds "count:error"; "3:5" makes the third counted operation fail with DOS error 5.
// Unless both numbers are present and positive, nothing is armed.
void ReadInjectionFromEnvironment() {
  if (injectFromEnvironmentRead) return;
  // Set before the value is parsed, so that an absent or malformed variable is not looked up again
  // at each operation.
  injectFromEnvironmentRead = true;
  const char* value = std::getenv("KARN_FAIL_AT");
  if (!value) return;
  int n = 0, error = 0;
  if (std::sscanf(value, "%d:%d", &n, &error) == 2 && n > 0 && error > 0) {
    injectCountdown = n;
    injectError = error;
  }
}

// Every counted operation calls this first.
void CheckInjected(const char* operation, const std::string& path) {
  ReadInjectionFromEnvironment();
  // Zero means disarmed. The countdown stays at zero after it fires, so one arming fails one
  // operation and later ones go through.
  if (injectCountdown <= 0) return;
  if (--injectCountdown == 0) common::Fail(injectError, std::string(operation) + " " + path);
}

[[noreturn]] void FailWith(int hostErrno, const char* operation, const std::string& path) {
  common::Fail(DosError(hostErrno), std::string(operation) + " " + path);
}

}  // namespace

// Marking the environment as read keeps KARN_FAIL_AT from overwriting what is armed here. An n of
// 0 disarms the hook.
void FailOperation(int n, int error) {
  injectFromEnvironmentRead = true;
  injectCountdown = n;
  injectError = error;
}

// ---- clock --------------------------------------------------------------

namespace {
// Set and reset together with testTime. While they are set the clock stands still, so two readings
// give the same moment.
std::optional<Date> testDate;
std::optional<Time> testTime;
}  // namespace

void SetClockForTest(const Date& date, const Time& time) {
  testDate = date;
  testTime = time;
}

void UseSystemClock() {
  testDate.reset();
  testTime.reset();
}

Date ReadSystemDate() {
  if (testDate) return *testDate;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 95 and 0 become 1995 and month 1. The weekday
  // keeps its count from Sunday as 0.
  return Date{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
              static_cast<uint16_t>(tm.tm_mday), static_cast<uint16_t>(tm.tm_wday)};
}

Time ReadSystemTime() {
  if (testTime) return *testTime;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  localtime_r(&now.tv_sec, &tm);
  // The last field is hundredths of a second: 987654321 ns divided by 10000000 gives 98.
  return Time{static_cast<uint16_t>(tm.tm_hour), static_cast<uint16_t>(tm.tm_min), static_cast<uint16_t>(tm.tm_sec),
              static_cast<uint16_t>(now.tv_nsec / 10000000)};
}

// ---- environment and command line ---------------------------------------

std::string LookupEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // A variable that is unset and one that is set but empty look the same to callers.
  return value ? std::string(value) : std::string();
}

namespace {

// The program name is left out, so parameter 1 is at index 0.
std::vector<std::string> parameters;

// The non-empty pieces of `text` between `separator`s, appended to `pieces`.
void SplitInto(const std::string& text, char separator, std::vector<std::string>& pieces) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    // Adjacent separators give no empty piece: " a  b" split at blanks yields just "a" and "b".
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// Host arguments are split again at blanks, so a quoted "GEN XOFF" counts as two parameters.
// Calling it again replaces the earlier list.
void SetCommandLine(int argc, const char* const* argv) {
  parameters.clear();
  for (int i = 1; i < argc; ++i) SplitInto(argv[i], ' ', parameters);
}

int ParameterCount() { return static_cast<int>(parameters.size()); }

// Counted from 1. A number out of range gives an empty string, which is what ReadModeWord sees
// when no mode word was typed.
std::string CommandLineParameter(int number) {
  if (number < 1 || number > ParameterCount()) return std::string();
  return parameters[static_cast<std::size_t>(number - 1)];
}

// ---- paths ----------------------------------------------------------------

namespace {

// Filled on the first use of each drive, so later changes to the environment go unnoticed until
// ResetDrives.
std::map<char, std::string> driveRoots;

std::string WorkingDirectory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer)) return buffer;
  return ".";
}

// The root "/" itself is kept. Elsewhere the slash must go, because HostPath puts its own before
// each component and SplitPath compares the root with the working directory.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A drive other than C takes KARN_DRIVE_ plus its letter, then KARN_ROOT, then the working
// directory; C skips the first. A drive D without its own variable therefore shares C's root. The
// reference stays valid until ResetDrives.
const std::string& DriveRoot(char letter) {
  auto found = driveRoots.find(letter);
  if (found != driveRoots.end()) return found->second;
  std::string root;
  if (letter != 'C') root = LookupEnvironment(std::string("KARN_DRIVE_") + letter);
  if (root.empty()) root = LookupEnvironment("KARN_ROOT");
  if (root.empty()) root = WorkingDirectory();
  return driveRoots[letter] = WithoutTrailingSlash(root);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameIgnoringCase(const std::string& a, const std::string& b) { return common::UpperCase(a) == common::UpperCase(b); }

// Splits a DOS path into its drive and the components below the drive's
// root, with "." dropped and ".." held at the root.
void SplitPath(const std::string& dosPath, char& drive, std::vector<std::string>& components) {
  drive = 'C';
  std::string rest = dosPath;
  bool fromRoot = false;
  // The casts to unsigned char matter: isalpha and toupper are undefined for negative char values,
  // which bytes above 127 can be.
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    rest = rest.substr(2);
    fromRoot = true;  // no per-drive current directory here: drive-relative is root-relative
  }
  if (!rest.empty() && IsSeparator(rest[0])) fromRoot = true;
  components.clear();
  if (!fromRoot) {
    // Relative to the process's current directory, as far as it lies on C:.
    std::string root = DriveRoot('C');
    std::string cwd = WorkingDirectory();
    // The character after the prefix must be a slash, or the root /srv/karn would also claim
    // /srv/karn2. Outside the root no components are added, and the path counts from the drive's
    // root.
    if (cwd.compare(0, root.size(), root) == 0 && (cwd.size() == root.size() || cwd[root.size()] == '/')) {
      SplitInto(cwd.substr(root.size()), '/', components);
    }
  }
  std::size_t start = 0;
  // Empty parts are dropped, so leading, doubled and trailing separators do no harm.
  // "\KARNIN\..\MAILIN" gives the parts "", "KARNIN", ".." and "MAILIN", which leave just MAILIN.
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string part = rest.substr(start, end - start);
    if (part == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!part.empty() && part != ".") {
      components.push_back(part);
    }
    start = end + 1;
  }
}

// The entry of host directory `dir` that `name` means: the same name, else
// the first (in name order) that differs only in case.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& name) {
  struct stat st;
  // lstat makes a link whose target is gone still count as an entry. The directory is read only
  // when the exact name is not there.
  if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return std::nullopt;
  std::optional<std::string> best;
  while (struct dirent* entry = ::readdir(handle)) {
    std::string candidate = entry->d_name;
    // readdir has no fixed order, so the smallest name is kept to make the choice repeatable: of
    // "karn.ctl" and "Karn.ctl", KARN.CTL means "Karn.ctl".
    if (SameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  ::closedir(handle);
  return best;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Read-only means that no write bit is set for owner, group or others: 0444 is, 0644 is not. A
// missing file is not read-only, so creating one is not refused.
bool IsReadOnlyFile(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// A missing file in an existing directory is 2; a missing directory on the
// way is 3.
int MissingError(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  std::string parent = slash == std::string::npos || slash == 0 ? "/" : hostPath.substr(0, slash);
  return IsDirectory(parent) ? kFileNotFound : kPathNotFound;
}

// The host path serves to find out what is missing; the message shows the DOS path.
[[noreturn]] void FailPath(int hostErrno, const char* operation, const std::string& dosPath,
                           const std::string& hostPath) {
  if (hostErrno == ENOENT) common::Fail(MissingError(hostPath), std::string(operation) + " " + dosPath);
  FailWith(hostErrno, operation, dosPath);
}

}  // namespace

// References obtained from DriveRoot become invalid here.
void ResetDrives() { driveRoots.clear(); }

// Works for names that do not exist yet, which creating a file needs. If /srv is the root and
// holds "KarnOut" but no new.dat in it, "C:\karnout\new.dat" becomes /srv/KarnOut/NEW.DAT.
std::string HostPath(const std::string& dosPath) {
  char drive;
  std::vector<std::string> components;
  SplitPath(dosPath, drive, components);
  std::string host = DriveRoot(drive);
  bool exists = true;
  for (const auto& component : components) {
    std::optional<std::string> entry = exists ? FindEntry(host, component) : std::nullopt;
    if (entry) {
      host += "/" + *entry;
    } else {
      // Nothing below a missing component can exist, so the remaining names are no longer looked
      // up, just put in upper case.
      exists = false;
      host += "/" + common::UpperCase(component);
    }
  }
  return host;
}

// Keeps the final separator or colon, so that a name can be appended directly and NamePart is
// exactly the rest: "C:\A\B.TXT" gives "C:\A\", "C:B.TXT" gives "C:", and "B.TXT" gives an empty
// string.
std::string DirectoryPart(const std::string& dosPath) {
  std::size_t i = dosPath.find_last_of("\\/");
  if (i != std::string::npos) return dosPath.substr(0, i + 1);
  if (dosPath.size() >= 2 && dosPath[1] == ':') return dosPath.substr(0, 2);
  return std::string();
}

std::string NamePart(const std::string& dosPath) { return dosPath.substr(DirectoryPart(dosPath).size()); }

namespace {

// Matches a base or an extension by itself. A "*" accepts all that is left and ends the
// comparison, so "A*B" also matches "AXY".
bool MatchPart(const std::string& text, const std::string& pattern) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char p = pattern[i];
    if (p == '*') return true;
    if (p == '?') {
      if (j < text.size()) ++j;  // at the part's end "?" matches nothing
      continue;
    }
    if (j >= text.size()) return false;
    if (common::UpperCase(std::string(1, p)) != common::UpperCase(std::string(1, text[j]))) return false;
    ++j;
  }
  // Text left over is a mismatch: "AB?" matches "AB" and "ABC" but not "ABCD".
  return j == text.size();
}

// The last dot divides the name, so "A.B.TXT" has the base "A.B" and the extension "TXT".
void SplitName(const std::string& name, std::string& base, std::string& extension) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    base = name;
    extension.clear();
  } else {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
}

}  // namespace

// A name without a dot has an empty extension, so "*.*" matches README. The pattern "*" has an
// empty extension too and does not match A.TXT.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
  std::string base, extension, patternBase, patternExtension;
  SplitName(name, base, extension);
  SplitName(pattern, patternBase, patternExtension);
  return MatchPart(base, patternBase) && MatchPart(extension, patternExtension);
}

// ---- directory search ---------------------------------------------------

namespace {

uint32_t PackedTimeOf(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  FileTime t{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
             static_cast<uint16_t>(tm.tm_mday), static_cast<uint16_t>(tm.tm_hour),
             static_cast<uint16_t>(tm.tm_min), static_cast<uint16_t>(tm.tm_sec)};
  // The packed year has 7 bits counted from 1980, so years outside 1980 to 2107 are moved to the
  // nearest end instead of wrapping.
  if (t.year < 1980) t = FileTime{1980, 1, 1, 0, 0, 0};
  if (t.year > 2107) t = FileTime{2107, 12, 31, 23, 59, 58};
  return PackFileTime(t);
}

}  // namespace

// The date fills the high word and the time the low one, so later times give larger numbers. 14
// March 1995 12:34:56 packs to 15*512 + 3*32 + 14 = 7790 and 12*2048 + 34*32 + 28 = 25692.
uint32_t PackFileTime(const FileTime& t) {
  uint32_t date = (static_cast<uint32_t>(t.year - 1980) << 9) | (static_cast<uint32_t>(t.month) << 5) | t.day;
  uint32_t time = (static_cast<uint32_t>(t.hour) << 11) | (static_cast<uint32_t>(t.minute) << 5) | (t.second / 2u);
  return (date << 16) | (time & 0xFFFF);
}

// Seconds are stored halved, so an odd second comes back one lower: 57 returns as 56.
FileTime UnpackFileTime(uint32_t packed) {
  uint32_t date = packed >> 16, time = packed & 0xFFFF;
  return FileTime{static_cast<uint16_t>(1980 + (date >> 9)), static_cast<uint16_t>((date >> 5) & 15),
                  static_cast<uint16_t>(date & 31), static_cast<uint16_t>(time >> 11),
                  static_cast<uint16_t>((time >> 5) & 63), static_cast<uint16_t>((time & 31) * 2)};
}

SearchResult SearchDirectory(const std::string& path, int attribute) {
  // The code becomes 0 only when at least one entry matched, so callers can test the code without
  // looking at the list.
  SearchResult result{kNoMoreFiles, {}};
  std::string pattern = NamePart(path);
  std::string directory = HostPath(DirectoryPart(path).empty() ? std::string(".") : DirectoryPart(path));
  DIR* handle = ::opendir(directory.c_str());
  if (!handle) {
    result.code = kPathNotFound;
    return result;
  }
  while (struct dirent* entry = ::readdir(handle)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;  // ".", ".." and hidden files
    if (!MatchesPattern(name, pattern)) continue;
    struct stat st;
    // stat follows links, so a link is listed as what it points to. An entry that vanished since
    // readdir is skipped.
    if (::stat((directory + "/" + name).c_str(), &st) != 0) continue;
    bool isDirectory = S_ISDIR(st.st_mode);
    if (!S_ISREG(st.st_mode) && !isDirectory) continue;
    if (isDirectory && !(attribute & kDirectory)) continue;
    result.entries.push_back(DirEntry{name, PackedTimeOf(st.st_mtime), isDirectory});
  }
  ::closedir(handle);
  // Sorting gives callers the same order on every host file system; the exact name settles ties
  // between names that differ only in case.
  std::sort(result.entries.begin(), result.entries.end(), [](const DirEntry& a, const DirEntry& b) {
    std::string ua = common::UpperCase(a.name), ub = common::UpperCase(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  if (!result.entries.empty()) result.code = 0;
  return result;
}

// ---- directories and files ------------------------------------------------

void MakeDirectory(const std::string& path) {
  // Counted before the disk is touched, so an armed failure leaves no directory behind.
  CheckInjected("make directory", path);
  std::string host = HostPath(path);
  // Only the last component is made; its parent must exist. An existing name fails with
  // kAccessDenied.
  if (::mkdir(host.c_str(), 0777) != 0) FailPath(errno, "make directory", path, host);
}

int TryEraseFile(const std::string& path) {
  std::string host = HostPath(path);
  // unlink looks at the permissions of the directory, not of the file, so a read-only file has to
  // be refused here.
  if (IsReadOnlyFile(host)) return kAccessDenied;
  if (IsDirectory(host)) return kAccessDenied;
  if (::unlink(host.c_str()) != 0) return errno == ENOENT ? MissingError(host) : DosError(errno);
  return 0;
}

// Lets a caller learn beforehand whether a name can be overwritten. A missing file gives 0.
int CheckReplaceable(const std::string& path) {
  std::string host = HostPath(path);
  return IsReadOnlyFile(host) || IsDirectory(host) ? kAccessDenied : 0;
}

void EraseFile(const std::string& path) {
  CheckInjected("erase", path);
  int error = TryEraseFile(path);
  if (error != 0) common::Fail(error, "erase " + path);
}

void RenameFile(const std::string& from, const std::string& to) {
  CheckInjected("rename", from);
  std::string hostFrom = HostPath(from), hostTo = HostPath(to);
  // rename replaces an existing target whatever the target's own permissions, so the read-only
  // rule is applied first.
  if (IsReadOnlyFile(hostTo)) common::Fail(kAccessDenied, "rename " + to);
  if (::rename(hostFrom.c_str(), hostTo.c_str()) != 0) FailPath(errno, "rename", from, hostFrom);
}

// Fills `file` only on success. An armed failure goes through common::Fail even here, not back as
// a return value.
int TryOpen(const std::string& path, OpenMode mode, File& file) {
  CheckInjected(mode == OpenMode::kCreate ? "create" : "open", path);
  std::string host = HostPath(path);
  int flags = 0;
  switch (mode) {
    case OpenMode::kRead: flags = O_RDONLY; break;
    case OpenMode::kReadWrite:
    case OpenMode::kAppend: flags = O_RDWR; break;
    // Only this mode makes a missing file, and it empties an existing one; the others need the
    // file to be there.
    case OpenMode::kCreate: flags = O_RDWR | O_CREAT | O_TRUNC; break;
  }
  // A file without write permission is read-only, as the DOS attribute is,
  // even for a program running as root.
  if (mode != OpenMode::kRead && IsReadOnlyFile(host)) return kAccessDenied;
  if (IsDirectory(host)) return kAccessDenied;
  // O_CLOEXEC keeps the descriptor out of the programs started by RunProgram.
  int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return errno == ENOENT ? MissingError(host) : DosError(errno);
  file.fd = fd;
  file.path = path;
  file.writable = mode != OpenMode::kRead;
  // Positioned once at the end, not opened with O_APPEND, so a later Seek can still move back and
  // overwrite.
  if (mode == OpenMode::kAppend) ::lseek(fd, 0, SEEK_END);
  return 0;
}

void Open(const std::string& path, OpenMode mode, File& file) {
  int error = TryOpen(path, mode, file);
  if (error != 0) common::Fail(error, std::string(mode == OpenMode::kCreate ? "create " : "open ") + path);
}

void Close(File& file) {
  if (file.fd < 0) return;
  int fd = file.fd;
  // Cleared before the steps that can fail, so a second Close does nothing instead of closing a
  // descriptor number that may since belong to another file.
  file.fd = -1;
  CheckInjected("close", file.path);
  if (::close(fd) != 0) FailWith(errno, "close", file.path);
}

// Neither counted nor reported, so it can be used for cleanup while another failure is being
// handled.
void CloseQuietly(File& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
}

// Goes on until `size` bytes are in or the file ends, so a smaller result means end of file.
std::size_t Read(File& file, void* buffer, std::size_t size) {
  CheckInjected("read", file.path);
  if (file.fd < 0) common::Fail(kReadError, "read " + file.path);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(file.fd, static_cast<char*>(buffer) + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      common::Fail(kReadError, "read " + file.path);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void Write(File& file, const void* buffer, std::size_t size) {
  // Tested before the countdown, so a write refused here does not use up a counted operation.
  if (file.fd < 0 || !file.writable) common::Fail(kNotOpenForOutput, "write " + file.path);
  CheckInjected("write", file.path);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(file.fd, static_cast<const char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes 0 bytes counts as failed, as the loop would otherwise never end.
    if (n <= 0) common::Fail(kWriteError, "write " + file.path);
    done += static_cast<std::size_t>(n);
  }
}

void Seek(File& file, int64_t offset) {
  if (::lseek(file.fd, offset, SEEK_SET) < 0) FailWith(errno, "seek", file.path);
}

int64_t Position(File& file) {
  off_t at = ::lseek(file.fd, 0, SEEK_CUR);
  if (at < 0) FailWith(errno, "seek", file.path);
  return at;
}

int64_t Size(File& file) {
  struct stat st;
  if (::fstat(file.fd, &st) != 0) FailWith(errno, "read", file.path);
  return st.st_size;
}

// Counted as a write. The file position does not move, and a size beyond the end fills the gap
// with zeros.
void Truncate(File& file, int64_t size) {
  CheckInjected("write", file.path);
  if (::ftruncate(file.fd, size) != 0) common::Fail(kWriteError, "write " + file.path);
}

// ---- temporaries ------------------------------------------------------------

const char* const kTemporaryName = "~KARNTMP.$$$";

// Placing it in the target's own directory keeps the rename within one file system. The name is
// fixed, so a directory can hold one unfinished file at a time.
std::string TemporaryPathFor(const std::string& finalPath) { return DirectoryPart(finalPath) + kTemporaryName; }

// Adds the separator itself, so the directory comes without one. A missing temporary is not an
// error.
void RemoveStaleTemporary(const std::string& directory) {
  std::string host = HostPath(directory + "\\" + kTemporaryName);
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(host.c_str());
}

bool IsTemporaryName(const std::string& name) { return common::UpperCase(name) == kTemporaryName; }

std::string CreateTemporary(const std::string& finalPath, File& file) {
  std::string temporary = TemporaryPathFor(finalPath);
  Open(temporary, OpenMode::kCreate, file);
  // Later read, write and close errors then name the file being made, not the temporary. The
  // temporary path is returned because Publish needs it for the rename.
  file.path = finalPath;
  return temporary;
}

void RemoveStaleTemporaries(const std::string& directory) { RemoveStaleTemporary(directory); }

// ---- durability -------------------------------------------------------------

bool SyncEnabled() { return LookupEnvironment("KARN_SYNC") != "never"; }

void SyncFile(File&) {}

void SyncDirectory(const std::string&) {}

void SyncFileSystem(const std::string&) {}

// The new content gets its final name only after the close has succeeded; if the close fails, an
// earlier file of that name is still in place.
void Publish(File& file, const std::string& temporaryPath, const std::string& finalPath) {
  SyncFile(file);
  Close(file);
  RenameFile(temporaryPath, finalPath);
  SyncDirectory(DirectoryPart(finalPath));
}

// ---- the run lock -----------------------------------------------------------

bool LockDrive() { return true; }

int LockWaitSeconds() { return 600; }

// ---- child programs ---------------------------------------------------------

int RunProgram(const std::string& program, const std::string& tail) {
  // argv points into these strings, so `args` must not change once argv is filled. The tail is
  // split at blanks with no quoting.
  std::vector<std::string> args{program};
  SplitInto(tail, ' ', args);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Without these flushes, lines buffered here would come out after those of the child.
  common::FlushConsole();
  std::fflush(stderr);
  // A close-on-exec pipe tells the parent whether the exec itself failed.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(report[0]);
    ::execvp(argv[0], argv.data());
    // Reached only when the exec failed. errno is saved at once, before another call can change
    // it.
    int error = errno;
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    // _exit leaves out the exit handlers and the stdio buffers copied from the parent, which exit
    // would run and write a second time.
    _exit(127);
  }
  ::close(report[1]);
  // A successful exec closes the child's end of the pipe and the read returns 0; a failed one
  // sends its errno. The parent must have closed its own write end by now, or the read would never
  // see the end.
  int execError = 0;
  ssize_t got;
  do got = ::read(report[0], &execError, sizeof execError);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  // Waits even when the exec failed, so that no zombie is left.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A result of -1 means the program never ran or was ended by a signal; otherwise its exit code
  // from 0 to 255 is returned.
  if (got > 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace dos
