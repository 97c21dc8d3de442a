// DOS text files read and written through a buffer.
#include "common/textfile.h"

#include <algorithm>

#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/sync.h"
#include "common/dos/temporaries.h"
#include "common/failure.h"

namespace common {

std::string LineBuffer;

namespace {
constexpr char kCtrlZ = 26;
// Written text goes out in pieces of this size, and read text comes in
// pieces that start at it and double up to kMaxReadChunk: a short file costs
// one small read, a node list of tens of thousands of lines a few large ones.
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kMaxReadChunk = 65536;
}  // namespace

TextFile::~TextFile() {
  // A run that ends early undoes nothing: what was written to a file in
  // place still reaches it.  A safe file is dropped whole instead.
  if (output_ && finalPath_.empty()) dos::WriteQuietly(file_, buffer_.data(), buffer_.size());
  // An unnamed temporary goes with its descriptor.
  const bool named = !file_.unnamed;
  dos::CloseQuietly(file_);
  if (!finalPath_.empty() && named) dos::EraseQuietly(temporaryPath_);
}

void TextFile::OpenRead(const std::string& path) {
  dos::Open(path, dos::OpenMode::kRead, file_);
  buffer_.clear();
  readChunk_ = kChunk;
  next_ = 0;
  ended_ = false;
  output_ = false;
  inMemory_ = false;
}

void TextFile::OpenBytes(const std::string& path, std::string_view bytes) {
  file_ = dos::File{};
  file_.path = path;
  buffer_.assign(bytes);
  next_ = 0;
  ended_ = false;
  output_ = false;
  inMemory_ = true;
}

void TextFile::Create(const std::string& path) {
  dos::Open(path, dos::OpenMode::kCreate, file_);
  buffer_.clear();
  output_ = true;
}

void TextFile::CreateWhereMissing(dos::File& file) {
  file_ = std::move(file);
  file = dos::File{};
  dos::CreateWhereMissing(file_);
  buffer_.clear();
  output_ = true;
}

void TextFile::CreateSafely(const std::string& path) {
  // A read-only file of that name refuses the creation at once, as it would
  // when written in place, not only at the rename.
  if (int error = dos::CheckReplaceable(path)) Fail(error, "create", path);
  // Failures speak of the file being written, not of its temporary name.
  temporaryPath_ = dos::CreateTemporary(path, file_, nullptr, true);
  buffer_.clear();
  output_ = true;
  finalPath_ = path;
  finished_ = false;
}

int TextFile::TryOpenAppend(const std::string& path) {
  int error = dos::TryOpen(path, dos::OpenMode::kAppend, file_);
  if (error != 0) return error;
  buffer_.clear();
  output_ = true;
  // A Ctrl-Z near the end is an end-of-file mark: the new text replaces it.
  int64_t size = dos::Size(file_);
  int64_t from = size > kAppendWindow ? size - kAppendWindow : 0;
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  dos::Seek(file_, from);
  std::size_t got = dos::Read(file_, tail.data(), tail.size());
  tail.resize(got);
  EndAppendAt(size, from, tail);
  return 0;
}

void TextFile::AppendTo(dos::File& file, int64_t size, std::string_view tail) {
  file_ = std::move(file);
  file = dos::File{};
  buffer_.clear();
  output_ = true;
  if (static_cast<int64_t>(tail.size()) > kAppendWindow) tail.remove_prefix(tail.size() - kAppendWindow);
  EndAppendAt(size, size - static_cast<int64_t>(tail.size()), tail);
}

void TextFile::EndAppendAt(int64_t size, int64_t from, std::string_view tail) {
  std::size_t mark = tail.find(kCtrlZ);
  if (mark != std::string::npos) {
    dos::Truncate(file_, from + static_cast<int64_t>(mark));
    dos::Seek(file_, from + static_cast<int64_t>(mark));
  } else {
    dos::Seek(file_, size);
  }
}

void TextFile::OpenAppend(const std::string& path) {
  int error = TryOpenAppend(path);
  if (error != 0) Fail(error, "open", path);
}

bool TextFile::Fill() {
  if (ended_ || inMemory_) return false;
  if (next_ > 0) {
    buffer_.erase(0, next_);
    next_ = 0;
  }
  std::size_t had = buffer_.size();
  buffer_.resize(had + readChunk_);
  std::size_t got = dos::Read(file_, buffer_.data() + had, readChunk_);
  readChunk_ = std::min(readChunk_ * 2, kMaxReadChunk);
  buffer_.resize(had + got);
  return got > 0;
}

bool TextFile::AtEnd() {
  if (ended_) return true;
  if (next_ >= buffer_.size() && !Fill()) {
    ended_ = true;
    return true;
  }
  return buffer_[next_] == kCtrlZ;
}

const std::string& TextFile::ReadLine() {
  LineBuffer.clear();
  for (;;) {
    if (next_ >= buffer_.size() && !Fill()) {
      ended_ = true;
      break;
    }
    // The line's bytes up to its end (or the buffer's) are taken in one
    // piece rather than one character at a time.
    const char* begin = buffer_.data() + next_;
    const char* end = buffer_.data() + buffer_.size();
    const char* stop = begin;
    while (stop != end && *stop != '\r' && *stop != '\n' && *stop != kCtrlZ) ++stop;
    const auto length = static_cast<std::size_t>(stop - begin);
    LineBuffer.append(begin, std::min(length, kMaxLine - LineBuffer.size()));
    next_ += length;
    if (stop == end) continue;
    const char ending = *stop;    // Fill() below may move the buffer
    if (ending == kCtrlZ) break;  // stays in place: the file is at its end
    ++next_;
    if (ending == '\r' && (next_ < buffer_.size() || Fill()) && buffer_[next_] == '\n') ++next_;
    break;
  }
  return LineBuffer;
}

void TextFile::FlushWrites() {
  if (buffer_.empty()) return;
  // Taken out of the buffer first: after a failed write the destructor must
  // not write the same bytes again.
  std::string pending;
  pending.swap(buffer_);
  dos::Write(file_, pending.data(), pending.size());
  pending.clear();
  buffer_.swap(pending);  // the buffer keeps its room for the next lines
}

void TextFile::Write(std::string_view text) {
  if (!output_ || file_.fd < 0) Fail(dos::kNotOpenForOutput, "write", file_.path);
  buffer_.append(text);
  if (keepCopy_) copy_.append(text);
  if (buffer_.size() >= kChunk) FlushWrites();
}

void TextFile::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void TextFile::Close() {
  if (finished_) {
    if (!finalPath_.empty()) Publish();
    return;
  }
  if (file_.fd < 0) return;
  if (output_) FlushWrites();
  if (!finalPath_.empty()) {
    // Until the rename has worked the temporary is ours to remove.
    dos::Publish(file_, temporaryPath_, finalPath_);
    finalPath_.clear();
    return;
  }
  dos::Close(file_);
}

void TextFile::Sync() {
  FlushWrites();
  dos::SyncFile(file_);
}

void TextFile::Finish() {
  FlushWrites();
  dos::FinishTemporary(file_);
  finished_ = true;
}

void TextFile::Publish() {
  dos::PublishFinished(file_, temporaryPath_, finalPath_);
  finalPath_.clear();
  finished_ = false;
}

}  // namespace common
