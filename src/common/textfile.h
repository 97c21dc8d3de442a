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

#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos/files.h"

namespace common {

// The one line buffer into which every text file is read: a line read from
// one file stays there only until any other file's ReadLine overwrites it.
extern std::string LineBuffer;
// The longest line kept; the rest of a longer line is skipped.
constexpr std::size_t kMaxLine = 255;
// Appending cuts an end-of-file mark (Ctrl-Z) found this far from the end.
constexpr int64_t kAppendWindow = 128;

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // Closes quietly: what was written to a file in place is written out, an
  // unpublished safe file is removed; never fails.
  ~TextFile();

  // Opens an existing file for reading; 2, 3, 5 as dos::Open.
  void OpenRead(const std::string& path);
  // Creates or truncates `path` and writes in place; 3, 5 as dos::Open.
  void Create(const std::string& path);
  // Creates the file that a dos::TryOpen of `file` just found missing (2),
  // under the name that lookup settled on, and writes in place; 3, 5 as
  // dos::Open.
  void CreateWhereMissing(dos::File& file);
  // Writes as a temporary in the directory of `path`, with no name where the
  // file system allows, else under a unique temporary name; Close()
  // publishes the file under `path` once it is complete, replacing a file of
  // that name.  A file that is never closed leaves no trace under `path`.
  // 5 at once when a read-only file or a directory stands under `path`.
  void CreateSafely(const std::string& path);
  // For a safe file: everything written is flushed and synced, and the
  // close counted, but the file stays a temporary until Publish() gives it
  // its name.  Lets a caller act on the complete file (Written()) before
  // anyone else can see it.  101, 39 and the like.
  void Finish();
  // The DOS path of a safe file's temporary (the name it is known by, even
  // when it has none on the disk); empty for other files.
  const std::string& TemporaryPath() const { return temporaryPath_; }
  // After Finish(): renames the temporary to the final name and syncs the
  // directory; fails as dos::RenameFile.
  void Publish();
  // Flushes what was written and syncs it to the disk (when syncing is on).
  void Sync();
  // Opens an existing file for appending; returns 0, or the DOS error number
  // of the opening (2, 3, 5) without ending the run.
  int TryOpenAppend(const std::string& path);
  // TryOpenAppend that ends the run on failure ("open PATH").
  void OpenAppend(const std::string& path);
  // Appends to `file` (taken over; open for writing, `size` bytes long, its
  // last bytes, 128 or more unless it is shorter, in `tail`): TryOpenAppend
  // without the open, for a caller that has just read the file's end itself.
  void AppendTo(dos::File& file, int64_t size, std::string_view tail);

  // Reads `bytes` as a file holding them would read, under `path`: for a
  // caller that has just written the file and still holds what it wrote.
  void OpenBytes(const std::string& path, std::string_view bytes);
  // From now on keeps a copy of every byte written (Written()), so that the
  // file just written can be read again without opening it.
  void KeepCopy() { keepCopy_ = true; }
  // The bytes written since KeepCopy().
  const std::string& Written() const { return copy_; }

  // Reads the next line into LineBuffer and returns it; 100 on a failed read.
  const std::string& ReadLine();
  // Whether the file is at its physical end or at a Ctrl-Z.
  bool AtEnd();

  // Writes text (buffered); 105 when not open for output, 101 when the disk
  // takes less.
  void Write(std::string_view text);
  // Writes text and CR LF, as Write.
  void WriteLine(std::string_view text = {});

  // Writes out what is buffered and closes; a safe file is published
  // (synced, renamed over its final name, its directory synced).
  void Close();
  // The DOS path the file was opened under (the final name of a safe file).
  const std::string& path() const { return file_.path; }

 private:
  bool Fill();  // false at the physical end
  // Cuts a Ctrl-Z among the last bytes `tail` (from offset `from` of a file
  // of `size` bytes) and leaves the position where the new text goes.
  void EndAppendAt(int64_t size, int64_t from, std::string_view tail);
  void FlushWrites();

  dos::File file_;
  std::string buffer_;
  std::size_t next_ = 0;
  std::size_t readChunk_ = 4096;  // the size of the next read
  bool ended_ = false;
  bool output_ = false;
  bool inMemory_ = false;  // opened by OpenBytes: nothing to read beyond buffer_
  bool keepCopy_ = false;
  std::string copy_;
  std::string finalPath_;  // set for a safe file until it is committed
  std::string temporaryPath_;
  bool finished_ = false;  // a safe file after Finish()
};

}  // namespace common
