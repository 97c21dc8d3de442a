// Durability: data and directory entries brought to the disk, and the one
// step that publishes a complete file under its name.
//
// KARN_SYNC=never (for a host whose disk or UPS already guarantees it, and
// for measuring) turns every sync call off; `always` is the default.
#pragma once

#include <string>

#include "common/dos/files.h"

namespace dos {

// False when KARN_SYNC is "never": no sync call is made at all.
bool SyncEnabled();
// The file's data and size reach the disk before this returns; fails with
// the host's error (5, 6, 39, 31).
void SyncFile(File& file);
// The entries of `directory` (a DOS path) reach the disk; 3 when it is
// missing, else the host's error.
void SyncDirectory(const std::string& directory);
// The data and size of the closed file `path` (a DOS path) reach the disk:
// for a file the program wrote earlier and no longer holds open.  Fails as
// SyncFile does, 2 when the file is missing.
void SyncClosedFile(const std::string& path);
// Starts the writing of the open file's data to the disk and returns at
// once (sync_file_range).  For a batch of files published together: each is
// started as it is written and waited for (SyncStarted) before the first is
// renamed, so the disk takes them all at once, and no other program's
// unwritten data on the file system is waited for.  Not counted; never
// fails (what it could not start, SyncStarted brings to the disk all the
// same).
void StartSync(File& file);
// Waits for the writing StartSync started on the open file (nothing when it
// is closed); not counted, never fails.  Waiting for every file of a batch
// first lets the first SyncStarted of the batch commit what all of them
// need in one step of the file system's journal, and the others then find
// it done.
void WaitStarted(File& file);
// The data and size of `file`, written earlier, reach the disk: through its
// descriptor while it is open, else through its temporary name, which the
// file's host path holds (in the directory `held` holds, through its
// descriptor).  Fails as SyncFile does, naming the file.
void SyncStarted(File& file, HeldDirectory* held = nullptr);
// Makes a complete temporary visible under its final name: the file's data
// synced, the file closed, renamed over `finalPath`, the directory synced.
// Fails as SyncFile, Close and RenameFile do, naming `finalPath` (5 when a
// read-only file or a directory stands there).
void Publish(File& file, const std::string& temporaryPath, const std::string& finalPath);
// Publish for a file that replaces one read before: only while what stands
// under `finalPath` is still `expected` (checked right before the rename,
// in the same operation; a file that did not exist must still be missing).
// Returns false, publishing nothing, when another program has changed or
// replaced it since; the caller reads it again.  Fails as Publish does.
bool PublishIfUnchanged(File& file, const std::string& temporaryPath, const std::string& finalPath,
                        const FileIdentity& expected);
// The first half of Publish: the file's data synced, the file closed; an
// unnamed temporary (File::unnamed) stays open to be named, its close
// counted and failing here all the same.
void FinishTemporary(File& file);
// The close of FinishTemporary, without the sync: Close, but an unnamed
// temporary stays open to be named.
void CloseTemporary(File& file);
// After CloseTemporary: RenameFile of the temporary to `finalPath`, or the
// link of an unnamed one (then closed), failing as RenameFile does; the
// caller syncs the directory.
void RenameTemporary(File& file, const std::string& temporaryPath, const std::string& finalPath,
                     HeldDirectory* held = nullptr);
// The second half of Publish, after FinishTemporary: renamed (an unnamed
// temporary linked, then closed) over `finalPath`, the directory synced.
void PublishFinished(File& file, const std::string& temporaryPath, const std::string& finalPath);
// PublishFinished for a temporary already synced and closed:
// renamed over `finalPath`, the directory synced.
void PublishClosed(const std::string& temporaryPath, const std::string& finalPath);

}  // namespace dos
