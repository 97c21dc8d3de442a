// The checks on a member of a bag that came from another system.  Nothing in
// a bag is trusted: its name may try to leave the target directory or name a
// device, its attributes may make it a link or a directory, its headers may
// lie about its size, and its data may be damaged.  A member is taken only
// when it is an ordinary file under a plain DOS name, at most 1 MiB, and
// whole with the CRC it claims.
#include "karncmd/member.h"

#include <cstring>

#include "common/dos/temporaries.h"
#include "common/text.h"

namespace karncmd {

namespace {

constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixRegular = 0100000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::uint32_t kUnixSymbolicLink = 0120000;
constexpr std::uint32_t kDosDirectory = 0x10;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDosNameCharacter(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  if (byte >= 128) return true;  // the letters and signs of code page 437
  if (byte <= ' ' || byte == 127) return false;
  return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// DOS keeps a blank inside a name or an extension (GEN names the Karns of
// days below 1000 "K 999012.E05"), but pads both with blanks, so one at
// either end would be lost and the file would come out under another name.
bool IsDosNamePart(const std::string& part) {
  if (part.front() == ' ' || part.back() == ' ') return false;
  for (char c : part)
    if (c != ' ' && !IsDosNameCharacter(c)) return false;  // a second dot too
  return true;
}

bool IsDeviceName(const std::string& base) {
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CLOCK$"})
    if (base == device) return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

std::string CannotBeRead(zip_t* archive) { return std::string("cannot be read (") + zip_strerror(archive) + ")"; }

}  // namespace

bool IsPlainDosName(const std::string& name) {
  std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string::npos && (extension.empty() || extension.size() > 3)) return false;
  if (!IsDosNamePart(base) || (!extension.empty() && !IsDosNamePart(extension))) return false;
  // DOS opens a device under its name whatever the extension.
  if (IsDeviceName(common::UpperCase(base))) return false;
  // A member of that name could stand where a temporary is written.
  return !dos::IsTemporaryName(name);
}

std::string LastComponent(const std::string& memberName) {
  std::size_t end = memberName.size();
  while (end > 0 && IsSeparator(memberName[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !IsSeparator(memberName[start - 1])) --start;
  return memberName.substr(start, end - start);
}

std::string Printable(const std::string& text) {
  std::string shown = text;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < ' ' || c == 127) c = '?';
  return shown;
}

Refusal MemberRefusal(zip_t* archive, zip_uint64_t index, const std::string& memberName, const std::string& bareName) {
  if (!IsPlainDosName(bareName)) return "is not a plain DOS file name";

  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return CannotBeRead(archive);
  // Whatever system the bag claims to come from, Unix file types in the high
  // half are taken at their word: a link is never extracted as a file.
  std::uint32_t type = (attributes >> 16) & kUnixTypeMask;
  if (type == kUnixSymbolicLink) return "is a symbolic link";
  if (IsSeparator(memberName.empty() ? '\0' : memberName.back()) || type == kUnixDirectory ||
      (attributes & kDosDirectory) != 0)
    return "is a directory";
  if (type != 0 && type != kUnixRegular) return "is not an ordinary file";

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return CannotBeRead(archive);
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) return "is encrypted";
  if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > kMaxMemberSize)
    return "claims " + std::to_string(stat.size) + " bytes, more than 1 MiB";
  return std::nullopt;
}

Refusal ReadMember(zip_t* archive, zip_uint64_t index, std::string& data) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return CannotBeRead(archive);
  MemberFile file(zip_fopen_index(archive, index, 0));
  if (!file) return CannotBeRead(archive);

  // libzip checks the CRC and the size when the data has been read to its
  // end; the data read so far is never more than the limit and a little.
  data.clear();
  data.reserve(static_cast<std::size_t>(stat.size));
  char buffer[16384];
  for (;;) {
    zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
    if (got < 0) return std::string("is damaged (") + zip_file_strerror(file.get()) + ")";
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
    if (data.size() > kMaxMemberSize) return "inflates to more than 1 MiB";
  }
  if (int closed = zip_fclose(file.release()); closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    std::string reason = std::string("is damaged (") + zip_error_strerror(&error) + ")";
    zip_error_fini(&error);
    return reason;
  }
  if (data.size() != stat.size) return "is not as long as its header says";
  return std::nullopt;
}

}  // namespace karncmd
