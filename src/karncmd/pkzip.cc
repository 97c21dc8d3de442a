// pkzip -m: moves files into a bag that any archiver of ZIP version 2.0 on
// the far side of the mail link can read.  Every member is stored or
// deflated (version needed 2.0), named in capitals under its bare 8.3 name
// in code page 437 (no UTF-8 flag), dated with the file's DOS date, marked
// as made on DOS, and carries no extra field; libzip is handed sources of
// known size, so no ZIP64 field appears.
//
// The new bag is put together in memory, written under a temporary name and
// published (synced, renamed, its directory synced); only when it has
// replaced the old bag are the files erased.  A failure
// anywhere before leaves the old bag and every file as they were.
#include "karncmd/pkzip.h"

#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/console.h"
#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/paths.h"
#include "common/dos/search.h"
#include "common/dos/temporaries.h"
#include "common/failure.h"
#include "common/text.h"
#include "karncmd/bagfile.h"
#include "karncmd/karncmd.h"
#include "karncmd/member.h"

namespace karncmd {

namespace {

constexpr zip_uint32_t kDosArchiveAttribute = 0x20;

struct Addition {
  std::string path;    // the file, as a DOS path
  std::string member;  // its name in the bag
  std::uint32_t packedTime;
};

// The members of the new bag copied from the old one, by their names in
// capitals: a file of such a name replaces them.
using MembersByName = std::unordered_map<std::string, std::vector<zip_uint64_t>>;

// The files that the patterns name, each once, never the bag itself and
// never a temporary.
std::vector<Addition> CollectFiles(const std::string& archive, const std::vector<std::string>& patterns) {
  // Only a file of the bag's name can be the bag; only then is it worth
  // resolving where the two lie.
  const std::string archiveName = common::UpperCase(dos::NamePart(archive));
  const std::string archiveHost = dos::HostPath(archive);
  std::vector<Addition> files;
  std::unordered_set<std::string> taken;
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
      if (dos::IsTemporaryName(entry.name)) continue;
      if (member == archiveName && dos::HostPath(path) == archiveHost) continue;
      if (!IsPlainDosName(member)) {
        ReportFailure("pkzip: " + Printable(path) + " has no DOS 8.3 name; not added");
        continue;
      }
      if (!taken.insert(member).second) {
        ReportFailure("pkzip: " + Printable(path) + " would replace another file named " + member + "; not added");
        continue;
      }
      files.push_back(Addition{path, member, entry.packedTime});
    }
  }
  return files;
}

// Adds one file's bytes (which must outlive the archive's closing) as member
// `file.member`, replacing the old members of that name in any case.
// Returns libzip's complaint when it fails.
Refusal AddMember(zip_t* archive, const Addition& file, const std::string& bytes, MembersByName& oldMembers) {
  Source source(zip_source_buffer(archive, bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0));
  if (!source) return zip_strerror(archive);
  if (auto same = oldMembers.find(file.member); same != oldMembers.end()) {
    for (zip_uint64_t index : same->second) zip_delete(archive, index);
    oldMembers.erase(same);
  }
  zip_int64_t index = zip_file_add(archive, file.member.c_str(), source.get(), ZIP_FL_ENC_CP437);
  if (index < 0) return zip_strerror(archive);
  source.release();  // the archive's now
  zip_uint64_t at = static_cast<zip_uint64_t>(index);
  // libzip's default deflates at zlib's best level and stores what deflate
  // would not shrink.  On Karns of a few kilobytes the best level costs no
  // more time than the usual level 6, and the store fallback keeps a tiny
  // file from growing, which an explicit deflate level would not.
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFAULT, 0) != 0 ||
      zip_file_set_dostime(archive, at, static_cast<zip_uint16_t>(file.packedTime & 0xFFFF),
                           static_cast<zip_uint16_t>(file.packedTime >> 16), 0) != 0 ||
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, kDosArchiveAttribute) != 0 ||
      zip_file_extra_field_delete(archive, at, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL | ZIP_FL_LOCAL) != 0)
    return zip_strerror(archive);
  return std::nullopt;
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
// Each copy is entered in `copied`.  Returns libzip's complaint when it
// fails.
Refusal CopyOldMembers(zip_t* bag, zip_t* oldBag, MembersByName& copied) {
  zip_int64_t count = zip_get_num_entries(oldBag, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_uint64_t from = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(oldBag, from, ZIP_FL_ENC_RAW);
    if (!name) return zip_strerror(oldBag);
    Source member(zip_source_zip(bag, oldBag, from, 0, 0, -1));
    if (!member) return zip_strerror(bag);
    zip_int64_t index = zip_file_add(bag, name, member.get(), ZIP_FL_ENC_CP437);
    if (index < 0) return zip_strerror(bag);
    member.release();  // the bag's now
    zip_uint64_t to = static_cast<zip_uint64_t>(index);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(oldBag, from, 0, &system, &attributes) != 0 ||
        zip_file_set_external_attributes(bag, to, 0, system, attributes) != 0 ||
        zip_file_extra_field_delete(bag, to, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL | ZIP_FL_LOCAL) != 0)
      return zip_strerror(bag);
    copied[common::UpperCase(name)].push_back(to);
  }
  return std::nullopt;
}

