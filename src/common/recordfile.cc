// Record files read and written by whole records.
#include "common/recordfile.h"

#include "common/failure.h"

namespace common {

RecordFile::~RecordFile() { dos::CloseQuietly(file_); }

void RecordFile::Open(const std::string& path, std::size_t recordSize) {
  dos::Open(path, dos::OpenMode::kReadWrite, file_);
  recordSize_ = recordSize;
}

void RecordFile::Close() { dos::Close(file_); }

int64_t RecordFile::SizeInBytes() { return dos::Size(file_); }

int64_t RecordFile::RecordCount() { return SizeInBytes() / static_cast<int64_t>(recordSize_); }

int64_t RecordFile::PositionInBytes() { return dos::Position(file_); }

bool RecordFile::AtEnd() { return PositionInBytes() >= SizeInBytes(); }

void RecordFile::SeekRecord(int64_t record) { dos::Seek(file_, record * static_cast<int64_t>(recordSize_)); }

void RecordFile::ReadRecord(void* record) {
  if (dos::Read(file_, record, recordSize_) != recordSize_) Fail(dos::kReadError, "read " + file_.path);
}

void RecordFile::WriteRecord(const void* record) { dos::Write(file_, record, recordSize_); }

int16_t GetInt16(const unsigned char* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

void PutInt16(unsigned char* bytes, int16_t value) {
  bytes[0] = static_cast<unsigned char>(static_cast<uint16_t>(value) & 0xFF);
  bytes[1] = static_cast<unsigned char>(static_cast<uint16_t>(value) >> 8);
}

}  // namespace common
