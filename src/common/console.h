// Every line the program writes goes to standard output, byte for byte.
#pragma once

#include <string_view>

namespace common {

void Write(std::string_view text);
void WriteLine(std::string_view text = {});
void FlushConsole();

constexpr char kBell = '\x07';

}  // namespace common
