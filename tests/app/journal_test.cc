// KARN_CONSOLE=journal: the same nights as the DOS console, each line as
// UTF-8 text without the bell and with its syslog priority; and, where a
// journald can be run, the lines arrive in the journal as text with those
// priorities.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "support/hosttree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunKarn;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

// A character of code page 437 in UTF-8, by the C library's own table;
// character 24, the up arrow of the reports, the library takes for a
// control character.
std::string Utf8Of(unsigned char c) {
  if (c == 24) return "\u2191";
  if (c < 128) return std::string(1, static_cast<char>(c));
  iconv_t convert = ::iconv_open("UTF-8", "CP437");
  if (convert == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open CP437");
  char in[1] = {static_cast<char>(c)};
  char out[8];
  char* from = in;
  char* to = out;
  std::size_t left = 1, room = sizeof out;
  ::iconv(convert, &from, &left, &to, &room);
  ::iconv_close(convert);
  return std::string(out, sizeof out - room);
}

// The DOS console as the journal form should write it: `failures` are the
// lines that report a failure.
std::string AsJournal(const std::string& console, const std::set<std::string>& failures) {
  std::string journal;
  std::size_t start = 0;
  while (start < console.size()) {
    std::size_t end = console.find('\n', start);
    if (end == std::string::npos) end = console.size();
    const std::string line = console.substr(start, end - start);
    std::string text;
    bool bell = false;
    for (char c : line) {
      if (c == '\a')
        bell = true;
      else
        text += Utf8Of(static_cast<unsigned char>(c));
    }
    journal += (failures.count(line) ? "<3>" : bell ? "<4>" : "<6>") + text + "\n";
    start = end + 1;
  }
  return journal;
}

struct Night {
  const char* name;
  std::vector<std::string> words;
  std::string moment;
  std::function<void(const std::string& root)> setUp;
  std::set<std::string> failures;
  std::map<std::string, std::string> environment = {};
};

TEST(JournalTest, TheSameNightBothWays) {
  const std::vector<Night> nights = {
      {"GEN on the 16th with a node list in code page 437",
       {"GEN"},
       "1992-03-16 02:05:00",
       [](const std::string& root) {
         WriteFile(root + "/KARNOUT/KARN.CTL", testsupport::Crlf({"012/003 Lakeside \xC7\xC4 H\x81"
                                                                  "b \xBA"}));
       },
       {}},
      {"BAG echoing KARN.CTL's line",
       {"BAG"},
       "1992-03-16 02:05:00",
       [](const std::string& root) {
         WriteFile(root + "/KARNOUT/KARN.CTL", testsupport::Crlf({"012/003 Lakeside \xC7\xC4 H\x81"
                                                                  "b \xBA"}));
         WriteFile(root + "/KARNOUT/K1901012.E05", testsupport::Crlf({"a Karn \x18"}));
       },
       {}},
      {"BAG without KARN.CTL: a warning",
       {"BAG"},
       "1992-03-16 02:05:00",
       [](const std::string& root) {
         fs::remove(root + "/KARNOUT/KARN.CTL");
         WriteFile(root + "/KARNOUT/K1901012.E05", "a Karn");
       },
       {}},
      {"GEN failing at a missing MESSAGE.CTL",
       {"GEN"},
       "1992-03-16 02:05:00",
       [](const std::string& root) { fs::remove(root + "/ECHO/E05012/MESSAGE.CTL"); },
       {"Runtime error 002 at open C:\\ECHO\\E05012\\MESSAGE.CTL."}},
      {"a start-up failure",
       {"GEN"},
       "1992-03-16 02:05:00",
       [](const std::string&) {},
       {"\aUnable to find ZIRARU"},
       {{"ZIRARU", ""}}},
      {"no mode word",
       {},
       "1992-03-16 02:05:00",
       [](const std::string&) {},
       {"\aNeed GEN, BAG or DIST as the first parameter."}},
  };
  for (const Night& night : nights) {
    SCOPED_TRACE(night.name);
    TempDir dos, journal;
    for (const TempDir* root : {&dos, &journal}) {
      testsupport::BuildSponsorTree(root->path());
      night.setUp(root->path());
    }
    auto journalEnvironment = night.environment;
    journalEnvironment["KARN_CONSOLE"] = "journal";

    const RunResult plain = RunKarn(dos.path(), night.words, night.moment, night.environment);
    const RunResult converted = RunKarn(journal.path(), night.words, night.moment, journalEnvironment);

    EXPECT_EQ(converted.exitCode, plain.exitCode);
    EXPECT_EQ(converted.output, AsJournal(plain.output, night.failures)) << plain.output;
    // The stderr explanation carries its priority too.
    if (!plain.errors.empty()) {
      std::string errors = converted.errors;
      const std::size_t at = errors.find(journal.path());
      if (at != std::string::npos) errors.replace(at, journal.path().size(), dos.path());
      EXPECT_EQ(errors, "<3>" + plain.errors);
    }
    // Only the console differs: the drive is left alike.
    EXPECT_EQ(testsupport::ListDirectory(journal.path() + "/KARNOUT"),
              testsupport::ListDirectory(dos.path() + "/KARNOUT"));
  }
}

// ---- a real journald ---------------------------------------------------------------

// A journald of its own namespace, started for the test and ended by it.
class Journald {
 public:
  explicit Journald(const std::string& ns) : ns_(ns) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl("/lib/systemd/systemd-journald", "systemd-journald", ns_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Journald() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all("/run/systemd/journal." + ns_, ignored);
    for (const char* store : {"/run/log/journal", "/var/log/journal"})
      for (const auto& entry : fs::directory_iterator(store, ignored))
        if (entry.path().extension() == "." + ns_) fs::remove_all(entry.path(), ignored);
  }
  Journald(const Journald&) = delete;
  Journald& operator=(const Journald&) = delete;

  std::string StdoutSocket() const { return "/run/systemd/journal." + ns_ + "/stdout"; }
  // A stream into the journal whose lines carry their priority prefix, or -1.
  int Connect(const std::string& identifier) const {
    for (int attempt = 0; attempt < 50; ++attempt) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", StdoutSocket().c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // identifier, unit, priority, level prefix, syslog, kmsg, console
        const std::string header = identifier + "\n\n6\n1\n0\n0\n0\n";
        if (::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size())) return fd;
      }
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
  const std::string& ns() const { return ns_; }

 private:
  std::string ns_;
  pid_t pid_ = -1;
};

