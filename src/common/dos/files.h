// Files and directories: open, read, write, seek, erase, rename, make.
//
// Operations that fail end the run (common::RunError with the DOS error
// number and "OPERATION PATH"); the Try* forms return the number instead.
// Nothing is opened for writing through a symbolic link inside the work
// directories \KARNOUT, \KARNIN, \KARNWORK and \MAILOUT: a link there is
// access denied (5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dos {

struct HeldDirectory;

enum class OpenMode {
  kRead,       // read only
  kReadWrite,  // read and write; the file must exist
  kCreate,     // create or truncate, then write
  kAppend,     // write at the end; the file must exist
};

// An open file: holds its descriptor alone, and closes it quietly
// (CloseQuietly) when it goes without Close(), as when a failure passes
// between its open and its close.  Movable, not copyable.
struct File {
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd = -1;
  std::string path;  // the DOS path, for messages
  bool writable = false;
  std::string hostPath;  // the host file the descriptor is open on
  // A temporary without a name (O_TMPFILE): hostPath is then the name it
  // is given in the journal of effects, and closing it discards it.
  bool unnamed = false;
};

// What a file was when it was looked at: enough to tell whether another
// program has replaced or changed it since.  `exists` false: there was none.
struct FileIdentity {
  bool exists = false;
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the open file; fails with the host's error ("stat PATH").
FileIdentity IdentifyFile(File& file);

// Opens `path` into `file`: 0, or 2 (no such file), 3 (no such path), 5 (a
// directory, or a read-only file opened for writing), another DOS error.
int TryOpen(const std::string& path, OpenMode mode, File& file);
// TryOpen for reading `path` in the directory `held` holds: found in the
// hold's listing and opened through its descriptor (openat), its path not
// resolved again; any other path, or a null `held`, as TryOpen.  Counted as
// TryOpen's "open PATH".
int TryOpenIn(HeldDirectory* held, const std::string& path, File& file);
// After a TryOpen that returned 2 (no such file) on `file`: creates the
// file under the name that lookup settled on, without looking again, as
// Open with kCreate would ("create PATH"); for a caller that creates what
// it found missing a moment ago.
void CreateWhereMissing(File& file);
// TryOpen that ends the run on failure ("open PATH", "create PATH").
void Open(const std::string& path, OpenMode mode, File& file);
// Closes an open file (nothing when closed); fails with the host's error.
void Close(File& file);
// Closes without ever failing; for unwinding.
void CloseQuietly(File& file);
// Writes what it can without ever failing (not counted by the fault hook);
// for unwinding, when what was written in place must still reach the file.
void WriteQuietly(File& file, const void* buffer, std::size_t size);
// Erases a file without ever failing (not counted); for unwinding.
void EraseQuietly(const std::string& path);
// Reads up to `size` bytes; returns how many (0 at the end); 100 on failure.
std::size_t Read(File& file, void* buffer, std::size_t size);
// Writes all `size` bytes or fails with 101 (105 when not open for output).
void Write(File& file, const void* buffer, std::size_t size);
// Sets the position to `offset` bytes from the start; 6 on a bad handle,
// 31 past what the host allows.
void Seek(File& file, int64_t offset);
// The position in bytes; 6 on a bad handle.
int64_t Position(File& file);
// The file's size in bytes; 6 on a bad handle.
int64_t Size(File& file);
// Cuts or extends the file to `size` bytes; 101 on failure.
void Truncate(File& file, int64_t size);

// Makes room now for `wanted` more open files, at most a quarter of what
// the process may hold, and returns how many.  Call it while the process
// has one thread: the kernel's table of descriptors grown later, with
// threads running, waits for an RCU grace period (milliseconds) each time.
std::size_t ReserveDescriptors(std::size_t wanted);

// Makes a directory: 3 when its parent is missing, 5 when something stands
// under its name.
void MakeDirectory(const std::string& path);
// Removes an empty directory: 0, or 2 and 3 when it is missing, 5 when it is
// not empty or no directory.
int TryRemoveDirectory(const std::string& path);
// Erases a file: 0, or 2, 3, 5 (read-only, or a directory).  A path in the
// directory `held` holds is resolved through the hold.
int TryEraseFile(const std::string& path, HeldDirectory* held = nullptr);
// TryEraseFile that ends the run on failure ("erase PATH").
void EraseFile(const std::string& path, HeldDirectory* held = nullptr);
// 0 when a file may be created or replaced at `path`; 5 when a read-only
// file or a directory stands there.  A path in the directory `held` holds
// is resolved through the hold (the same answer, without a lookup).
int CheckReplaceable(const std::string& path, HeldDirectory* held = nullptr);
// Renames within a directory or across; an existing target is replaced.
// Fails with 2, 3, 5 (a read-only target), 17 (another drive's device).
// Paths in the directory `held` holds are resolved through the hold.
void RenameFile(const std::string& from, const std::string& to, HeldDirectory* held = nullptr);

}  // namespace dos
