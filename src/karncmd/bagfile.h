// Bags and members as whole byte strings: read through the DOS layer, opened
// by libzip from memory, written under a temporary and published.
#pragma once

#include <string>

#include "common/dos/directories.h"
#include "common/dos/files.h"
#include "karncmd/refusal.h"
#include "karncmd/zipholder.h"

namespace karncmd {

// Reads a whole file (in the directory `held` holds, through its
// descriptor).  Returns the DOS error of opening it (0 when read); a failed
// read throws common::RunError.
int TryReadWholeFile(const std::string& path, std::string& bytes, dos::HeldDirectory* held = nullptr);
// The same, for a file that must be there: every failure throws.
void ReadWholeFile(const std::string& path, std::string& bytes, dos::HeldDirectory* held = nullptr);

// Opens the bag held in `bytes` (which must outlive it) with libzip's
// `flags` into `archive`; a file of no bytes is no bag unless `flags`
// truncate it.  `source`, when given, is set to the buffer source under the
// archive (the archive owns it).  Returns libzip's complaint on failure.
Refusal OpenBag(const std::string& bytes, int flags, Archive& archive, zip_source_t** source = nullptr);

// A file written whole as a temporary in the directory of its final name
// (with no name where the file system allows), not yet visible under that
// name.  Until it has taken its name it is removed when the holder goes, so
// a failure leaves no temporary behind.
struct PendingFile {
  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  ~PendingFile();
  dos::File file;         // open while it is being written
  std::string temporary;  // its DOS path; empty once published
  std::string path;       // the final DOS path
};

// Writes `bytes` under a new temporary for `path`, starts its sync and
// closes it: the caller waits for each of a batch (dos::SyncStarted) before
// it renames them.  With `unnamed` the temporary may have no name, and then
// stays open until it is renamed.  A read-only file or a directory at
// `path` refuses it at once, as writing in place would.  A path in the
// directory `held` holds is resolved through the hold.  Throws
// common::RunError.
PendingFile WriteUnderTemporary(const std::string& path, const std::string& bytes, dos::HeldDirectory* held = nullptr,
                                bool unnamed = false);
// Gives a written file its final name, replacing a file of that name; the
// caller syncs the directory afterwards.  Throws common::RunError, and the
// temporary is then removed with the holder.
void Rename(PendingFile& pending, dos::HeldDirectory* held = nullptr);
// Writes `bytes` as the file `path`, read before as `expected`, in one step
// that others can see: under a temporary, synced, renamed, its directory
// synced, only while what stands at `path` is still `expected`
// (dos::PublishIfUnchanged); a file it replaces hands on its owner, group
// and mode (dos::KeepAttributesOf).  False, publishing nothing, when another
// program has changed or replaced it since.  On a failure, which throws
// common::RunError, a file of that name stays as it was and no temporary is
// left.
bool PublishWholeIfUnchanged(const std::string& path, const std::string& bytes, const dos::FileIdentity& expected);

// `directory` + `name` with one separator between them.
std::string JoinPath(const std::string& directory, const std::string& name);

}  // namespace karncmd
