// The Karn text round trip: the reports karn writes, read back by karnmap,
// with box characters and in their plain form.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "karnmap/parse.h"
#include "karntext/form.h"
#include "support/hosttree.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Takes one CR off the end of each line, so DOS text and plain LF text give the same list. A text
// that ends in a line end yields no extra empty line, and an empty text yields an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Everything karnmap read of a Karn, one field after another.
std::string Fields(const karnmap::Karn& karn) {
  // One string holds all that is compared, in the order it was read, so a swapped sponsor or node
  // shows as well as a lost one.
  std::string out = karn.tag + "|" + karn.title + "\n";
  for (const karnmap::Section& s : karn.sections) {
    out += s.system.address + "|" + s.system.code + "|" + s.system.flag + "|" + s.system.city + "|" +
           std::to_string(s.day) + "|" + s.time + "\n";
    for (const std::string& sponsor : s.sponsors) out += "  ^" + sponsor + "\n";
    for (const karnmap::NodeEntry& n : s.nodes)
      out += "  " + n.address + "|" + n.code + "|" + n.flag + "|" + n.city + "|" + n.note + "|" +
             (n.takesKarns ? "K" : "-") + "\n";
  }
  return out;
}

TEST(KarnTextTest, WhatKarnWritesKarnmapReadsBackInBothForms) {
  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  WriteFile(root / "NETMAIL/MESSAGE.CTL", testsupport::HeaderBytes(1, "KARN GEN", 0));
  // The marker ends in 0 because the request is message 1: a marker carries the last digit of the
  // number less one.
  WriteFile(root / "NETMAIL/ROZURU/00001.MES", testsupport::Crlf({"\x18SOM0", "Karns, please"}));
  const testsupport::RunResult run = testsupport::RunKarn(root.path(), {"GEN"}, "1992-03-07 09:05:00");
  ASSERT_EQ(run.exitCode, 0) << run.output;

  int karns = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root / "KARNOUT")) {
    const std::string name = entry.path().filename().string();
    // Other files in KARNOUT are passed over.
    if (!name.starts_with("K") || name.find(".E") == std::string::npos) continue;
    SCOPED_TRACE(name);
    ++karns;
    std::vector<std::string> lines = Lines(ReadFile(entry.path().string()));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with(karntext::kHeadStart));
    std::string why;
    const std::optional<karnmap::Karn> boxed = karnmap::ParseKarn(lines, name, why);
    ASSERT_TRUE(boxed.has_value()) << why;
    // The Karn's name holds its tag: characters 10-12, "/", characters 6-8.
    EXPECT_EQ(boxed->tag.substr(boxed->tag.size() - 7), name.substr(9, 3) + "/" + name.substr(5, 3));
    ASSERT_EQ(boxed->sections.size(), 1u);
    // The run's date, 7 March 1992, counted with 1 January 1987 as day 0: 1826 days to 1 January
    // 1992 and 66 more.
    EXPECT_EQ(boxed->sections[0].day, 1892);
    EXPECT_EQ(boxed->sections[0].time, "09:05");
    EXPECT_FALSE(boxed->sections[0].nodes.empty());
    // Rewrites the lines in place, so the boxed form must have been parsed by now.
    for (std::string& line : lines) karntext::ToPlain(line);
    const std::optional<karnmap::Karn> plain = karnmap::ParseKarn(lines, name, why);
    ASSERT_TRUE(plain.has_value()) << why;
    EXPECT_EQ(Fields(*plain), Fields(*boxed));
  }
  // Without this the test would pass when no file name matched and the loop checked nothing.
  EXPECT_GT(karns, 0);
}

}  // namespace
