// Small text routines shared by every subsystem.  Bytes only: code page 437
// is never converted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// A copy in which "a" to "z" become capitals; every other byte stays.
std::string UpperCase(std::string_view text);

// Characters from position `from` (1-based) on, at most `count` of them; the
// part that exists, or an empty text, when the range runs past the end.
std::string Columns(std::string_view text, std::size_t from, std::size_t count);

// A decimal number: leading blanks skipped, an optional sign; a text that is
// empty, not wholly a number or outside the 16-bit range gives 0.
int16_t ReadNumber(std::string_view text);

// Decimal text of a number, right-aligned with blanks in a field of `width`
// (never cut); width 0 gives as many digits as it needs.
std::string Decimal(long value, int width = 0);

// Decimal text with "0" put in front until it has at least `width` characters.
std::string ZeroPadded(long value, int width);

// Every `from` byte replaced by `to`.
std::string Replace(std::string_view text, char from, char to);

// The text without its leading blanks.
std::string WithoutLeadingBlanks(std::string_view text);

}  // namespace common
