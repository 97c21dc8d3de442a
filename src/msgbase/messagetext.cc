// Where a message's text lives: its .MES file and the marker line that opens
// it there, and the plain-ASCII form of the report lines.
#include "msgbase/messagetext.h"

#include "common/text.h"

namespace msgbase {

// Ten messages to a file: 1 to 10 in 00001.MES, 11 to 20 in 00002.MES.
std::string MessageFileName(int16_t number) {
  int file = (number - 1) / 10 + 1;  // C++ division truncates toward zero, as the host's does
  return common::ZeroPadded(file, 5) + ".MES";
}

// The message's place in its file is the last digit of number - 1.
std::string MessageMarker(int16_t number) {
  std::string previous = common::Decimal(number - 1);
  return std::string(kMarkerStart) + previous.back();
}

void ConvertBoxChars(std::string& line) { karntext::ToPlain(line); }

}  // namespace msgbase
