// Where the members of a bag lie.  The overlapping zip bomb lets many entries
// of the central directory share one run of compressed data, so a small bag
// unpacks to a vast amount; libzip reads each entry by itself and does not
// notice.  Here the central directory is read again, byte by byte, to the
// same entries that libzip sees, and every member's local header and data
// must lie apart from every other's and before the central directory.
#include "karncmd/layout.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace karncmd {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint64_t kLocalSize = 30, kCentralSize = 46, kEndSize = 22;
constexpr std::uint64_t kMaxComment = 65535;
constexpr std::uint16_t kDataDescriptorFlag = 8;

// The bytes of the bag, read little-endian; reads past the end are refused
// by the callers' bounds checks before they happen.
struct Bytes {
  const std::string& data;
  std::uint16_t Get16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1])
                                                                                 << 8);
  }
  std::uint32_t Get32(std::uint64_t at) const {
    return static_cast<std::uint32_t>(Get16(at)) | static_cast<std::uint32_t>(Get16(at + 2)) << 16;
  }
};

struct Span {
  std::string name;
  std::uint64_t start, end;  // local header to the end of the data (and descriptor)
};

// Reads the central directory whose end record is at `end` into `spans`;
// why it cannot be read when it fails.
Refusal ReadSpans(const Bytes& bag, std::uint64_t end, std::vector<Span>& spans) {
  spans.clear();
  if (bag.Get16(end + 4) != 0 || bag.Get16(end + 6) != 0 || bag.Get16(end + 8) != bag.Get16(end + 10))
    return "spans several disks";
  std::uint64_t count = bag.Get16(end + 10);
  std::uint64_t size = bag.Get32(end + 12), offset = bag.Get32(end + 16);
  if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) return "needs ZIP64";
  if (offset + size > end) return "has a damaged central directory";
  std::uint64_t at = offset;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + kCentralSize > offset + size || bag.Get32(at) != kCentralSignature)
      return "has a damaged central directory";
    std::uint16_t flags = bag.Get16(at + 8);
    std::uint64_t compressed = bag.Get32(at + 20), uncompressed = bag.Get32(at + 24);
    std::uint64_t nameLength = bag.Get16(at + 28), extraLength = bag.Get16(at + 30), commentLength = bag.Get16(at + 32);
    std::uint64_t local = bag.Get32(at + 42);
    if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || local == 0xFFFFFFFF) return "needs ZIP64";
    std::uint64_t next = at + kCentralSize + nameLength + extraLength + commentLength;
    if (next > offset + size) return "has a damaged central directory";

    if (local + kLocalSize > offset || bag.Get32(local) != kLocalSignature) return "has a damaged local header";
    std::uint64_t dataEnd = local + kLocalSize + bag.Get16(local + 26) + bag.Get16(local + 28) + compressed;
    if ((flags & kDataDescriptorFlag) != 0 && dataEnd + 16 <= offset)
      dataEnd += bag.Get32(dataEnd) == kDescriptorSignature ? 16u : 12u;
    if (dataEnd > offset) return "has a member that runs into its central directory";
    spans.push_back(Span{bag.data.substr(at + kCentralSize, nameLength), local, dataEnd});
    at = next;
  }
  return std::nullopt;
}

bool SameEntries(const std::vector<Span>& spans, zip_t* archive) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) != spans.size()) return false;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    if (!name || spans[i].name != name) return false;
  }
  return true;
}

bool Overlap(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::uint64_t reached = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0 && spans[i].start < reached) return true;
    reached = std::max(reached, spans[i].end);
  }
  return false;
}

}  // namespace

Refusal LayoutRefusal(const std::string& bytes, zip_t* archive) {
  Bytes bag{bytes};
  if (bytes.size() < kEndSize) return "has no central directory";
  // An end record may stand in the comment of another; the one that reads to
  // libzip's entries is the one libzip took.  The last is tried first, and
  // the first reason found is the one given.
  Refusal reason;
  std::uint64_t last = bytes.size() - kEndSize;
  std::uint64_t first = last > kMaxComment ? last - kMaxComment : 0;
  // Records that count other entries are passed over before their
  // directory is read, so a comment full of them costs little.
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  const std::string mismatch = "has a central directory that does not match its entries";
  for (std::uint64_t end = last + 1; end-- > first;) {
    if (bag.Get32(end) != kEndSignature) continue;
    std::uint16_t count = bag.Get16(end + 10);
    if (count != entries && count != 0xFFFF) {
      if (!reason) reason = mismatch;
      continue;
    }
    std::vector<Span> spans;
    Refusal why = ReadSpans(bag, end, spans);
    if (!why && SameEntries(spans, archive)) {
      if (Overlap(spans)) return "has members that overlap each other (a zip bomb)";
      return std::nullopt;
    }
    if (!reason) reason = why ? why : mismatch;
  }
  if (!reason) reason = "has no central directory";
  return reason;
}

}  // namespace karncmd
