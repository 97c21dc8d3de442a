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

void ReadWholeFile(const std::string& path, std::string& bytes) {
  int error = TryReadWholeFile(path, bytes);
  if (error != 0) common::Fail(error, "open " + path);
}

void WriteSafely(const std::string& path, const std::string& bytes) {
  // Write adds no line ends: the bytes go out as they are.  A file that is
  // not closed and renamed leaves no temporary behind.
  common::TextFile out;
  out.CreateSafely(path);
  out.Write(bytes);
  out.Close();
}

zip_t* OpenBag(const std::string& bytes, int flags, zip_source_t*& source, std::string& complaint) {
  if (bytes.empty() && (flags & ZIP_TRUNCATE) == 0) {
    complaint = "an empty file";
    return nullptr;
  }
  zip_error_t error;
  zip_error_init(&error);
  source = zip_source_buffer_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0, &error);
  zip_t* bag = source ? zip_open_from_source(source, flags, &error) : nullptr;
  if (!bag) {
    complaint = zip_error_strerror(&error);
    if (source) zip_source_free(source);
    source = nullptr;
  }
  zip_error_fini(&error);
  return bag;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  char last = directory.back();
  if (last == '\\' || last == '/' || last == ':') return directory + name;
  return directory + "\\" + name;
}

}  // namespace karncmd
