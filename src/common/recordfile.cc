// Record files read through a buffer, with their size and position kept.
#include "common/recordfile.h"

#include <algorithm>
#include <cstring>

#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/sync.h"
#include "common/failure.h"

namespace common {

namespace {
// Records are read in chunks of about this many bytes.
constexpr std::size_t kChunk = std::size_t{64} * 1024;
}  // namespace

RecordFile::~RecordFile() { dos::CloseQuietly(file_); }

void RecordFile::Open(const std::string& path, std::size_t recordSize) {
  dos::Open(path, dos::OpenMode::kReadWrite, file_);
  recordSize_ = recordSize;
  size_ = dos::Size(file_);
  position_ = 0;
  filePosition_ = 0;
  buffer_.clear();
  bufferStart_ = 0;
}

void RecordFile::Close() {
  buffer_.clear();
  dos::Close(file_);
}

int64_t RecordFile::SizeInBytes() { return size_; }

int64_t RecordFile::RecordCount() { return size_ / static_cast<int64_t>(recordSize_); }

int64_t RecordFile::PositionInBytes() { return position_; }

bool RecordFile::AtEnd() { return position_ >= size_; }

void RecordFile::SeekRecord(int64_t record) { position_ = record * static_cast<int64_t>(recordSize_); }

void RecordFile::ReadRecord(void* record) {
  const int64_t bufferEnd = bufferStart_ + static_cast<int64_t>(buffer_.size());
  if (position_ < bufferStart_ || position_ + static_cast<int64_t>(recordSize_) > bufferEnd) {
    if (filePosition_ != position_) dos::Seek(file_, position_);
    // A whole chunk of records, but no more than the file holds from here:
    // the last record of a large file costs one read of its own size.
    const int64_t left = std::max(size_ - position_, static_cast<int64_t>(recordSize_));
    const std::size_t chunk = std::max(kChunk / recordSize_, std::size_t{1}) * recordSize_;
    buffer_.resize(std::min(chunk, static_cast<std::size_t>(left)));
    std::size_t got = dos::Read(file_, buffer_.data(), buffer_.size());
    buffer_.resize(got);
    bufferStart_ = position_;
    filePosition_ = position_ + static_cast<int64_t>(got);
    if (got < recordSize_) {
      position_ += static_cast<int64_t>(got);
      Fail(dos::kReadError, "read", file_.path);
    }
  }
  std::memcpy(record, buffer_.data() + (position_ - bufferStart_), recordSize_);
  position_ += static_cast<int64_t>(recordSize_);
}

void RecordFile::WriteRecord(const void* record) {
  if (filePosition_ != position_) dos::Seek(file_, position_);
  filePosition_ = position_;
  dos::Write(file_, record, recordSize_);
  // What the buffer holds of the record's bytes now says what the disk says.
  const int64_t end = position_ + static_cast<int64_t>(recordSize_);
  const int64_t bufferEnd = bufferStart_ + static_cast<int64_t>(buffer_.size());
  const int64_t from = std::max(position_, bufferStart_), to = std::min(end, bufferEnd);
  if (from < to)
    std::memcpy(buffer_.data() + (from - bufferStart_), static_cast<const unsigned char*>(record) + (from - position_),
                static_cast<std::size_t>(to - from));
  position_ = end;
  filePosition_ = end;
  size_ = std::max(size_, end);
}

void RecordFile::Sync() { dos::SyncFile(file_); }

int16_t GetInt16(const unsigned char* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

void PutInt16(unsigned char* bytes, int16_t value) {
  bytes[0] = static_cast<unsigned char>(static_cast<uint16_t>(value) & 0xFF);
  bytes[1] = static_cast<unsigned char>(static_cast<uint16_t>(value) >> 8);
}

}  // namespace common
