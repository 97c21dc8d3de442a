// Small byte-text routines.
#include "common/text.h"

#include <charconv>

namespace common {

// Each routine here returns a new value and keeps no state, and input out of range gives an empty
// text or 0 instead of a failure. Letters and digits are tested by byte range, not by locale, so
// UpperCase leaves bytes above 127 alone.
std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

std::string Columns(std::string_view text, std::size_t from, std::size_t count) {
  // Position 0 would wrap round in from - 1, and one too far past the end would make substr throw.
  // Columns("ABC", 2, 5) gives "BC".
  if (from < 1 || from > text.size()) return std::string();
  return std::string(text.substr(from - 1, count));
}

int16_t ReadNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Reached with nothing left by an empty text, blanks only or a lone sign.
  if (i == text.size()) return 0;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Stopping at each digit keeps a long row of digits from overflowing. 32768 itself must pass,
    // because "-32768" is valid; without the minus the range test below turns it into 0.
    if (value > 32768) return 0;
  }
  if (negative) value = -value;
  if (value > 32767 || value < -32768) return 0;
  return static_cast<int16_t>(value);
}

std::string Decimal(long value, int width) {
  char digits[24];
  // to_chars writes no terminating zero, so the length comes from the returned end pointer.
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  const std::size_t padding =
      width > 0 && static_cast<std::size_t>(width) > length ? static_cast<std::size_t>(width) - length : 0;
  std::string text(padding, ' ');
  text.append(digits, length);
  return text;
}

std::string ZeroPadded(long value, int width) {
  std::string digits = Decimal(value);
  // The signed comparison makes a negative width add nothing; 7 at width 3 becomes "007".
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

std::string Replace(std::string_view text, char from, char to) {
  std::string result(text);
  for (char& c : result)
    if (c == from) c = to;
  return result;
}

std::string WithoutLeadingBlanks(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  // With blanks only there is no first character, and substr(npos) would throw.
  return i == std::string_view::npos ? std::string() : std::string(text.substr(i));
}

}  // namespace common
