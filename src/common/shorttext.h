// A text with a maximum length: assigning a longer text keeps its first
// characters, as every field of the host's formats does.  Bytes of code page
// 437; nothing is converted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

template <std::size_t Max>
class ShortText {
 public:
  ShortText() = default;
  ShortText(std::string_view text) : text_(text.substr(0, Max)) {}  // NOLINT: cuts like an assignment
  ShortText(const char* text) : ShortText(std::string_view(text)) {}
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}

  ShortText& operator=(std::string_view text) {
    text_.assign(text.substr(0, Max));
    return *this;
  }
  ShortText& operator=(const std::string& text) { return *this = std::string_view(text); }
  ShortText& operator=(const char* text) { return *this = std::string_view(text); }

  const std::string& str() const { return text_; }
  operator const std::string&() const { return text_; }  // NOLINT
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }
  static constexpr std::size_t max_size() { return Max; }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.text_ == b.text_; }
  friend bool operator==(const ShortText& a, std::string_view b) { return a.text_ == b; }
  friend bool operator==(const ShortText& a, const std::string& b) { return a.text_ == b; }
  friend bool operator==(const ShortText& a, const char* b) { return a.text_ == b; }

 private:
  std::string text_;
};

// The longest text the program keeps anywhere.
using Text255 = ShortText<255>;

}  // namespace common
