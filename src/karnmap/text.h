// Texts for the pictures: code page 437 to UTF-8, XML escapes, file names
// and dates.
#pragma once

#include <string>
#include <string_view>

namespace karnmap {

// UTF-8 of code page 437 bytes, by the full 256-entry table (control
// characters as the screen shows them).
std::string Utf8FromCp437(std::string_view bytes);

// A code page 437 text made fit for a picture: box-drawing characters turned
// into plain ones, converted to UTF-8 and escaped for XML.
std::string XmlText(std::string_view bytes);

// "E05-012" for E05/012: a file name of safe characters only.
std::string FileStem(const std::string& tag);

// The date of a day number, as "1 Mar 1992".
std::string DayDate(int day);

}  // namespace karnmap
