// Bags and members pass through memory: a bag is read whole through the DOS
// layer, and a new bag or an extracted member is written whole under a
// temporary name and then renamed, so no other program ever sees half of
// one.
#include "karncmd/bagfile.h"

#include <utility>

#include "common/dos/ownership.h"
#include "common/dos/paths.h"
#include "common/dos/sync.h"
#include "common/dos/temporaries.h"
#include "common/failure.h"

namespace karncmd {

int TryReadWholeFile(const std::string& path, std::string& bytes, dos::HeldDirectory* held) {
  dos::File file;
  int error = dos::TryOpenIn(held, path, file);
  if (error != 0) return error;
  try {
    // Read to the end rather than by the size its stat tells: behind a
    // mount that finds an open file by its name (a FUSE passthrough), a file
    // that another program renamed meanwhile can no longer be asked its
    // size, while its bytes can still be read.
    std::size_t got = 0;
    bytes.assign(std::size_t{1} << 16, '\0');
    for (;;) {
      got += dos::Read(file, bytes.data() + got, bytes.size() - got);
      if (got < bytes.size()) break;
      bytes.resize(2 * bytes.size());
    }
    bytes.resize(got);
    dos::Close(file);
  } catch (...) {
    dos::CloseQuietly(file);
    throw;
  }
  return 0;
}

void ReadWholeFile(const std::string& path, std::string& bytes, dos::HeldDirectory* held) {
  int error = TryReadWholeFile(path, bytes, held);
  if (error != 0) common::Fail(error, "open", path);
}

Refusal OpenBag(const std::string& bytes, int flags, Archive& archive, zip_source_t** source) {
  if (bytes.empty() && (flags & ZIP_TRUNCATE) == 0) return "an empty file";
  zip_error_t error;
  zip_error_init(&error);
  Source buffer(zip_source_buffer_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0, &error));
  if (buffer) archive.reset(zip_open_from_source(buffer.get(), flags, &error));
  Refusal complaint;
  if (archive) {
    if (source) *source = buffer.get();
    (void)buffer.release();  // the archive's now
  } else {
    complaint = zip_error_strerror(&error);
  }
  zip_error_fini(&error);
  return complaint;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : file(std::exchange(other.file, dos::File{})),
      temporary(std::exchange(other.temporary, std::string())),
      path(std::move(other.path)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    PendingFile gone(std::move(*this));
    file = std::exchange(other.file, dos::File{});
    temporary = std::exchange(other.temporary, std::string());
    path = std::move(other.path);
  }
  return *this;
}

PendingFile::~PendingFile() {
  dos::CloseQuietly(file);
  // An unnamed temporary went with its descriptor; the erasure is still
  // made (and counted) as for a named one, and removes only what a dead run
  // may have left under the name.
  if (!temporary.empty()) dos::TryEraseFile(temporary);
}

namespace {

// The file is left open, written but not synced.
PendingFile CreateWritten(const std::string& path, const std::string& bytes, dos::HeldDirectory* held = nullptr,
                          bool unnamed = true) {
  if (int error = dos::CheckReplaceable(path, held)) common::Fail(error, "create", path);
  PendingFile pending;
  pending.path = path;
  pending.temporary = dos::CreateTemporary(path, pending.file, held, unnamed);
  if (!bytes.empty()) dos::Write(pending.file, bytes.data(), bytes.size());
  return pending;
}

}  // namespace

PendingFile WriteUnderTemporary(const std::string& path, const std::string& bytes, dos::HeldDirectory* held,
                                bool unnamed) {
  PendingFile pending = CreateWritten(path, bytes, held, unnamed);
  dos::StartSync(pending.file);
  dos::CloseTemporary(pending.file);
  return pending;
}

void Rename(PendingFile& pending, dos::HeldDirectory* held) {
  dos::RenameTemporary(pending.file, pending.temporary, pending.path, held);
  pending.temporary.clear();
}

bool PublishWholeIfUnchanged(const std::string& path, const std::string& bytes, const dos::FileIdentity& expected) {
  PendingFile pending = CreateWritten(path, bytes);
  // The host's tosser reads and removes the bag it replaces through the
  // bag's group and mode; the new bag keeps them.
  dos::KeepAttributesOf(pending.file, path);
  if (!dos::PublishIfUnchanged(pending.file, pending.temporary, pending.path, expected)) return false;
  pending.temporary.clear();
  return true;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  char last = directory.back();
  if (last == '\\' || last == '/' || last == ':') return directory + name;
  return directory + "\\" + name;
}

}  // namespace karncmd