// Builds the new bag from `old` (when it `exists`) and the files; the files
// that went in are left in `added`.  Returns false after reporting.
//
// The new bag is written into a buffer of its own, with the old members
// copied over, rather than into the old bag's buffer: libzip's in-place
// rewrite of a buffer shares that buffer's memory and frees it on its own.
bool BuildBag(const std::string& archive, const std::string& old, bool exists,
              const std::vector<Addition>& files, std::vector<Addition>& added, std::string& fresh) {
  // Declared in the order they must outlive each other: the copied members
  // read from the old bag, and the added ones from `contents`, until the new
  // bag is closed.
  Archive oldBag;
  std::deque<std::string> contents;
  if (exists) {
    if (Refusal complaint = OpenBag(old, ZIP_RDONLY | ZIP_CHECKCONS, oldBag)) {
      ReportFailure("pkzip: " + archive + " is not a readable ZIP archive (" + *complaint + "); left as it is");
      return false;
    }
  }
  Archive bag;
  zip_source_t* written = nullptr;
  if (Refusal complaint = OpenBag(std::string(), ZIP_TRUNCATE, bag, &written)) {
    ReportFailure("pkzip: " + archive + " could not be put together (" + *complaint + "); left as it is");
    return false;
  }
  // A reference of our own, so the bytes outlive zip_close().
  zip_source_keep(written);
  Source source(written);

  MembersByName oldMembers;
  if (oldBag) {
    if (Refusal complaint = CopyOldMembers(bag.get(), oldBag.get(), oldMembers)) {
      ReportFailure("pkzip: " + archive + " could not be read (" + *complaint + "); left as it is");
      return false;
    }
  }

  for (const Addition& file : files) {
    std::string& bytes = contents.emplace_back();
    try {
      ReadWholeFile(file.path, bytes);
    } catch (const common::RunError& failure) {
      ReportFailure(failure);
      continue;
    }
    if (Refusal complaint = AddMember(bag.get(), file, bytes, oldMembers)) {
      ReportFailure("pkzip: " + file.path + " could not be added (" + *complaint + ")");
      continue;
    }
    added.push_back(file);
  }

  if (added.empty()) return false;
  if (zip_close(bag.get()) != 0) {
    ReportFailure("pkzip: " + archive + " could not be put together (" + zip_strerror(bag.get()) +
                  "); left as it is");
    return false;
  }
  bag.release();  // zip_close() has freed it
  if (!SourceBytes(source.get(), fresh)) {
    ReportFailure("pkzip: " + archive + " could not be put together; left as it is");
    return false;
  }
  return true;
}

}  // namespace

void RunPkzip() {
  std::vector<std::string> operands = Operands("-m", 2);
  const std::string archive = operands.front();
  if (archive.find_first_of("*?") != std::string::npos) Refuse("pkzip: the archive name may not hold * or ?: " + archive);
  const std::vector<std::string> patterns(operands.begin() + 1, operands.end());
  LockDrive();

  std::string directory = dos::DirectoryPart(archive);
  dos::RemoveStaleTemporaries(directory.empty() ? std::string(".") : directory);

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
    ReportFailure(failure);
    return;
  }
  bool exists = openError == 0;
  if (!exists && openError != dos::kFileNotFound) {
    ReportFailure(common::RunError{openError, "open " + archive});
    return;
  }
  common::WriteLine((exists ? "Updating ZIP: " : "Creating ZIP: ") + archive);

  std::vector<Addition> added;
  std::string fresh;
  if (!BuildBag(archive, old, exists, files, added, fresh)) return;
  try {
    PublishWhole(archive, fresh);
  } catch (const common::RunError& failure) {
    ReportFailure(failure, " " + archive + " is left as it was");
    return;
  }

  // The bag holds them now, on the disk under its name: -m takes them
  // away, and nothing after the erasures needs to be synced.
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
