// pkzip -m: moves files into a bag that any archiver of ZIP version 2.0 on
// the far side of the mail link can read.  Every member is stored or
// deflated (version needed 2.0), named in capitals under its bare 8.3 name
// in code page 437 (no UTF-8 flag), dated with the file's DOS date, marked
// as made on DOS, and carries no extra field; libzip is handed sources of
// known size, so no ZIP64 field appears.
//
// Each file is deflated here, by one zlib stream set up once for the whole
// bag, and handed to libzip as deflated data to write as it stands; a file
// that deflate does not shrink goes to libzip as it is, which stores it.
//
// The new bag is put together in memory, written under a temporary name and
// published (synced, renamed, its directory synced); only when it has
// replaced the old bag are the files erased.  A failure
// anywhere before leaves the old bag and every file as they were.
//
// The host's packer adds its packets to the same bags, and takes no lock of
// ours: the bag is held under an advisory lock (flock) while it is rebuilt,
// which a packer that honours one waits for, and the new bag replaces the
// old only while the old is still the one that was read (device, inode,
// size, modification time, checked right before the rename).  Otherwise it
// is built again from the bag as it now is, a few times at most.
#include "karncmd/pkzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/console.h"
#include "common/dos/directories.h"
#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/lock.h"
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
// Rebuilds of a bag that another program keeps changing, before pkzip
// gives up on it.
constexpr int kMostBuilds = 5;

struct Addition {
  std::string path;    // the file, as a DOS path
  std::string member;  // its name in the bag
  std::uint32_t packedTime;
  dos::HeldDirectory* held;  // its directory, held while the bag is built
};

// The directories of the patterns, each held once: their files are opened
// through the held descriptor, not by resolving each file's path.
using HeldDirectories = std::deque<dos::HeldDirectory>;

// The members of the new bag copied from the old one, by their names in
// capitals: a file of such a name replaces them.
using MembersByName = std::unordered_map<std::string, std::vector<zip_uint64_t>>;

// zlib's usual level, at which zlib deflates a Karn to the same bytes as
// Info-ZIP's zip does: the best level makes a bag of Karns less than 0.4%
// smaller and takes a sixth longer to pack it.
constexpr int kDeflateLevel = 6;
constexpr int kDeflateMemory = 8;
// Larger files are left to libzip, which deflates them in pieces; one call
// of deflate takes at most 4 GiB.
constexpr std::size_t kMaxDeflated = std::size_t{1} << 30;

// One raw deflate stream (no zlib header, as ZIP wants), set up on first
// use and reset for each file: setting one up costs more than deflating a
// Karn.
struct Deflater {
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
  z_stream stream{};
  bool ready = false;
};

// A file deflated for libzip to copy into the bag as it stands: the source
// libzip reads it through answers with the deflated bytes and the file's
// size and CRC.
struct Deflated {
  std::string data;
  zip_uint64_t size = 0;
  zip_uint32_t crc = 0;
  std::size_t read = 0;
  zip_error_t error;
};

// Deflates `bytes` whole into `deflated`; false when deflate does not make
// them smaller (or zlib fails), and the file is then left to libzip.
bool Deflate(Deflater& deflater, const std::string& bytes, Deflated& deflated) {
  if (bytes.empty() || bytes.size() > kMaxDeflated) return false;
  z_stream& stream = deflater.stream;
  if (!deflater.ready) {
    stream = z_stream{};
    if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, kDeflateMemory, Z_DEFAULT_STRATEGY) != Z_OK)
      return false;
    deflater.ready = true;
  } else if (deflateReset(&stream) != Z_OK) {
    return false;
  }
  deflated.data.assign(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(deflated.data.data());
  stream.avail_out = static_cast<uInt>(deflated.data.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END || stream.total_out >= bytes.size()) {
    std::string().swap(deflated.data);
    return false;
  }
  deflated.data.resize(stream.total_out);
  deflated.size = bytes.size();
  deflated.crc = static_cast<zip_uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return true;
}

// libzip's view of a Deflated: readable, with the stat of deflated data.
zip_int64_t ReadDeflated(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  Deflated& deflated = *static_cast<Deflated*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN: deflated.read = 0; return 0;
    case ZIP_SOURCE_READ: {
      std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), deflated.data.size() - deflated.read);
      std::memcpy(data, deflated.data.data() + deflated.read, n);
      deflated.read += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &deflated.error);
      if (!stat) return -1;
      zip_stat_init(stat);
      stat->valid =
          ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
      stat->size = deflated.size;
      stat->comp_size = deflated.data.size();
      stat->comp_method = ZIP_CM_DEFLATE;
      stat->encryption_method = ZIP_EM_NONE;
      stat->crc = deflated.crc;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&deflated.error, data, length);
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
    default: zip_error_set(&deflated.error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// The files that the patterns name, each once, never the bag itself and
// never a temporary.
std::vector<Addition> CollectFiles(const std::string& archive, const std::vector<std::string>& patterns,
                                   HeldDirectories& holds) {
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
    const std::string directory = dos::DirectoryPart(pattern);
    dos::HeldDirectory* held = nullptr;
    for (dos::HeldDirectory& hold : holds)
      if (hold.prefix == directory) held = &hold;
    if (!held) {
      held = &holds.emplace_back();
      dos::HoldDirectory(directory, *held);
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
      files.push_back(Addition{path, member, entry.packedTime, held});
    }
  }
  return files;
}

