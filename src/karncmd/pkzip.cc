// pkzip -m: moves files into a bag that PKZIP 2 on the far side of the mail
// link can read.  Every member is stored or deflated, named in capitals
// under its bare 8.3 name in code page 437 (no UTF-8 flag), dated with the
// file's DOS date, marked as made on DOS, and carries no extra field; libzip
// is handed sources of known size, so no ZIP64 field appears.
//
// The new bag is put together in memory and written under the directory's
// temporary name; only when it has replaced the old bag are the files
// erased.  A failure anywhere before leaves the old bag and every file as
// they were.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/console.h"
#include "common/dos.h"
#include "common/failure.h"
#include "common/text.h"
#include "karncmd/bag.h"
#include "karncmd/karncmd.h"

namespace karncmd {

namespace {

constexpr zip_uint32_t kDosArchiveAttribute = 0x20;

struct Addition {
  std::string path;    // the file, as a DOS path
  std::string member;  // its name in the bag
  std::uint32_t packedTime;
};

std::string FailureText(const common::RunError& error) { return "pkzip: " + common::RunErrorLine(error); }

// The files that the patterns name, each once, never the bag itself.
std::vector<Addition> CollectFiles(const std::string& archive, const std::vector<std::string>& patterns) {
  std::string archiveHost = dos::HostPath(archive);
  std::vector<Addition> files;
  for (const std::string& pattern : patterns) {
    dos::SearchResult found = dos::SearchDirectory(pattern, dos::kArchive);
    if (found.code == dos::kPathNotFound) {
      ReportFailure("pkzip: path not found: " + pattern);
      continue;
    }
    if (found.entries.empty()) {
      ReportFailure("pkzip: no file matches " + pattern);
      continue;
    }
    for (const dos::DirEntry& entry : found.entries) {
      std::string path = dos::DirectoryPart(pattern) + entry.name;
      std::string member = common::UpperCase(entry.name);
      if (member == dos::kTemporaryName || dos::HostPath(path) == archiveHost) continue;
      if (!IsPlainDosName(member)) {
        ReportFailure("pkzip: " + Printable(path) + " has no DOS 8.3 name; not added");
        continue;
      }
      bool taken = false;
      for (const Addition& earlier : files) taken = taken || earlier.member == member;
      if (taken) {
        ReportFailure("pkzip: " + Printable(path) + " would replace another file named " + member + "; not added");
        continue;
      }
      files.push_back(Addition{path, member, entry.packedTime});
    }
  }
  return files;
}

// Adds one file's bytes as member `file.member`, replacing every member of
// that name in any case.  Returns libzip's complaint, or empty.
std::string AddMember(zip_t* archive, const Addition& file, const std::string& bytes) {
  void* copy = bytes.empty() ? nullptr : std::malloc(bytes.size());
  if (!bytes.empty() && !copy) return "out of memory";
  if (copy) std::memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
  if (!source) {
    std::free(copy);
    return zip_strerror(archive);
  }
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name && common::UpperCase(name) == file.member) zip_delete(archive, static_cast<zip_uint64_t>(i));
  }
  zip_int64_t index = zip_file_add(archive, file.member.c_str(), source, ZIP_FL_ENC_CP437);
  if (index < 0) {
    zip_source_free(source);
    return zip_strerror(archive);
  }
  zip_uint64_t at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFAULT, 0) != 0 ||
      zip_file_set_dostime(archive, at, static_cast<zip_uint16_t>(file.packedTime & 0xFFFF),
                           static_cast<zip_uint16_t>(file.packedTime >> 16), 0) != 0 ||
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, kDosArchiveAttribute) != 0 ||
      zip_file_extra_field_delete(archive, at, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL | ZIP_FL_LOCAL) != 0)
    return zip_strerror(archive);
  return std::string();
}

// The bytes that zip_close() left in the kept buffer source.
bool SourceBytes(zip_source_t* source, std::string& bytes) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0) return false;
  bytes.assign(static_cast<std::size_t>(stat.size), '\0');
  zip_int64_t got = zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  return got >= 0 && static_cast<std::uint64_t>(got) == stat.size;
}

// Copies every member of the old bag into the new one as it stands: its
// compressed data, date and attributes untouched, extra fields left out.
// Returns libzip's complaint, or empty.
std::string CopyOldMembers(zip_t* bag, zip_t* oldBag) {
  zip_int64_t count = zip_get_num_entries(oldBag, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_uint64_t from = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(oldBag, from, ZIP_FL_ENC_RAW);
    if (!name) return zip_strerror(oldBag);
    zip_source_t* member = zip_source_zip(bag, oldBag, from, 0, 0, -1);
    if (!member) return zip_strerror(bag);
    zip_int64_t index = zip_file_add(bag, name, member, ZIP_FL_ENC_CP437);
    if (index < 0) {
      zip_source_free(member);
      return zip_strerror(bag);
    }
    zip_uint64_t to = static_cast<zip_uint64_t>(index);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(oldBag, from, 0, &system, &attributes) != 0 ||
        zip_file_set_external_attributes(bag, to, 0, system, attributes) != 0 ||
        zip_file_extra_field_delete(bag, to, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL | ZIP_FL_LOCAL) != 0)
      return zip_strerror(bag);
  }
  return std::string();
}

