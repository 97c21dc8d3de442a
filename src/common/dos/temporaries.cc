// Temporary names for files written before they take their final names.
#include "common/dos/temporaries.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/dos/paths.h"
#include "common/text.h"

namespace dos {

const char* const kTemporaryName = "~KARNTMP.$$$";

std::string TemporaryPathFor(const std::string& finalPath) { return DirectoryPart(finalPath) + kTemporaryName; }

void RemoveStaleTemporary(const std::string& directory) {
  std::string host = HostPath(directory + "\\" + kTemporaryName);
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(host.c_str());
}

bool IsTemporaryName(const std::string& name) { return common::UpperCase(name) == kTemporaryName; }

std::string CreateTemporary(const std::string& finalPath, File& file) {
  std::string temporary = TemporaryPathFor(finalPath);
  Open(temporary, OpenMode::kCreate, file);
  file.path = finalPath;
  return temporary;
}

void RemoveStaleTemporaries(const std::string& directory) { RemoveStaleTemporary(directory); }

}  // namespace dos
