// DOS text files.
//
// Reading: a line ends at CR (an LF right after it is skipped) or at a bare
// LF; a line longer than 255 characters is cut and the rest of it skipped;
// a Ctrl-Z or the physical end ends the file.  Reading at the end gives an
// empty line, so a copy loop that reads before it tests copies an empty file
// as one empty line.
//
// Writing: every line ends with CR LF.  Opening for appending first cuts the
// file at the first Ctrl-Z among its last 128 bytes.
#pragma once

#include <string>
#include <string_view>

#include "common/dos.h"

namespace common {

// The one line buffer into which every text file is read.
extern std::string LineBuffer;
constexpr std::size_t kMaxLine = 255;

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // closes quietly; an uncommitted safe file is removed

  void OpenRead(const std::string& path);
  void Create(const std::string& path);
  // Writes under the directory's temporary name; Close() renames the file to
  // `path` once it is complete, replacing a file of that name.  A file that
  // is never closed leaves no trace under `path`.
  void CreateSafely(const std::string& path);
  // For a safe file: everything written is flushed, synced and closed, but
  // the file stays under its temporary name (TemporaryPath()) until
  // Publish() gives it its name.  Lets a caller read the complete file, and
  // act on it, before anyone else can see it.
  void Finish();
  const std::string& TemporaryPath() const { return temporaryPath_; }
  void Publish();
  // Flushes what was written and syncs it to the disk (when syncing is on).
  void Sync();
  // Returns the DOS error number of the opening (0 when open).
  int TryOpenAppend(const std::string& path);
  void OpenAppend(const std::string& path);

  // Reads the next line into LineBuffer and returns it.
  const std::string& ReadLine();
  bool AtEnd();

  void Write(std::string_view text);
  void WriteLine(std::string_view text = {});

  void Close();
  bool IsOpen() const { return file_.fd >= 0; }
  const std::string& path() const { return file_.path; }

 private:
  bool Fill();  // false at the physical end
  void FlushWrites();

  dos::File file_;
  std::string buffer_;
  std::size_t next_ = 0;
  bool ended_ = false;
  bool output_ = false;
  std::string finalPath_;  // set for a safe file until it is committed
  std::string temporaryPath_;
};

}  // namespace common
