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
// into plain ones and converted to UTF-8.
std::string PlainText(std::string_view bytes);

// A UTF-8 text escaped for XML and HTML, attributes included.
std::string XmlEscape(std::string_view utf8);

// PlainText escaped for XML.
std::string XmlText(std::string_view bytes);

// The width in pixels a UTF-8 text takes at a font size, bold or not: a
// little more than in DejaVu Sans, the face the pictures ask for first; a
// character beyond ASCII is taken as one and a quarter of the size.
double TextWidth(std::string_view utf8, int size, bool bold);

// A UTF-8 text cut to a width, an ellipsis standing for what was cut.
std::string FitText(const std::string& utf8, int size, bool bold, double width);

// "E05-012" for E05/012: a file name of safe characters only.
std::string FileStem(const std::string& tag);

// The date of a day number, as "1 Mar 1992".
std::string DayDate(int day);

}  // namespace karnmap
