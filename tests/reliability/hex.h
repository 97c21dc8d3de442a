// Bytes written out as lower-case hexadecimal, two digits a byte: the form
// of the bytes in a journal line and in the host writer's log.
#pragma once

#include <string>

namespace reliability {

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

}  // namespace reliability