// Runs karn with its standard output on `fd`; returns the exit code.
int RunInto(int fd, const std::string& root, const std::vector<std::string>& words,
            const std::map<std::string, std::string>& environment) {
  testsupport::ExecLine line;
  testsupport::MakeExecLine(testsupport::KarnBinary(), words, environment, line);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, 1);
    if (::chdir(root.c_str()) != 0) _exit(127);
    ::execve(line.argv[0], line.argv.data(), line.envp.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(JournalTest, LinesArriveInJournaldAsTextWithTheirPriorities) {
  if (::geteuid() != 0) GTEST_SKIP() << "journald can be run for the test only as root";
  if (!testsupport::FileExists("/lib/systemd/systemd-journald") || !testsupport::FileExists("/usr/bin/journalctl"))
    GTEST_SKIP() << "systemd-journald or journalctl is not installed";
  const std::string ns = "karntest" + std::to_string(::getpid());
  Journald journald(ns);
  const int probe = journald.Connect("probe");
  if (probe < 0) GTEST_SKIP() << "journald could not be started here (no socket at " << journald.StdoutSocket() << ")";
  ::close(probe);

  TempDir root;
  testsupport::BuildSponsorTree(root.path());
  fs::remove(root / "KARNOUT/KARN.CTL");
  WriteFile(root / "KARNOUT/K1901012.E05", "a Karn");
  const auto base = testsupport::KarnEnvironment(root.path(), "1992-03-16 02:05:00", {});
  for (const std::string form : {"journal", "dos"}) {
    auto environment = base;
    if (form == "journal") environment["KARN_CONSOLE"] = "journal";
    const int stream = journald.Connect("karn-" + form);
    ASSERT_GE(stream, 0);
    EXPECT_EQ(RunInto(stream, root.path(), {"BAG"}, environment), 0);
    ::close(stream);
  }
  // journalctl's export: a text message is a string; a binary one (a bell,
  // a byte above 127 not UTF-8) an array of numbers.
  std::string journal;
  for (int attempt = 0; attempt < 30; ++attempt) {
    const RunResult read = testsupport::RunProgram(
        "/usr/bin/journalctl",
        {"--namespace=" + ns, "-o", "json", "--output-fields=MESSAGE,PRIORITY,SYSLOG_IDENTIFIER"}, {}, "");
    // Both streams in, and nothing more arriving.
    const bool settled = read.output == journal && journal.find("\"karn-dos\"") != std::string::npos &&
                         journal.find("\"karn-journal\"") != std::string::npos;
    journal = read.output;
    if (settled) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One entry a line; the fields by name.
  auto field = [](const std::string& entry, const std::string& key) {
    const std::string named = "\"" + key + "\":";
    std::size_t at = entry.find(named);
    if (at == std::string::npos) return std::string();
    at += named.size();
    if (entry[at] == '[') return entry.substr(at, entry.find(']', at) + 1 - at);
    std::string value;
    for (std::size_t i = at + 1; i < entry.size() && entry[i] != '"'; ++i) {
      if (entry[i] == '\\') ++i;
      value += entry[i];
    }
    return value;
  };
  std::vector<std::string> journalForm, dosForm;
  std::istringstream entries(journal);
  for (std::string entry; std::getline(entries, entry);) {
    const std::string shown = field(entry, "PRIORITY") + " " + field(entry, "MESSAGE");
    if (field(entry, "SYSLOG_IDENTIFIER") == "karn-journal") journalForm.push_back(shown);
    if (field(entry, "SYSLOG_IDENTIFIER") == "karn-dos") dosForm.push_back(shown);
  }
  auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(journalForm, "4 Unable to find \\KARNOUT\\KARN.CTL")) << journal;
  EXPECT_TRUE(has(journalForm, "6 Consolidating Karns ...")) << journal;
  // The DOS form's bell line is binary to the journal, shown as bytes, at
  // the stream's own priority.
  bool blob = false;
  for (const std::string& line : dosForm) blob |= line.starts_with("6 [7,85,110,97,98,108,101");
  EXPECT_TRUE(blob) << journal;
}

}  // namespace
