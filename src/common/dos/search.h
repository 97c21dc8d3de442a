// Directory searches by DOS pattern and attribute, with packed file dates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// Search attributes.
constexpr int kArchive = 32;    // ordinary files (read-only ones too)
constexpr int kDirectory = 16;  // directories and ordinary files

struct DirEntry {
  std::string name;     // as the directory holds it
  uint32_t packedTime;  // DOS date in the high word, time in the low word
  bool isDirectory;
};

struct SearchResult {
  int code;  // 0 found, 18 nothing matches, 3 path not found
  std::vector<DirEntry> entries;
};
// All entries that match the last component of `path` with `attribute`, in
// name order (case-blind, then exact); hidden names (a leading ".") never.
// Code 0, 18 (no more files), 3 (path not found), or the number the fault
// hook injected; a directory that is there but cannot be read ends the run
// ("search PATH" with its DOS number).
SearchResult SearchDirectory(const std::string& path, int attribute);

struct FileTime {
  uint16_t year, month, day, hour, minute, second;
};
// The fields of a packed DOS date and time (seconds even).
FileTime UnpackFileTime(uint32_t packed);
// The packed DOS date and time of `time` (1980 to 2107).
uint32_t PackFileTime(const FileTime& time);

}  // namespace dos