// Adds one file as member `file.member`, replacing the old members of that
// name in any case: its bytes deflated into `deflated` when deflate shrinks
// them, else `bytes` as they are (libzip stores them); either must outlive
// the archive's closing.  Returns libzip's complaint when it fails.
Refusal AddMember(zip_t* archive, const Addition& file, const std::string& bytes, Deflater& deflater,
                  Deflated& deflated, MembersByName& oldMembers) {
  zip_error_init(&deflated.error);
  Source source(Deflate(deflater, bytes, deflated)
                    ? zip_source_function(archive, ReadDeflated, &deflated)
                    : zip_source_buffer(archive, bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0));
  if (!source) return zip_strerror(archive);
  if (auto same = oldMembers.find(file.member); same != oldMembers.end()) {
    for (zip_uint64_t index : same->second) zip_delete(archive, index);
    oldMembers.erase(same);
  }
  zip_int64_t index = zip_file_add(archive, file.member.c_str(), source.get(), ZIP_FL_ENC_CP437);
  if (index < 0) return zip_strerror(archive);
  (void)source.release();  // the archive's now
  zip_uint64_t at = static_cast<zip_uint64_t>(index);
  // libzip's default method copies the deflated data as it stands, and for
  // the bytes of a file that deflate did not shrink it deflates at zlib's
  // best level and stores what that does not shrink either, so no file
  // grows.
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
    (void)member.release();  // the bag's now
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
bool BuildBag(const std::string& archive, const std::string& old, bool exists, const std::vector<Addition>& files,
              std::vector<Addition>& added, std::string& fresh) {
  // Declared in the order they must outlive each other: the copied members
  // read from the old bag, and the added ones from `contents`, until the new
  // bag is closed.
  Archive oldBag;
  std::deque<std::string> contents;
  std::deque<Deflated> deflated;
  Deflater deflater;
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
      ReadWholeFile(file.path, bytes, file.held);
    } catch (const common::RunError& failure) {
      ReportFailure(failure);
      continue;
    }
    Deflated& packed = deflated.emplace_back();
    Refusal complaint = AddMember(bag.get(), file, bytes, deflater, packed, oldMembers);
    // The bag reads the deflated bytes, when there are any, not the file's.
    if (!packed.data.empty()) std::string().swap(bytes);
    if (complaint) {
      ReportFailure("pkzip: " + file.path + " could not be added (" + *complaint + ")");
      continue;
    }
    added.push_back(file);
  }

  if (added.empty()) return false;
  if (zip_close(bag.get()) != 0) {
    ReportFailure("pkzip: " + archive + " could not be put together (" + zip_strerror(bag.get()) + "); left as it is");
    return false;
  }
  (void)bag.release();  // zip_close() has freed it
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
  if (archive.find_first_of("*?") != std::string::npos)
    Refuse("pkzip: the archive name may not hold * or ?: " + archive);
  const std::vector<std::string> patterns(operands.begin() + 1, operands.end());
  LockDrive();

  std::string directory = dos::DirectoryPart(archive);
  dos::RemoveStaleTemporaries(directory.empty() ? std::string(".") : directory);

  HeldDirectories holds;
  std::vector<Addition> files = CollectFiles(archive, patterns, holds);
  if (files.empty()) {
    if (FailureCount == 0) ReportFailure("pkzip: nothing to add to " + archive);
    return;
  }

  std::vector<Addition> added;
  for (int build = 1;; ++build) {
    // Held open, and locked, until the new bag has replaced it.
    dos::File held;
    std::string old;
    dos::FileIdentity read;
    try {
      const int openError = dos::TryOpen(archive, dos::OpenMode::kRead, held);
      if (openError != 0 && openError != dos::kFileNotFound) {
        common::RunError failure{openError, "open " + archive};
        failure.path = archive;
        ReportFailure(failure);
        return;
      }
      if (openError == 0) {
        if (!dos::LockWholeFile(held)) {
          dos::CloseQuietly(held);
          ReportFailure("pkzip: " + archive + " stays locked by another program; left as it is");
          return;
        }
        old.assign(static_cast<std::size_t>(dos::Size(held)), '\0');
        old.resize(dos::Read(held, old.data(), old.size()));
        read = dos::IdentifyFile(held);
      }
    } catch (const common::RunError& failure) {
      dos::CloseQuietly(held);
      ReportFailure(failure);
      return;
    }
    if (build == 1) common::WriteLine((read.exists ? "Updating ZIP: " : "Creating ZIP: ") + archive);

    added.clear();
    std::string fresh;
    if (!BuildBag(archive, old, read.exists, files, added, fresh)) {
      dos::CloseQuietly(held);
      return;
    }
    bool published = false;
    try {
      published = PublishWholeIfUnchanged(archive, fresh, read);
    } catch (const common::RunError& failure) {
      dos::CloseQuietly(held);
      ReportFailure(failure, " " + archive + " is left as it was");
      return;
    }
    // The old bag's lock goes with its closing; a failed close is said as
    // any failure is, and the files stay for the next run.
    try {
      dos::Close(held);
    } catch (const common::RunError& failure) {
      dos::CloseQuietly(held);
      ReportFailure(failure);
      return;
    }
    if (published) break;
    if (build == kMostBuilds) {
      ReportFailure("pkzip: " + archive + " was changed by another program " + std::to_string(kMostBuilds) +
                    " times while it was rebuilt; left as it is");
      return;
    }
  }

  // The bag holds them now, on the disk under its name: -m takes them
  // away, and nothing after the erasures needs to be synced.
  for (const Addition& file : added) {
    try {
      dos::EraseFile(file.path, file.held);
      common::WriteLine("  Adding: " + file.member);
    } catch (const common::RunError& failure) {
      ReportFailure("pkzip: " + file.member + " is in " + archive + ", but " + common::RunErrorLine(failure));
    }
  }
}

}  // namespace karncmd
