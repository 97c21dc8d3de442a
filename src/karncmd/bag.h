// What the two archivers share: bags as whole byte strings read and written
// through the DOS layer, and the checks on everything a bag from another
// system holds.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>

namespace karncmd {

// A Karn is a few kilobytes; no member of a bag is taken above this.
constexpr std::uint64_t kMaxMemberSize = 1024 * 1024;

// ---- files (bagfile.cc) -------------------------------------------------------

// Reads a whole file.  Returns the DOS error of opening it (0 when read);
// a failed read throws common::RunError.
int TryReadWholeFile(const std::string& path, std::string& bytes);
// The same, for a file that must be there: every failure throws.
void ReadWholeFile(const std::string& path, std::string& bytes);
// Writes `bytes` under the directory's temporary name and renames it to
// `path` once complete: a failure leaves the file of that name as it was and
// no temporary behind.  Throws common::RunError.
void WriteSafely(const std::string& path, const std::string& bytes);
// Opens the bag held in `bytes` (which must outlive it) with libzip's
// `flags`; a file of no bytes is no bag unless `flags` truncate it.  On
// success `source` is the buffer source under the archive; otherwise
// returns nullptr with libzip's complaint in `complaint`.
zip_t* OpenBag(const std::string& bytes, int flags, zip_source_t*& source, std::string& complaint);
// `directory` + `name` with one separator between them.
std::string JoinPath(const std::string& directory, const std::string& name);

// ---- members (member.cc) ------------------------------------------------------

// A name DOS could hold in a directory: 1-8 characters, optionally "." and
// 1-3 more, none of the characters DOS forbids, not a device, not our own
// temporary.
bool IsPlainDosName(const std::string& name);
// The last component of a member's name ("A/B/K1.E05" gives "K1.E05"; a
// trailing separator is not a component).
std::string LastComponent(const std::string& memberName);
// The name with control characters shown as "?", fit for the console.
std::string Printable(const std::string& text);
// Why member `index` may not be extracted under `bareName` (its name, its
// kind, its encryption, the size it claims), or empty when it may.
std::string MemberRefusal(zip_t* archive, zip_uint64_t index, const std::string& memberName,
                          const std::string& bareName);
// Reads member `index` whole into `data`, checking its size and CRC.
// Returns why it cannot be taken, or empty.
std::string ReadMember(zip_t* archive, zip_uint64_t index, std::string& data);

// ---- layout (layout.cc) ---------------------------------------------------------

// Why the bag `bytes`, opened by libzip as `archive`, is refused whole: its
// central directory cannot be read to the same members that libzip sees,
// it needs ZIP64, or two members share bytes (the overlapping zip bomb).
// Empty when its members lie apart.
std::string LayoutRefusal(const std::string& bytes, zip_t* archive);

}  // namespace karncmd
