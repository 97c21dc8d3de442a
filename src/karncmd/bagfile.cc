// Bags and members pass through memory: a bag is read whole through the DOS
// layer, and a new bag or an extracted member is written whole under the
// directory's temporary name, so no other program ever sees half of one.
#include "karncmd/bag.h"

#include "common/dos.h"
#include "common/failure.h"
#include "common/textfile.h"

namespace karncmd {

int TryReadWholeFile(const std::string& path, std::string& bytes) {
  dos::File file;
  int error = dos::TryOpen(path, dos::OpenMode::kRead, file);
  if (error != 0) return error;
  try {
    bytes.assign(static_cast<std::size_t>(dos::Size(file)), '\0');
    std::size_t got = dos::Read(file, bytes.data(), bytes.size());
    bytes.resize(got);
    dos::Close(file);
  } catch (...) {
    dos::CloseQuietly(file);
    throw;
  }
  return 0;
}

void WriteSafely(const std::string& path, const std::string& bytes) {
  try {
    // Write adds no line ends: the bytes go out as they are.
    common::TextFile out;
    out.CreateSafely(path);
    out.Write(bytes);
    out.Close();
  } catch (const common::RunError&) {
    // A rename that failed leaves the complete temporary; it goes too.
    dos::TryEraseFile(dos::TemporaryPathFor(path));
    throw;
  }
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  char last = directory.back();
  if (last == '\\' || last == '/' || last == ':') return directory + name;
  return directory + "\\" + name;
}

}  // namespace karncmd
