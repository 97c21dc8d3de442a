// Running the sample network of examples/ with the built programs, and the
// expected state of every system's tree, kept beside it as the steps go.
//
// Each system is a host tree of its own: the root of its drive C:, with the
// configuration in C:\BBS.  Every run gets a frozen clock (the moment of the
// system's mail event), so that its console reads "Elapsed time = 0 seconds".
//
// DOS stamps every file it writes with the system clock; the host directory
// gets real modification times instead.  So that Karn housekeeping sees the
// dates a DOS system would, the fresh network is dated the night before the
// first run, and after each run every file that the run wrote gets the run's
// day.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/hosttree.h"

namespace network {

namespace fs = std::filesystem;

// ---- the clock of a run -----------------------------------------------------

struct Day {
  int year, month, day;
  int echoDay;          // days since 1 January 1987
  int dayOfWeek;        // of a message header: 1 = Sunday
  std::string console;  // the "   Date = " line's value
  std::string header;   // a message header's date field
};

struct Event {
  std::string clock;    // HH:MM:SS of the fake clock
  std::string console;  // the "   Time = " line's value
  std::string header;   // a message header's time field
};

inline std::string FakeTime(const Day& day, const Event& event) {
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", day.year, day.month, day.day);
  return std::string(date) + " " + event.clock;
}

// ---- reading a tree -----------------------------------------------------------

// The members of a bag, read back with unzip.
using Members = std::map<std::string, std::string>;

struct Tree {
  std::map<std::string, std::string> files;  // path below the root -> bytes
  std::map<std::string, Members> bags;       // outbound and inbound bags
  std::set<std::string> directories;
};

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline testsupport::RunResult Tool(const std::vector<std::string>& args) {
  return testsupport::RunProgram("/usr/bin/env", args, {}, "");
}

inline Members ReadBag(const std::string& path) {
  Members members;
  testsupport::RunResult listing = Tool({"unzip", "-Z1", path});
  if (listing.exitCode != 0) return {{"(not a zip archive)", listing.output}};
  for (const std::string& name : SplitLines(listing.output)) {
    testsupport::RunResult member = Tool({"unzip", "-p", path, name});
    members[name] = member.exitCode == 0 ? member.output : "(unreadable) " + member.output;
  }
  return members;
}

inline bool IsBag(const fs::path& relative) {
  const std::string directory = relative.parent_path().string();
  return (directory == "MAILIN" || directory == "MAILOUT") && relative.filename().string().rfind("G0", 0) == 0;
}

inline Tree ReadTree(const std::string& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path relative = fs::relative(entry.path(), root);
    // The drive's lock belongs to the runs, not to the mail: the first run
    // makes it and none removes it.
    if (relative == ".karn.lock") continue;
    if (entry.is_directory())
      tree.directories.insert(relative.string());
    else if (IsBag(relative))
      tree.bags[relative.string()] = ReadBag(entry.path().string());
    else
      tree.files[relative.string()] = testsupport::ReadFile(entry.path().string());
  }
  return tree;
}

template <typename Map>
std::vector<std::string> Keys(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Whole files, byte for byte; a bag member by member.
inline void ExpectTree(const std::string& system, const Tree& actual, const Tree& expected) {
  SCOPED_TRACE("system " + system);
  EXPECT_EQ(actual.directories, expected.directories);
  EXPECT_EQ(Keys(actual.files), Keys(expected.files));
  for (const auto& [path, bytes] : expected.files) {
    auto found = actual.files.find(path);
    if (found != actual.files.end()) {
      EXPECT_EQ(found->second, bytes) << system << "/" << path;
    }
  }
  EXPECT_EQ(Keys(actual.bags), Keys(expected.bags));
  for (const auto& [path, members] : expected.bags) {
    auto found = actual.bags.find(path);
    if (found == actual.bags.end()) continue;
    EXPECT_EQ(Keys(found->second), Keys(members)) << system << "/" << path;
    for (const auto& [name, bytes] : members) {
      auto member = found->second.find(name);
      if (member != found->second.end()) {
        EXPECT_EQ(member->second, bytes) << system << "/" << path << ": " << name;
      }
    }
  }
}

// ---- message areas ----------------------------------------------------------

// A 128-byte message header; the text fields filled with NULs.
struct Header {
  uint8_t status;
  int16_t number;
  std::string from, to, subject, date, time;
  uint8_t dayOfWeek, attribute, flags;
};

inline std::string HeaderBytes(const Header& h) {
  std::string bytes(128, '\0');
  auto put = [&bytes](std::size_t offset, const std::string& text) { bytes.replace(offset, text.size(), text); };
  bytes[0] = static_cast<char>(h.status);
  bytes[1] = static_cast<char>(h.number & 0xFF);
  bytes[2] = static_cast<char>((static_cast<uint16_t>(h.number) >> 8) & 0xFF);
  put(3, h.from);
  put(34, h.to);
  put(65, h.subject);
  put(96, h.date);
  put(107, h.time);
  bytes[113] = static_cast<char>(h.dayOfWeek);
  bytes[118] = static_cast<char>(h.attribute);
  bytes[119] = static_cast<char>(h.flags);
  return bytes;
}

// ---- consoles -----------------------------------------------------------------

// Stands in an expected console for whatever the archiver prints (nothing or
// any number of lines): what pkzip and pkunzip say is their own business.
inline const std::string kArchiver = "\x01(the archiver's lines)";

inline bool LinesMatch(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  // matches[i][j]: actual lines from i on match expected lines from j on.
  std::vector<std::vector<char>> matches(actual.size() + 1, std::vector<char>(expected.size() + 1, 0));
  matches[actual.size()][expected.size()] = 1;
  for (std::size_t i = actual.size() + 1; i-- > 0;)
    for (std::size_t j = expected.size(); j-- > 0;) {
      if (expected[j] == kArchiver)
        matches[i][j] = matches[i][j + 1] || (i < actual.size() && matches[i + 1][j]);
      else
        matches[i][j] = i < actual.size() && actual[i] == expected[j] && matches[i + 1][j + 1];
    }
  return matches[0][0];
}

inline std::string Show(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "|" + line + "|\n";
  return text;
}

// Every line of a console ends with "\n".
inline void ExpectConsole(const std::string& console, const std::vector<std::string>& expected) {
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.back(), '\n');
  const std::vector<std::string> actual = SplitLines(console);
  EXPECT_TRUE(LinesMatch(actual, expected)) << "expected:\n" << Show(expected) << "actual:\n" << Show(actual);
}

