// karn-files(5) is the set-up a sysop follows: a host built from nothing but
// the page's examples checks clean and runs the night the page describes,
// writing the Karn and the bag the page shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/hosttree.h"

namespace {

namespace fs = std::filesystem;

const std::string kPage = std::string(KARN_SOURCE_DIR) + "/man/karn-files.5";

// One marked piece of the page: what follows ".\" KIND: ARGUMENT".
struct Piece {
  std::string kind, argument, bytes;
};

// The roff escapes the examples use, as the bytes of code page 437 they
// stand for.  Any other escape fails the test: the page would show
// something this reading does not.
std::string Unescaped(const std::string& line) {
  static const std::map<std::string, std::string> kEscapes = {
      {"\\e", "\\"},         {"\\-", "-"},          {"\\&", ""},           {"\\(aq", "'"},
      {"\\[u2551]", "\xBA"}, {"\\[u255F]", "\xC7"}, {"\\[u2500]", "\xC4"}, {"\\[u2191]", "\x18"},
  };
  std::string text;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] != '\\') {
      text += line[i++];
      continue;
    }
    bool known = false;
    for (const auto& [escape, bytes] : kEscapes) {
      if (line.compare(i, escape.size(), escape) == 0) {
        text += bytes;
        i += escape.size();
        known = true;
        break;
      }
    }
    if (!known) throw std::runtime_error("an escape the test does not know in: " + line);
  }
  return text;
}

// The hexadecimal bytes of a ".\" example bytes:" block.
std::string HexBytes(const std::string& text) {
  std::istringstream in(text);
  std::string bytes, word;
  while (in >> word) bytes += static_cast<char>(std::stoi(word, nullptr, 16));
  return bytes;
}

std::vector<Piece> MarkedPieces() {
  std::ifstream in(kPage);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<Piece> pieces;
  const std::string mark = ".\\\" ";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(mark)) continue;
    const std::string rest = lines[i].substr(mark.size());
    const std::size_t colon = rest.find(": ");
    if (colon == std::string::npos) continue;
    Piece piece{rest.substr(0, colon), rest.substr(colon + 2), ""};
    if (piece.kind != "example" && piece.kind != "example bytes" && piece.kind != "after GEN" &&
        piece.kind != "after BAG" && piece.kind != "night")
      continue;
    // The example is the .EX block right after the mark.
    if (piece.kind != "after BAG" && i + 1 < lines.size() && lines[i + 1] == ".EX") {
      std::string text;
      for (i += 2; i < lines.size() && lines[i] != ".EE"; ++i) text += Unescaped(lines[i]) + "\r\n";
      piece.bytes = piece.kind == "example bytes" ? HexBytes(text) : text;
    }
    pieces.push_back(piece);
  }
  return pieces;
}

TEST(FilesPageTest, AHostBuiltFromThePageRunsItsNight) {
  const std::vector<Piece> pieces = MarkedPieces();
  testsupport::TempDir root;
  std::string karnPath, karnText, bagPath, night;
  int files = 0;
  for (const Piece& piece : pieces) {
    if (piece.kind == "example" || piece.kind == "example bytes") {
      testsupport::WriteFile(root / piece.argument, piece.bytes);
      ++files;
    } else if (piece.kind == "after GEN") {
      karnPath = piece.argument;
      karnText = piece.bytes;
    } else if (piece.kind == "after BAG") {
      bagPath = piece.argument;
    } else {
      night = piece.argument;
    }
  }
  // Every host file the page describes has its example.
  ASSERT_EQ(files, 10);
  ASSERT_FALSE(karnText.empty());
  ASSERT_FALSE(bagPath.empty());
  // "1992-03-01 02:05 GEN BAG"
  std::istringstream words(night);
  std::string day, time, mode;
  words >> day >> time;
  ASSERT_EQ(day + " " + time, "1992-03-01 02:05");
  fs::create_directories(root / "MAILIN");
  const std::string moment = day + " " + time + ":00";

  const testsupport::RunResult check = testsupport::RunKarn(root.path(), {"--check"}, moment);
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(check.output, "Nothing found that would make a night go wrong.\n");

  std::vector<std::string> modes;
  while (words >> mode) modes.push_back(mode);
  ASSERT_EQ(modes, (std::vector<std::string>{"GEN", "BAG"}));
  const testsupport::RunResult gen = testsupport::RunKarn(root.path(), {"GEN"}, moment);
  ASSERT_EQ(gen.exitCode, 0) << gen.output;
  EXPECT_EQ(testsupport::ReadFile(root / karnPath), karnText);
  // Posted as the area's second message, after the page's first.
  EXPECT_EQ(fs::file_size(root / "ECHO/E05012/MESSAGE.CTL"), 256u);
  EXPECT_NE(testsupport::ReadFile(root / "ECHO/E05012/ROZURU/00001.MES").find("\x18SOM1\r\n" + karnText),
            std::string::npos);

  const testsupport::RunResult bag = testsupport::RunKarn(root.path(), {"BAG"}, moment);
  ASSERT_EQ(bag.exitCode, 0) << bag.output;
  EXPECT_FALSE(fs::exists(root / karnPath));
  const std::string member = fs::path(karnPath).filename();
  const testsupport::RunResult unzip =
      testsupport::RunProgram("/usr/bin/unzip", {"-p", root / bagPath, member}, {}, "");
  EXPECT_EQ(unzip.exitCode, 0) << unzip.errors;
  EXPECT_EQ(unzip.output, karnText);
}

// The page renders without a warning, as the other pages do.
TEST(FilesPageTest, ThePageRendersWithoutWarnings) {
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"/usr/bin/mandoc", "-Tlint", kPage}, {"/usr/bin/groff", "-man", "-t", "-ww", "-z", "-Tutf8", kPage}}) {
    if (!testsupport::FileExists(command[0])) GTEST_SKIP() << command[0] << " is not installed";
    const testsupport::RunResult run =
        testsupport::RunProgram(command[0], {command.begin() + 1, command.end()}, {}, "");
    EXPECT_EQ(run.exitCode, 0) << command[0];
    EXPECT_EQ(run.output + run.errors, "") << command[0];
  }
}

}  // namespace
