// Files of fixed-size records (MESSAGE.CTL, GCONSOL.CTL).  They are always
// opened for reading and writing, as the host's own programs open them, so a
// read-only file cannot be opened (5).  A read that gets less than a whole
// record fails with 100, a write that cannot write it all with 101.
#pragma once

#include <cstdint>
#include <string>

#include "common/dos.h"

namespace common {

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // Opens an existing file for reading and writing: 2, 3, 5 (read-only).
  void Open(const std::string& path, std::size_t recordSize);
  // Closes the file; fails with the host's error.
  void Close();

  // Whole records; a trailing partial one is not counted.
  int64_t RecordCount();
  // The file's size in bytes.
  int64_t SizeInBytes();
  // The position in bytes from the start.
  int64_t PositionInBytes();
  // Whether the position is at or past the end of the file.
  bool AtEnd();
  // Puts the position at the start of record `record` (0-based).
  void SeekRecord(int64_t record);
  // Reads one whole record at the position; 100 when less than one is left.
  void ReadRecord(void* record);
  // Writes one whole record at the position; 101 when the disk takes less.
  void WriteRecord(const void* record);

 private:
  dos::File file_;
  std::size_t recordSize_ = 0;
};

// The little-endian 16-bit field at `bytes`.
int16_t GetInt16(const unsigned char* bytes);
// Stores `value` little-endian at `bytes`.
void PutInt16(unsigned char* bytes, int16_t value);

}  // namespace common
