// DOS paths resolved to host paths, case-blind, below the drive roots.
#include "common/dos/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "common/dos/directories.h"
#include "common/dos/environment.h"
#include "common/text.h"

namespace dos {

namespace {

std::map<char, std::string> driveRoots;

std::string WorkingDirectory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer)) return buffer;
  return ".";
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits a DOS path into its drive and the components below the drive's
// root, with "." dropped and ".." held at the root.
void SplitPath(const std::string& dosPath, char& drive, std::vector<std::string>& components) {
  drive = 'C';
  std::string rest = dosPath;
  bool fromRoot = false;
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
    if (cwd.compare(0, root.size(), root) == 0 && (cwd.size() == root.size() || cwd[root.size()] == '/')) {
      SplitInto(cwd.substr(root.size()), '/', components);
    }
  }
  std::size_t start = 0;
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

}  // namespace

const std::string& DriveRoot(char letter) {
  auto found = driveRoots.find(letter);
  if (found != driveRoots.end()) return found->second;
  std::string root;
  if (letter != 'C') root = LookupEnvironment(std::string("KARN_DRIVE_") + letter);
  if (root.empty()) root = LookupEnvironment("KARN_ROOT");
  if (root.empty()) root = WorkingDirectory();
  // Kept absolute, so that host paths stay right whatever the current
  // directory (and the journal names files absolutely).
  if (root[0] != '/') {
    while (root.starts_with("./")) root.erase(0, 2);
    root = root == "." ? WorkingDirectory() : WorkingDirectory() + "/" + root;
  }
  return driveRoots[letter] = WithoutTrailingSlash(root);
}

EntryAccess LookAtHost(const std::string& hostPath) {
  EntryAccess access;
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return access;
  access.exists = true;
  access.directory = S_ISDIR(st.st_mode);
  // As the kernel would judge this process's own calls, not its real user's.
  const int writeNeeds = access.directory ? W_OK | X_OK : W_OK;
  access.writable = ::faccessat(AT_FDCWD, hostPath.c_str(), writeNeeds, AT_EACCESS) == 0;
  access.executable = S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, hostPath.c_str(), X_OK, AT_EACCESS) == 0;
  return access;
}

EntryAccess LookAt(const std::string& dosPath) { return LookAtHost(HostPath(dosPath)); }

void ResetDrives() {
  driveRoots.clear();
  ForgetDirectories();
}

namespace {

// Whether `hostPath` names an entry (a dangling link included); its lstat
// goes to `seen` when given.
bool EntryExists(const std::string& hostPath, struct stat* seen = nullptr) {
  struct stat st;
  return ::lstat(hostPath.c_str(), seen ? seen : &st) == 0;
}

}  // namespace

