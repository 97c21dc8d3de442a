// msgheader FILE [FIELD]: the fields of the last header of a MESSAGE.CTL, one
// "Name value" line each, or the value of one field alone.  For the demo,
// which shows a message the way a sysop's reader does.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/headercodec.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: msgheader MESSAGE.CTL [FIELD]\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  const std::string bytes = contents.str();
  if (!file || bytes.size() < msgbase::kHeaderSize) {
    std::cerr << "msgheader: " << argv[1] << " holds no whole header\n";
    return 1;
  }
  const testsupport::Header h = testsupport::DecodeHeader(bytes, bytes.size() / msgbase::kHeaderSize - 1);
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"Status", std::to_string(h.status)},
      {"Number", std::to_string(h.number)},
      {"From", h.from},
      {"To", h.to},
      {"Subject", h.subject},
      {"Date", h.date},
      {"Time", h.time},
      {"DayOfWeek", std::to_string(h.dayOfWeek)},
      {"Attribute", std::to_string(h.attribute)},
      {"Flags", std::to_string(h.flags)},
  };
  for (const auto& [name, value] : fields) {
    if (argc == 3 && name == argv[2]) {
      std::cout << value << "\n";
      return 0;
    }
    if (argc == 2) std::cout << name << " " << value << "\n";
  }
  if (argc == 3) {
    std::cerr << "msgheader: no field " << argv[2] << "\n";
    return 2;
  }
  return 0;
}
