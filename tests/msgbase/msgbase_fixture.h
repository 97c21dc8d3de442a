// What the message base tests share: headers and message areas laid out on
// a host tree.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.h"
#include "support/hosttree.h"

namespace msgtest {

using testsupport::Capture;
using testsupport::Outcome;

// A header with every byte that the program must leave alone set to
// something other than 0, so that a rewrite that loses one shows.
inline std::string BusyHeader(int16_t number, const std::string& to, uint8_t flags = 0, uint8_t status = 0) {
  std::string header = testsupport::HeaderBytes(number, to, flags, status, /*attribute=*/0x41);
  for (std::size_t offset : {105, 106, 114, 115, 116, 117, 120, 121, 122, 123, 124, 125, 126, 127})
    header[offset] = static_cast<char>(0xA0 + offset % 16);
  header[34 + 30] = '\x7F';  // the last byte of To, beyond what a request compares
  return header;
}

inline std::string Records(const std::vector<std::string>& headers) {
  std::string bytes;
  for (const auto& header : headers) bytes += header;
  return bytes;
}

// A message area at host directory `dir` (relative to the root).
struct Area {
  const testsupport::TempDir& root;
  std::string dir;

  std::string ControlPath() const { return root / (dir + "/MESSAGE.CTL"); }
  std::string TextPath(const std::string& name) const { return root / (dir + "/ROZURU/" + name); }
  void WriteControl(const std::string& bytes) const { testsupport::WriteFile(ControlPath(), bytes); }
  void WriteText(const std::string& name, const std::string& bytes) const {
    testsupport::WriteFile(TextPath(name), bytes);
  }
  std::string Control() const { return testsupport::ReadFile(ControlPath()); }
  std::string Text(const std::string& name) const { return testsupport::ReadFile(TextPath(name)); }
};

}  // namespace msgtest
