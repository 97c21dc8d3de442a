// What the karnmap tests share: a scratch directory, report texts with DOS
// line ends, a run of the command line with its output caught.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "karnmap/draw.h"
#include "karnmap/karnmap.h"
#include "karnmap/merge.h"
#include "karnmap/parse.h"
#include "karnmap/reader.h"
#include "karnmap/text.h"

namespace karnmap_test {

namespace fs = std::filesystem;

// The sample network's Karns and message files as one night of the demo
// leaves them.
inline const std::string kSampleNet = std::string(KARN_SOURCE_DIR) + "/tests/karnmap/sample-net";

// A directory of its own for one test, removed with everything in it.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "karnmap-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Every LF turned into CR LF, as DOS writes its text files.
inline std::string Dos(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

struct RunResult {
  int code;
  std::string out, err;
};

// karnmap's command line run in this process.
inline RunResult RunKarnmap(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "karnmap");
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = karnmap::Main(static_cast<int>(argv.size()), argv.data());
  const std::string out = testing::internal::GetCapturedStdout();
  return RunResult{code, out, testing::internal::GetCapturedStderr()};
}

// The Karns of the sample network: every file of it read.
inline std::vector<karnmap::Karn> SampleKarns() {
  std::vector<std::string> missing;
  std::vector<karnmap::Karn> karns;
  for (const std::string& path : karnmap::InputFiles({kSampleNet}, missing)) karnmap::ReadKarns(path, karns);
  return karns;
}

}  // namespace karnmap_test
