// Files of fixed-size records (MESSAGE.CTL, GCONSOL.CTL).  They are always
// opened for reading and writing, as the host's own programs open them, so a
// read-only file cannot be opened (5).  A read that gets less than a whole
// record fails with 100, a write that cannot write it all with 101.
//
// Records are read through a buffer; the size is taken once at the opening
// and the position kept here, so a record costs no system call of its own.
// Only this file's own writes change what it holds meanwhile: a write goes
// to the disk at once and into the buffer, and one past the end grows the
// size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/dos/files.h"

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
  // Brings what was written to the disk (when syncing is on).
  void Sync();

 private:
  dos::File file_;
  std::size_t recordSize_ = 0;
  int64_t size_ = 0;          // the file's size, kept since the opening
  int64_t position_ = 0;      // where the next record is read or written
  int64_t filePosition_ = 0;  // where the host's file position stands
  std::vector<unsigned char> buffer_;
  int64_t bufferStart_ = 0;  // the file offset of buffer_[0]
};

// The little-endian 16-bit field at `bytes`.
int16_t GetInt16(const unsigned char* bytes);
// Stores `value` little-endian at `bytes`.
void PutInt16(unsigned char* bytes, int16_t value);

}  // namespace common