// Builds the new bag from `old` (empty for a new bag) and the files; the
// files that went in are left in `added`.  Returns false after reporting.
//
// The new bag is written into a buffer of its own, with the old members
// copied over, rather than into the old bag's buffer: libzip's in-place
// rewrite of a buffer shares that buffer's memory and frees it on its own.
bool BuildBag(const std::string& archive, const std::string& old, bool exists,
              const std::vector<Addition>& files, std::vector<Addition>& added, std::string& fresh) {
  std::string complaint;
  zip_source_t* oldSource = nullptr;
  zip_t* oldBag = nullptr;
  if (exists) {
    oldBag = OpenBag(old, ZIP_RDONLY | ZIP_CHECKCONS, oldSource, complaint);
    if (!oldBag) {
      ReportFailure("pkzip: " + archive + " is not a readable ZIP archive (" + complaint + "); left as it is");
      return false;
    }
  }
  zip_source_t* source = nullptr;
  zip_t* bag = OpenBag(std::string(), ZIP_TRUNCATE, source, complaint);
  if (!bag) {
    if (oldBag) zip_discard(oldBag);
    ReportFailure("pkzip: " + archive + " could not be put together (" + complaint + "); left as it is");
    return false;
  }
  zip_source_keep(source);
  if (oldBag) complaint = CopyOldMembers(bag, oldBag);
  if (!complaint.empty()) {
    ReportFailure("pkzip: " + archive + " could not be read (" + complaint + "); left as it is");
    zip_discard(bag);
    zip_source_free(source);
    zip_discard(oldBag);
    return false;
  }

  for (const Addition& file : files) {
    std::string bytes;
    try {
      ReadWholeFile(file.path, bytes);
    } catch (const common::RunError& failure) {
      ReportFailure(FailureText(failure));
      continue;
    }
    std::string refusal = AddMember(bag, file, bytes);
    if (!refusal.empty()) {
      ReportFailure("pkzip: " + file.path + " could not be added (" + refusal + ")");
      continue;
    }
    added.push_back(file);
  }

  bool built = false;
  if (added.empty()) {
    zip_discard(bag);
  } else if (zip_close(bag) != 0) {
    ReportFailure("pkzip: " + archive + " could not be put together (" + zip_strerror(bag) + "); left as it is");
    zip_discard(bag);
  } else if (!SourceBytes(source, fresh)) {
    ReportFailure("pkzip: " + archive + " could not be put together; left as it is");
  } else {
    built = true;
  }
  zip_source_free(source);
  // The copied members read from the old bag until the new one is closed.
  if (oldBag) zip_discard(oldBag);
  return built;
}

}  // namespace

void RunPkzip() {
  std::vector<std::string> operands = Operands("pkzip", "-m", 2);
  const std::string archive = operands.front();
  if (archive.find_first_of("*?") != std::string::npos) Refuse("pkzip: the archive name may not hold * or ?: " + archive);
  const std::vector<std::string> patterns(operands.begin() + 1, operands.end());

  std::string directory = dos::DirectoryPart(archive);
  dos::RemoveStaleTemporary(directory.empty() ? std::string(".") : directory);

  std::vector<Addition> files = CollectFiles(archive, patterns);
  if (files.empty()) {
    if (FailureCount == 0) ReportFailure("pkzip: nothing to add to " + archive);
    return;
  }

  std::string old;
  int openError = 0;
  try {
    openError = TryReadWholeFile(archive, old);
  } catch (const common::RunError& failure) {
    ReportFailure(FailureText(failure));
    return;
  }
  bool exists = openError == 0;
  if (!exists && openError != dos::kFileNotFound) {
    ReportFailure(FailureText(common::RunError{openError, "open " + archive}));
    return;
  }
  common::WriteLine((exists ? "Updating ZIP: " : "Creating ZIP: ") + archive);

  std::vector<Addition> added;
  std::string fresh;
  if (!BuildBag(archive, old, exists, files, added, fresh)) return;
  try {
    WriteSafely(archive, fresh);
  } catch (const common::RunError& failure) {
    ReportFailure(FailureText(failure) + " " + archive + " is left as it was");
    return;
  }

  // The bag holds them now: -m takes them away.
  for (const Addition& file : added) {
    try {
      dos::EraseFile(file.path);
      common::WriteLine("  Adding: " + file.member);
    } catch (const common::RunError& failure) {
      ReportFailure("pkzip: " + file.member + " is in " + archive + ", but " + common::RunErrorLine(failure));
    }
  }
}

}  // namespace karncmd
