// Directory searches in name order, and DOS's packed file dates.
#include "common/dos/search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <vector>

#include "common/dos/directories.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/filesinternal.h"
#include "common/dos/paths.h"
#include "common/dos/pattern.h"
#include "common/text.h"

namespace dos {

namespace {

uint32_t PackedTimeOf(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  FileTime t{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
             static_cast<uint16_t>(tm.tm_mday),        static_cast<uint16_t>(tm.tm_hour),
             static_cast<uint16_t>(tm.tm_min),         static_cast<uint16_t>(tm.tm_sec)};
  if (t.year < 1980) t = FileTime{1980, 1, 1, 0, 0, 0};
  if (t.year > 2107) t = FileTime{2107, 12, 31, 23, 59, 58};
  return PackFileTime(t);
}

}  // namespace

uint32_t PackFileTime(const FileTime& t) {
  uint32_t date = (static_cast<uint32_t>(t.year - 1980) << 9) | (static_cast<uint32_t>(t.month) << 5) | t.day;
  uint32_t time = (static_cast<uint32_t>(t.hour) << 11) | (static_cast<uint32_t>(t.minute) << 5) | (t.second / 2u);
  return (date << 16) | (time & 0xFFFF);
}

FileTime UnpackFileTime(uint32_t packed) {
  uint32_t date = packed >> 16, time = packed & 0xFFFF;
  return FileTime{static_cast<uint16_t>(1980 + (date >> 9)), static_cast<uint16_t>((date >> 5) & 15),
                  static_cast<uint16_t>(date & 31),          static_cast<uint16_t>(time >> 11),
                  static_cast<uint16_t>((time >> 5) & 63),   static_cast<uint16_t>((time & 31) * 2)};
}

SearchResult SearchDirectory(const std::string& path, int attribute) {
  SearchResult result{kNoMoreFiles, {}};
  CountedOperation counted("search", path);
  if (counted.injected()) {
    result.code = counted.injected();
    return result;
  }
  std::string pattern = NamePart(path);
  std::string directory = HostPath(DirectoryPart(path).empty() ? std::string(".") : DirectoryPart(path));
  // In the work directories a symbolic link is no file: what it names lies
  // outside what the program may read and write, so a link planted under a
  // Karn's name is neither taken for that Karn nor sent on.
  const bool linksHidden = IsInWorkDirectory(directory + "/");
  auto consider = [&](const std::string& name) {
    if (name.empty() || name[0] == '.') return;  // ".", ".." and hidden files
    if (!MatchesPattern(name, pattern)) return;
    struct stat st;
    const std::string host = directory + "/" + name;
    if ((linksHidden ? ::lstat(host.c_str(), &st) : ::stat(host.c_str(), &st)) != 0) return;
    bool isDirectory = S_ISDIR(st.st_mode);
    if (!S_ISREG(st.st_mode) && !isDirectory) return;
    if (isDirectory && !(attribute & kDirectory)) return;
    result.entries.push_back(DirEntry{name, PackedTimeOf(st.st_mtime), isDirectory});
  };
  if (pattern.find_first_of("*?") == std::string::npos) {
    // Without a wildcard only names equal to the pattern, case-blind, can
    // match, and a name without a dot matches as one ending in it ("A" and
    // "A."): those are found among the kept names of the directory.
    std::string capitals = common::UpperCase(pattern);
    std::vector<std::string> keys{capitals};
    if (capitals.find('.') == std::string::npos) keys.push_back(capitals + ".");
    if (capitals.size() > 1 && capitals.back() == '.' && capitals.find('.') == capitals.size() - 1)
      keys.push_back(capitals.substr(0, capitals.size() - 1));
    for (const std::string& key : keys) {
      std::optional<std::vector<std::string>> names = EntriesNamed(directory, key);
      if (!names) {
        result.code = kPathNotFound;
        return result;
      }
      for (const std::string& name : *names) consider(name);
    }
  } else {
    // A directory that is there but cannot be read is no empty one.
    DIR* handle = ::opendir(directory.c_str());
    if (!handle) {
      if (errno != ENOENT && errno != ENOTDIR) FailWithErrno(errno, "search", path);
      result.code = kPathNotFound;
      return result;
    }
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(handle);
      if (!entry) break;
      consider(entry->d_name);
    }
    const int error = errno;
    ::closedir(handle);
    if (error != 0) FailWithErrno(error, "search", path);
  }
  std::sort(result.entries.begin(), result.entries.end(), [](const DirEntry& a, const DirEntry& b) {
    std::string ua = common::UpperCase(a.name), ub = common::UpperCase(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  if (!result.entries.empty()) result.code = 0;
  return result;
}

}  // namespace dos
