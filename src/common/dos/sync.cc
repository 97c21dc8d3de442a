// Syncing files and directories, and publishing a file by rename.
#include "common/dos/sync.h"

#include "common/dos/environment.h"
#include "common/dos/paths.h"

namespace dos {

bool SyncEnabled() { return LookupEnvironment("KARN_SYNC") != "never"; }

void SyncFile(File&) {}

void SyncDirectory(const std::string&) {}

void SyncFileSystem(const std::string&) {}

void Publish(File& file, const std::string& temporaryPath, const std::string& finalPath) {
  SyncFile(file);
  Close(file);
  RenameFile(temporaryPath, finalPath);
  SyncDirectory(DirectoryPart(finalPath));
}

}  // namespace dos
