// The 128-byte message header as the tests and the demo's header tool see
// it: every field of msgbase/header.h's layout, encoded and decoded in this
// one place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "msgbase/header.h"

namespace testsupport {

// The fields of one header; texts without their NUL filling.
struct Header {
  uint8_t status = 0;
  int16_t number = 0;
  std::string from, to, subject, date, time;
  uint8_t dayOfWeek = 0, attribute = 0, flags = 0;
};

// The 128 bytes of `h`: numbers little-endian, each text at the start of its
// field (cut so that the field's last byte stays NUL), NUL bytes after it.
inline std::string HeaderBytes(const Header& h) {
  namespace field = msgbase::field;
  std::string bytes(msgbase::kHeaderSize, '\0');
  const auto put = [&bytes](std::size_t offset, std::size_t width, const std::string& text) {
    bytes.replace(offset, std::min(text.size(), width - 1), text.substr(0, width - 1));
  };
  bytes[field::kStatus] = static_cast<char>(h.status);
  bytes[field::kNumber] = static_cast<char>(static_cast<uint16_t>(h.number) & 0xFF);
  bytes[field::kNumber + 1] = static_cast<char>(static_cast<uint16_t>(h.number) >> 8);
  put(field::kFrom, field::kNameWidth, h.from);
  put(field::kTo, field::kNameWidth, h.to);
  put(field::kSubject, field::kNameWidth, h.subject);
  put(field::kDate, field::kDateWidth, h.date);
  put(field::kTime, field::kTimeWidth, h.time);
  bytes[field::kDayOfWeek] = static_cast<char>(h.dayOfWeek);
  bytes[field::kAttribute] = static_cast<char>(h.attribute);
  bytes[field::kFlags] = static_cast<char>(h.flags);
  return bytes;
}

// The fields of the 128 bytes at `record` (0-based) of `bytes`; each text up
// to its first NUL.
inline Header DecodeHeader(const std::string& bytes, std::size_t record = 0) {
  namespace field = msgbase::field;
  const std::string h = bytes.substr(record * msgbase::kHeaderSize, msgbase::kHeaderSize);
  const auto text = [&h](std::size_t offset, std::size_t width) {
    const std::string raw = h.substr(offset, width);
    return raw.substr(0, raw.find('\0'));
  };
  const auto byte = [&h](std::size_t offset) { return static_cast<uint8_t>(h[offset]); };
  Header decoded;
  decoded.status = byte(field::kStatus);
  decoded.number = static_cast<int16_t>(byte(field::kNumber) | byte(field::kNumber + 1) << 8);
  decoded.from = text(field::kFrom, field::kNameWidth);
  decoded.to = text(field::kTo, field::kNameWidth);
  decoded.subject = text(field::kSubject, field::kNameWidth);
  decoded.date = text(field::kDate, field::kDateWidth);
  decoded.time = text(field::kTime, field::kTimeWidth);
  decoded.dayOfWeek = byte(field::kDayOfWeek);
  decoded.attribute = byte(field::kAttribute);
  decoded.flags = byte(field::kFlags);
  return decoded;
}

}  // namespace testsupport
