// Test fixtures for the archivers: a host tree whose drive C: the in-process
// DOS layer uses, running karncmd in-process, bags laid out byte by byte
// (so that hostile ones can be made exactly), and an independent reader of
// what a bag holds.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/dos/faults.h"
#include "common/dos/paths.h"
#include "karncmd/karncmd.h"
#include "support/hosttree.h"

namespace bagtest {

// ---- running karncmd ------------------------------------------------------------

struct Result {
  int exitCode;
  std::string console;
};

// Runs karncmd in-process with argv {"karncmd", words...}.
inline Result RunKarncmd(const std::vector<std::string>& words) {
  std::vector<const char*> argv{"karncmd"};
  for (const auto& word : words) argv.push_back(word.c_str());
  testing::internal::CaptureStdout();
  int code = karncmd::Main(static_cast<int>(argv.size()), argv.data());
  common::FlushConsole();
  return Result{code, testing::internal::GetCapturedStdout()};
}

// A fresh host tree as drive C: of the in-process DOS layer.
class BagTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KARN_ROOT", dir_.path().c_str(), 1);
    dos::ResetDrives();
    dos::FailOperation(0, 0);
  }
  void TearDown() override { dos::FailOperation(0, 0); }
  std::string Host(const std::string& relative) const { return dir_ / relative; }
  const std::string& Root() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_;
};

// Every file and directory below `root` (relative path to bytes, "<dir>" for
// a directory), for telling what a run changed.  `skip` is left out.
inline std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& skip = "") {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string relative = fs::relative(it->path(), root).string();
    if (relative == skip) {
      it.disable_recursion_pending();
      continue;
    }
    files[relative] = it->is_directory() ? "<dir>" : testsupport::ReadFile(it->path().string());
  }
  return files;
}

// ---- bags laid out by hand (stored members only) ----------------------------------

inline uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

inline void Put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
inline void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
inline uint32_t Get16(const std::string& in, std::size_t at) {
  return static_cast<unsigned char>(in[at]) | static_cast<uint32_t>(static_cast<unsigned char>(in[at + 1])) << 8;
}
inline uint32_t Get32(const std::string& in, std::size_t at) { return Get16(in, at) | Get16(in, at + 2) << 16; }
inline void Set32(std::string& in, std::size_t at, uint32_t value) {
  std::string bytes;
  Put32(bytes, value);
  in.replace(at, 4, bytes);
}

struct Member {
  Member(std::string memberName, std::string memberData, uint8_t madeBy = 0, uint32_t externalAttributes = 0x20,
         std::optional<uint32_t> storedCrc = std::nullopt, uint16_t generalFlags = 0)
      : name(std::move(memberName)),
        data(std::move(memberData)),
        system(madeBy),
        attributes(externalAttributes),
        crc(storedCrc),
        flags(generalFlags) {}
  std::string name;
  std::string data;
  uint8_t system;               // 0 DOS, 3 Unix
  uint32_t attributes;          // external attributes
  std::optional<uint32_t> crc;  // a CRC other than the data's
  uint16_t flags;               // general purpose bits (1: encrypted)
};

constexpr uint16_t kDosTime = (9 << 11) | (5 << 5), kDosDate = (12 << 9) | (3 << 5) | 7;

// The fields that a local header and a central directory entry share, from
// "version needed" to the extra field's length (none).
inline std::string SharedFields(const Member& m) {
  std::string out;
  Put16(out, 10);
  Put16(out, m.flags);
  Put16(out, 0);  // stored
  Put16(out, kDosTime);
  Put16(out, kDosDate);
  Put32(out, m.crc ? *m.crc : Crc32(m.data));
  Put32(out, static_cast<uint32_t>(m.data.size()));
  Put32(out, static_cast<uint32_t>(m.data.size()));
  Put16(out, static_cast<uint32_t>(m.name.size()));
  Put16(out, 0);
  return out;
}

inline std::string LocalHeader(const Member& m) {
  std::string out;
  Put32(out, 0x04034b50);
  return out + SharedFields(m) + m.name;
}

inline std::string CentralHeader(const Member& m, uint32_t offset) {
  std::string out;
  Put32(out, 0x02014b50);
  Put16(out, static_cast<uint32_t>(m.system) << 8 | 20);
  out += SharedFields(m);
  Put16(out, 0);  // comment length, disk, internal attributes
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, m.attributes);
  Put32(out, offset);
  return out + m.name;
}

inline std::string EndRecord(std::size_t count, std::size_t centralSize, std::size_t centralOffset) {
  std::string out;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(count));
  Put16(out, static_cast<uint32_t>(count));
  Put32(out, static_cast<uint32_t>(centralSize));
  Put32(out, static_cast<uint32_t>(centralOffset));
  Put16(out, 0);
  return out;
}

inline std::string StoredZip(const std::vector<Member>& members) {
  std::string local, central;
  for (const auto& m : members) {
    central += CentralHeader(m, static_cast<uint32_t>(local.size()));
    local += LocalHeader(m) + m.data;
  }
  return local + central + EndRecord(members.size(), central.size(), local.size());
}

// ---- reading a bag independently ----------------------------------------------------

// Member names to contents, read with libzip; empty when it cannot be opened.
inline std::map<std::string, std::string> Members(const std::string& hostPath) {
  std::map<std::string, std::string> members;
  int error = 0;
  zip_t* zip = zip_open(hostPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!zip) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string data(static_cast<std::size_t>(stat.size), '\0');
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    zip_int64_t got = file ? zip_fread(file, data.data(), data.size()) : -1;
    if (file) zip_fclose(file);
    members[zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)] =
        got == static_cast<zip_int64_t>(data.size()) ? data : "<unreadable>";
  }
  zip_discard(zip);
  return members;
}

// The fields of a bag's headers that decide whether an archiver of ZIP
// version 2.0 (store and deflate, no ZIP64) can read it.
struct Entry {
  std::string name;
  uint32_t madeBy, needed, flags, method, time, date, centralExtra, localExtra, localFlags;
  uint32_t crc, compressedSize, size;
};

// The central directory of a bag without a comment, and each entry's local header.
inline std::vector<Entry> Entries(const std::string& zip) {
  std::vector<Entry> entries;
  std::size_t end = zip.size() - 22;
  if (zip.size() < 22 || Get32(zip, end) != 0x06054b50) return entries;
  std::size_t at = Get32(zip, end + 16);
  for (uint32_t i = 0; i < Get16(zip, end + 10); ++i) {
    Entry e;
    e.madeBy = Get16(zip, at + 4);
    e.needed = Get16(zip, at + 6);
    e.flags = Get16(zip, at + 8);
    e.method = Get16(zip, at + 10);
    e.time = Get16(zip, at + 12);
    e.date = Get16(zip, at + 14);
    e.crc = Get32(zip, at + 16);
    e.compressedSize = Get32(zip, at + 20);
    e.size = Get32(zip, at + 24);
    uint32_t nameLength = Get16(zip, at + 28);
    e.centralExtra = Get16(zip, at + 30);
    uint32_t local = Get32(zip, at + 42);
    e.localFlags = Get16(zip, local + 6);
    e.localExtra = Get16(zip, local + 28);
    e.name = zip.substr(at + 46, nameLength);
    entries.push_back(e);
    at += 46 + nameLength + e.centralExtra + Get16(zip, at + 32);
  }
  return entries;
}

// ---- other tools ------------------------------------------------------------------

// The full path of a tool on the machine, or empty.
inline std::string FindTool(const std::string& name) {
  for (const char* directory : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(directory) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string();
}

}  // namespace bagtest