// ---- archiver runs ------------------------------------------------------------

// "COMMAND|CODE" lines; an expected CODE of "*" takes any exit code below
// 128, which an archiver that was not killed by a signal ends with.
inline bool CommandsMatch(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  if (actual.size() != expected.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const auto a = actual[i].rfind('|'), e = expected[i].rfind('|');
    if (a == std::string::npos || e == std::string::npos || actual[i].substr(0, a) != expected[i].substr(0, e))
      return false;
    const std::string code = actual[i].substr(a + 1), wanted = expected[i].substr(e + 1);
    if (wanted == "*" ? code.empty() || std::stoi(code) >= 128 : code != wanted) return false;
  }
  return true;
}

// ---- the network ------------------------------------------------------------

inline const std::string kExamples = std::string(KARN_SOURCE_DIR) + "/examples";
inline const std::string kExamplesTests = std::string(KARN_SOURCE_DIR) + "/tests/examples";

class Network {
 public:
  // A fresh copy of the sample network, dated the day before `firstDay`
  // (day 0 of a month is the last day of the month before).
  Network(const std::vector<std::string>& systems, const Day& firstDay) : systems_(systems) {
    testsupport::RunResult made = Tool({"bash", kExamples + "/network.sh", root_});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    for (const std::string& system : systems_) {
      Date(Root(system), firstDay.year, firstDay.month, firstDay.day - 1, [](const fs::path&) { return true; });
      expected_[system] = ReadTree(Root(system));
    }
  }

  std::string Root(const std::string& system) const { return root_ + "/" + system; }
  Tree& Expected(const std::string& system) { return expected_[system]; }

  struct KarnRun {
    testsupport::RunResult result;
    // The archiver runs: each command tail (without its leading blank) and
    // the exit code it ended with, "/c pkzip -m ...|0".
    std::vector<std::string> commands;
  };

  KarnRun Karn(const std::string& system, const Day& day, const Event& event, const std::vector<std::string>& words) {
    const std::string clock = FakeTime(day, event);
    fs::remove(commands_);
    // A FAKETIME without "@" stops the clock at that moment.
    KarnRun run{testsupport::RunKarn(Root(system), words, clock,
                                     {{"FAKETIME", clock},
                                      {"COMSPEC", kExamplesTests + "/recording_interpreter.sh"},
                                      {"KARN_TEST_KARNCMD", testsupport::KarncmdBinary()},
                                      {"KARN_TEST_COMMANDS", commands_}}),
                {}};
    if (fs::exists(commands_)) run.commands = SplitLines(testsupport::ReadFile(commands_));
    Date(Root(system), day.year, day.month, day.day, WrittenNow);
    return run;
  }

  // The mail session of `system`: its outbound bags go to their systems.
  testsupport::RunResult Mailer(const std::string& system) {
    return Tool({"bash", kExamples + "/mailer.sh", root_, system});
  }

  void ExpectEverySystem() {
    for (const std::string& system : systems_) ExpectTree(system, ReadTree(Root(system)), expected_[system]);
  }

 private:
  // A file that a run (or the test) has just written still has a real
  // modification time, decades after any day of the network.
  static bool WrittenNow(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_mtime > 946684800;  // 1 January 2000
  }

  template <typename Which>
  static void Date(const std::string& root, int year, int month, int day, Which which) {
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file() && which(entry.path()))
        testsupport::SetFileDate(entry.path().string(), year, month, day);
  }

  testsupport::TempDir temp_;
  std::string root_ = temp_.path() + "/network";
  std::string commands_ = temp_.path() + "/commands";
  std::vector<std::string> systems_;
  std::map<std::string, Tree> expected_;
};

}  // namespace network
