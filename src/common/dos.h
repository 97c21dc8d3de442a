// DOS's view of the host's files, on Linux.
//
// Every file and directory operation of the program goes through here, so
// that the rest of the program sees drive letters, backslash paths,
// case-blind names, DOS patterns and packed file dates, and every failure is
// a DOS error number.
//
// Drives: KARN_ROOT names the host directory that is the root of the current
// drive C: (default: the working directory); KARN_DRIVE_X names drive X
// (default: the same directory as C:).  "\" and "/" both separate, repeated
// separators count as one, ".." stops at a drive's root: no DOS path reaches a
// host file outside the mapped drives.
//
// Operations that fail throw common::RunError (number, "operation PATH"),
// except the Try* forms, which return the DOS error number instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// DOS error numbers that callers look at.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kNoMoreFiles = 18;
// Run-time errors of the file layer.
constexpr int kReadError = 100;   // a read that gets less than asked, or past the end
constexpr int kWriteError = 101;  // a write that cannot write everything
constexpr int kNotOpenForOutput = 105;

// Search attributes.
constexpr int kArchive = 32;    // ordinary files (read-only ones too)
constexpr int kDirectory = 16;  // directories and ordinary files

// ---- clock, environment, command line -------------------------------------

struct Date {
  uint16_t year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
};
struct Time {
  uint16_t hour, minute, second, hundredths;
};
Date ReadSystemDate();
Time ReadSystemTime();

std::string LookupEnvironment(const std::string& name);

// Takes the program's argv; the parameters are split again at blanks, as
// DOS hands them over.
void SetCommandLine(int argc, const char* const* argv);
int ParameterCount();
std::string CommandLineParameter(int number);  // 1-based; empty when missing

// ---- paths ------------------------------------------------------------------

// The host path that a DOS path names.  Each existing component is matched
// case-blind (an exact match preferred); a component that does not exist is
// given in capitals, the way DOS creates it.
std::string HostPath(const std::string& dosPath);

// The directory part of a DOS path, up to and including its last separator
// (empty when it has none), and the name after it.
std::string DirectoryPart(const std::string& dosPath);
std::string NamePart(const std::string& dosPath);

// DOS pattern matching of a bare name: name and extension (split at the last
// dot) are matched separately and case-blind; "*" takes the rest of its part,
// "?" one character, or none at the part's end.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// ---- directory search ---------------------------------------------------

struct DirEntry {
  std::string name;     // as the directory holds it
  uint32_t packedTime;  // DOS date in the high word, time in the low word
  bool isDirectory;
};

// All entries that match the last component of `path` with `attribute`, in
// name order.  code: 0 found, 18 nothing matches, 3 path not found.
struct SearchResult {
  int code;
  std::vector<DirEntry> entries;
};
SearchResult SearchDirectory(const std::string& path, int attribute);

struct FileTime {
  uint16_t year, month, day, hour, minute, second;
};
FileTime UnpackFileTime(uint32_t packed);
uint32_t PackFileTime(const FileTime& time);

// ---- directories and files ------------------------------------------------

void MakeDirectory(const std::string& path);
void EraseFile(const std::string& path);
int TryEraseFile(const std::string& path);
// 0 when a file may be created or replaced at `path`; 5 when a read-only
// file or a directory stands there.
int CheckReplaceable(const std::string& path);
// Renames within a directory or across; an existing target is replaced.
void RenameFile(const std::string& from, const std::string& to);

enum class OpenMode {
  kRead,       // read only
  kReadWrite,  // read and write; the file must exist
  kCreate,     // create or truncate, then write
  kAppend,     // write at the end; the file must exist
};

// An open file.  Plain value; Close() or CloseQuietly() ends it.
struct File {
  int fd = -1;
  std::string path;  // the DOS path, for messages
  bool writable = false;
};

int TryOpen(const std::string& path, OpenMode mode, File& file);
void Open(const std::string& path, OpenMode mode, File& file);
void Close(File& file);
void CloseQuietly(File& file);  // never throws; for unwinding
// Reads up to `size` bytes; returns how many (0 at the end).
std::size_t Read(File& file, void* buffer, std::size_t size);
// Writes all `size` bytes or fails with 101 (105 when not open for output).
void Write(File& file, const void* buffer, std::size_t size);
void Seek(File& file, int64_t offset);
int64_t Position(File& file);
int64_t Size(File& file);
void Truncate(File& file, int64_t size);

// ---- writing a file that another program may pick up ---------------------

// The name, in the same directory, under which a file is written before it is
// renamed into place.  No search pattern of the program matches it.
extern const char* const kTemporaryName;
std::string TemporaryPathFor(const std::string& finalPath);
// Removes a temporary that a run which died left in `directory` (a DOS path
// without trailing separator); silent.
void RemoveStaleTemporary(const std::string& directory);

// Whether a bare name is one of the program's temporaries ("~KRNxxxx.$$$",
// or "~KARNTMP.$$$" of older runs).
bool IsTemporaryName(const std::string& name);
// Creates and opens for writing a new file under a unique temporary name in
// the directory of `finalPath` (O_EXCL, never through a link); returns its
// DOS path.  file.path is set to `finalPath`, so failures name the file
// being written.
std::string CreateTemporary(const std::string& finalPath, File& file);
// Removes whatever a dead run left under a temporary name in `directory`
// (a file or a link, never followed; a directory is left alone); silent.
void RemoveStaleTemporaries(const std::string& directory);

// ---- durability -------------------------------------------------------------

// False when KARN_SYNC is "never": no sync call is made at all.
bool SyncEnabled();
// The file's data and size reach the disk before this returns.
void SyncFile(File& file);
// The entries of `directory` (a DOS path) reach the disk.
void SyncDirectory(const std::string& directory);
// Everything written so far on the file system that holds `directory`
// reaches the disk (syncfs): one call in place of a sync per file before a
// batch of publishing renames.
void SyncFileSystem(const std::string& directory);
// Makes a complete temporary visible under its final name: the file's data
// synced, the file closed, renamed over `finalPath`, the directory synced.
void Publish(File& file, const std::string& temporaryPath, const std::string& finalPath);

// ---- the run lock -----------------------------------------------------------

// Takes the exclusive lock of drive C: for the rest of the process, waiting
// up to KARN_LOCK_WAIT seconds (default 600) for another run to end.  A
// process started by a run that holds it shares it.  Returns false when the
// wait ran out; the caller then ends with its line and code 10.
bool LockDrive();
// Seconds LockDrive waits, for the caller's line.
int LockWaitSeconds();
constexpr int kLockBusyExit = 10;

// ---- child programs ---------------------------------------------------------

// Runs `program` (a host path, or a name looked up on PATH) with the tail
// split at blanks, never through a shell, and waits for it.  Our standard
// output is flushed first, so the child's lines fall in place.  Returns the
// child's exit code, or -1 when it could not be started.
int RunProgram(const std::string& program, const std::string& tail);

// ---- test hooks ---------------------------------------------------------

// The Nth file or directory operation from now (1 = the next) fails with
// `error`; 0 turns the hook off.  Also set from KARN_FAIL_AT="N:ERROR".
void FailOperation(int n, int error);
// Makes the clock read a fixed moment instead of the system clock; tests of
// single operations use it instead of a preloaded fake clock.
void SetClockForTest(const Date& date, const Time& time);
void UseSystemClock();
// Forgets the drive settings read from the environment (tests change them).
void ResetDrives();

}  // namespace dos