namespace {

// Resolves `components` below `host`; `dir` and `dirExists` tell where the
// last component was looked for (and whether that directory exists).
std::string Resolve(std::string host, const std::vector<std::string>& components, std::string& dir, bool& dirExists,
                    bool* found = nullptr, struct stat* seen = nullptr, bool* wasSeen = nullptr) {
  dir = host;
  dirExists = true;
  if (found) *found = true;
  if (wasSeen) *wasSeen = false;
  if (components.empty()) return host;
  // Nearly every path is spelt as the disk holds it, or names a new entry
  // in a directory that is: one lookup of the whole path (or of its
  // directory) then stands for the lookup of each component, since it
  // passes exactly when every component exists under its own spelling.
  std::string spelt = host;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) spelt += "/" + components[i];
  std::string whole = spelt + "/" + components.back();
  if (EntryExists(whole, seen)) {
    dir = spelt;
    if (wasSeen) *wasSeen = seen != nullptr;
    return whole;
  }
  // The whole path is missing as spelt, in a directory found to exist: the
  // entry was seen missing when its name is the one given back.
  const bool wholeMissing = errno == ENOENT;
  auto seenMissing = [&](const std::string& given) {
    if (wasSeen) *wasSeen = wholeMissing && given == whole;
  };
  std::size_t resolved = 0;  // components known to exist as spelt
  if (components.size() > 1) {
    // A trusted listing of the directory as spelt answers for the last
    // component, and its directory's look shows the directory exists.
    std::optional<std::string> entry;
    if (FindKeptEntry(spelt, components.back(), entry)) {
      dir = spelt;
      if (found) *found = entry.has_value();
      if (entry) return spelt + "/" + *entry;
      std::string missing = spelt + "/" + common::UpperCase(components.back());
      seenMissing(missing);
      return missing;
    }
  }
  if (components.size() > 1 && EntryExists(spelt)) {
    host = spelt;
    resolved = components.size() - 1;
  }
  bool exists = true;
  for (std::size_t i = resolved; i < components.size(); ++i) {
    const std::string& component = components[i];
    if (i + 1 == components.size()) {
      dir = host;
      dirExists = exists;
    }
    // The whole path and its directory as spelt were looked up above.
    bool spellingMissing = (i + 1 == components.size() && host == spelt) ||
                           (i + 2 == components.size() && host + "/" + component == spelt);
    std::optional<std::string> entry = exists ? FindEntry(host, component, spellingMissing) : std::nullopt;
    if (entry) {
      host += "/" + *entry;
    } else {
      exists = false;
      host += "/" + common::UpperCase(component);
    }
  }
  if (found) *found = exists;
  if (!exists && dirExists) seenMissing(host);
  return host;
}

// The entry `name` of host directory `dir` as Resolve would find it.
std::string ResolveIn(const std::string& dir, bool dirExists, const std::string& name, bool& found) {
  found = false;
  if (!dirExists) return dir + "/" + common::UpperCase(name);
  std::optional<std::string> entry = FindEntry(dir, name);
  found = entry.has_value();
  return dir + "/" + (entry ? *entry : common::UpperCase(name));
}

}  // namespace

std::string HostPath(const std::string& dosPath) {
  char drive;
  std::vector<std::string> components;
  SplitPath(dosPath, drive, components);
  std::string dir;
  bool dirExists;
  return Resolve(DriveRoot(drive), components, dir, dirExists);
}

std::string HostPath(const std::string& dosPath, bool& found, struct stat& seen, bool& wasSeen) {
  char drive;
  std::vector<std::string> components;
  SplitPath(dosPath, drive, components);
  std::string dir;
  bool dirExists;
  return Resolve(DriveRoot(drive), components, dir, dirExists, &found, &seen, &wasSeen);
}

void HostPaths(const std::string& first, const std::string& second, std::string& hostFirst, std::string& hostSecond,
               bool& secondFound) {
  char drive, secondDrive;
  std::vector<std::string> components, secondComponents;
  SplitPath(first, drive, components);
  SplitPath(second, secondDrive, secondComponents);
  std::string dir;
  bool dirExists;
  hostFirst = Resolve(DriveRoot(drive), components, dir, dirExists);
  bool sameDirectory = drive == secondDrive && !components.empty() && components.size() == secondComponents.size() &&
                       std::equal(components.begin(), components.end() - 1, secondComponents.begin());
  // One directory, spelt alike: it is looked up once for both.
  hostSecond = sameDirectory ? ResolveIn(dir, dirExists, secondComponents.back(), secondFound)
                             : Resolve(DriveRoot(secondDrive), secondComponents, dir, dirExists, &secondFound);
}

std::string DirectoryPart(const std::string& dosPath) {
  std::size_t i = dosPath.find_last_of("\\/");
  if (i != std::string::npos) return dosPath.substr(0, i + 1);
  if (dosPath.size() >= 2 && dosPath[1] == ':') return dosPath.substr(0, 2);
  return std::string();
}

std::string NamePart(const std::string& dosPath) { return dosPath.substr(DirectoryPart(dosPath).size()); }

}  // namespace dos
