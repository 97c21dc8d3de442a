// Where a message's text lives in ROZURU: its .MES file, the marker line that
// opens it there, and the plain-ASCII form of report lines.
#pragma once

#include <cstdint>
#include <string>

#include "karntext/form.h"

namespace msgbase {

// The start of every marker line: character 24 (an up arrow) and "SOM".  A
// line that begins so opens a message's text.
inline constexpr std::string_view kMarkerStart = karntext::kMarkerStart;

// The .MES file of message `number`: "00001.MES" for 1 to 10, "00002.MES"
// for 11 to 20, and so on.
std::string MessageFileName(int16_t number);
// The marker line of message `number`: kMarkerStart and the last digit of
// number - 1, its place in its file.
std::string MessageMarker(int16_t number);
// The box characters of a report line turned into plain ASCII, in place.
void ConvertBoxChars(std::string& line);

}  // namespace msgbase
