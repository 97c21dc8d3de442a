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

  void Open(const std::string& path, std::size_t recordSize);
  void Close();

  int64_t RecordCount();        // whole records; a trailing partial one is not counted
  int64_t SizeInBytes();
  int64_t PositionInBytes();
  bool AtEnd();                 // position at or past the end of the file
  void SeekRecord(int64_t record);
  void ReadRecord(void* record);
  void WriteRecord(const void* record);

 private:
  dos::File file_;
  std::size_t recordSize_ = 0;
};

// Little-endian 16-bit fields of a record.
int16_t GetInt16(const unsigned char* bytes);
void PutInt16(unsigned char* bytes, int16_t value);

}  // namespace common
