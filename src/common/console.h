// Every line the program writes goes to standard output, byte for byte.
#pragma once

#include <string_view>

namespace common {

// Writes text to standard output as it is.
void Write(std::string_view text);
// Writes text and a line end.
void WriteLine(std::string_view text = {});
// Hands what is buffered to the host, before a child program writes.
void FlushConsole();

// The byte that begins every error line the program writes itself.
constexpr char kBell = '\x07';

}  // namespace common
