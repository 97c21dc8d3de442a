// The inputs: host files and directories named on the command line, message
// files split at their markers, every text passed over named on standard
// error.
#include "karnmap/reader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "karnmap/parse.h"
#include "karntext/form.h"

namespace karnmap {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char matters: toupper is undefined for negative values, and a byte above
// 127 is negative where char is signed.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsMarker(std::string_view line) { return line.starts_with(karntext::kMarkerStart); }

void PassOver(const std::string& source, const std::string& why) {
  std::cerr << "karnmap: " << source << ": passed over: " << why << "\n";
}

// Reads in binary so that carriage returns and Ctrl-Z reach SplitLines untouched. An empty file
// counts as read and yields an empty string; on failure `bytes` keeps its old value.
bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return false;
  bytes = content.str();
  return true;
}

// Ten messages to a file: the marker digit of 00002.MES's third message makes
// it message 13.  A file named otherwise counts its messages from 1.
std::string MessageName(const std::string& path, const std::string& marker, int ordinal) {
  const std::string stem = fs::path(path).stem().string();
  // At most five digits, so std::stoi below can neither throw nor overflow.
  const bool numbered = !stem.empty() && stem.size() <= 5 &&
                        std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
  // The marker's fifth character counts from 0 within the file, hence the final + 1: digit 0 in
  // 00001.MES is message 1, digit 9 is message 10.
  if (numbered && marker.size() >= 5 && marker[4] >= '0' && marker[4] <= '9')
    return path + " message " + std::to_string((std::stoi(stem) - 1) * 10 + (marker[4] - '0') + 1);
  return path + " message " + std::to_string(ordinal) + " of the file";
}

// A damaged report costs only itself: its reason is printed and the caller goes on with the next
// text.
void TakeKarn(const std::vector<std::string>& lines, const std::string& source, std::vector<Karn>& karns) {
  std::string why;
  if (std::optional<Karn> karn = ParseKarn(lines, source, why))
    karns.push_back(std::move(*karn));
  else
    PassOver(source, why);
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view bytes) {
  const std::size_t eof = bytes.find('\x1A');
  if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final LF adds no empty line at the end, while blank lines inside the text are kept, because
  // ParseKarn goes by line positions: "a\r\n\r\nb\n" gives "a", "" and "b".
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    // Without `end > start`, an empty line would look at the byte before its own start, which for
    // the first line lies outside the text.
    if (end > start && bytes[end - 1] == '\r') --end;
    lines.emplace_back(bytes.substr(start, end - start));
    start = next;
  }
  return lines;
}

bool IsInputName(const std::string& name) {
  const std::string upper = Upper(name);
  if (upper.size() > 4 && upper.ends_with(".MES")) return true;
  const std::size_t dot = upper.rfind('.');
  // Only the last dot counts: "k12.e05" passes, "K12.E05.TXT" does not.
  return upper.starts_with("K") && dot != std::string::npos && dot + 1 < upper.size() && upper[dot + 1] == 'E';
}

std::vector<std::string> InputFiles(const std::vector<std::string>& arguments, std::vector<std::string>& missing) {
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    std::error_code error;
    const fs::file_status status = fs::status(argument, error);
    if (fs::is_directory(status)) {
      // Links to directories are not followed: a link back up the tree would
      // never end.
      fs::recursive_directory_iterator it(argument, fs::directory_options::skip_permission_denied, error), end;
      // An error ends the walk of this directory. Files found until then stay in the list, and the
      // argument is put into `missing` as well.
      for (; !error && it != end; it.increment(error)) {
        // Kept apart from `error` so that one entry whose type cannot be read is skipped without
        // ending the walk.
        std::error_code fileError;
        if (it->is_regular_file(fileError) && IsInputName(it->path().filename().string()))
          files.push_back(it->path().string());
      }
      if (error) missing.push_back(argument);
    } else if (fs::exists(status)) {
      // A file named outright is taken whatever its name; IsInputName filters only what a
      // directory holds.
      files.push_back(argument);
    } else {
      missing.push_back(argument);
    }
  }
  std::sort(files.begin(), files.end());
  // std::unique drops only neighbours, so the sort must come first. Paths are compared as spelled.
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

void ReadKarns(const std::string& path, std::vector<Karn>& karns) {
  std::string bytes;
  if (!ReadWhole(path, bytes)) {
    PassOver(path, "cannot be read");
    return;
  }
  const std::vector<std::string> lines = SplitLines(bytes);
  if (lines.empty() || !IsMarker(lines[0])) {
    if (IsKarnText(lines))
      TakeKarn(lines, path, karns);
    else
      PassOver(path, "neither a routing report nor a message file");
    return;
  }
  // A message's text runs from the line after its marker to the next marker.
  int ordinal = 0;
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = start + 1;
    while (end < lines.size() && !IsMarker(lines[end])) ++end;
    // Counted before the text is looked at, so messages that are no Karns still take a number.
    ++ordinal;
    const std::vector<std::string> text(lines.begin() + static_cast<std::ptrdiff_t>(start) + 1,
                                        lines.begin() + static_cast<std::ptrdiff_t>(end));
    // Two markers in a row give an empty text, which IsKarnText refuses. Other mail is skipped
    // silently; only a text with the report header can reach PassOver, through TakeKarn.
    if (IsKarnText(text)) TakeKarn(text, MessageName(path, lines[start], ordinal), karns);
    start = end;
  }
}

}  // namespace karnmap
