/*
 * Builds throwaway host trees for tests and runs programs on them with their output captured. A
 * test makes a TempDir, fills it through BuildSponsorTree or WriteFile, and hands its path to
 * RunKarn, which joins KarnEnvironment to RunProgram. RunProgram forks, lets MakeExecLine lay out
 * arguments and environment in the child, and drains both output pipes before it reaps the child.
 * The line and record builders return file contents as strings, which WriteFile stores byte for
 * byte.
 */
#include "support/hosttree.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = "/tmp/karntest.XXXXXX";
  // mkdtemp overwrites the X's in place, so path_ can be taken only afterwards. The directory gets
  // mode 0700: a program run as another user cannot enter it until the test widens that.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep exceptions out of the destructor. Each directory gets its owner
  // bits before the iterator advances into it.
  std::error_code ignored;
  // Read-only files and directories made by a test must not stop the cleanup.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too, since writing to a failed stream does nothing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file makes this insertion set failbit on s, but str() still returns the empty string.
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  // True for directories as well; a symbolic link is followed, so a dangling one counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a directory that cannot be opened yields the end iterator and the loop is skipped.
  // Subdirectories are listed too, "." and ".." are not.
  for (const auto& entry : fs::directory_iterator(path, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void MakeReadOnly(const std::string& path) { ::chmod(path.c_str(), 0444); }

void SetFileDate(const std::string& path, int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  // -1 lets mktime decide whether summer time applies; 0 could shift the hour for a summer date.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  struct timespec times[2] = {{t, 0}, {t, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat " + path);
}

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// Cuts or pads with spaces to exactly `width`, so a short text cannot shift the columns after it:
// "Riverton" as a city gets six spaces.
static std::string Field(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string NodelistLine(const std::string& address, const std::string& note, const std::string& code,
                         const std::string& city, const std::string& flag) {
  // Columns 1-7 address, 9-20 note, 22-23 code, 25-38 city, 39 flag.
  return Field(address, 7) + " " + Field(note, 12) + " " + Field(code, 2) + " " + Field(city, 14) + Field(flag, 1);
}

// Low byte first: 1800 (0x0708) gives 08 07, and -2 gives FE FF.
static void Put16(std::string& out, int16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((static_cast<uint16_t>(value) >> 8) & 0xFF));
}

// Ten bytes a record, written field by field in this order, so struct layout and host byte order
// play no part.
std::string ConsolBytes(const std::vector<Consol>& records) {
  std::string out;
  for (const auto& r : records) {
    Put16(out, r.net);
    Put16(out, r.node);
    Put16(out, r.major);
    Put16(out, r.minor);
    Put16(out, r.dayStamp);
  }
  return out;
}

std::string HeaderBytes(int16_t number, const std::string& to, uint8_t flags, uint8_t status, uint8_t attribute,
                        const std::string& from, const std::string& subject) {
  // The Header argument selects the overload in headercodec.h. Initialization is positional in
  // Header's order, which differs from the parameter order here: status comes first and flags
  // last.
  std::string h = HeaderBytes(Header{status, number, from, to, subject, " 3-01-92", "08:00", 1, attribute, flags});
  // A test may fill the addressee's field to its last byte.
  if (to.size() >= msgbase::field::kNameWidth) h[msgbase::field::kTo + msgbase::field::kNameWidth - 1] = to[30];
  return h;
}

void BuildSponsorTree(const std::string& root) {
  WriteFile(root + "/BBS/ROUTING.BBS",
            Crlf({"Routing for net 012", "ROUTING INSTRUCTIONS", "001 E05/012 $", "END", "MESSAGE DISTRIBUTION",
                  "E05/012 C:\\ECHO\\E05012 ,Sysop_Chat (all)", "END"}));
  WriteFile(root + "/BBS/VEVIVO.BBS", Crlf({"0 ~C:\\NETMAIL Netmail", "1 C:\\ECHO\\E05012 Sysop chat"}));
  WriteFile(root + "/BBS/schedule.bbs", Crlf({"NET=012", "NODE=001", "CITY=Riverton"}));
  WriteFile(root + "/BBS/NODELIST.BBS", Crlf({NodelistLine("012/001", "Sponsor", "AB", "Riverton", "C"),
                                              NodelistLine("012/003", "Hub", "CD", "Lakeside", "*")}));
  // Made explicitly because no file is written there; the other directories arise as parents in
  // WriteFile.
  fs::create_directories(root + "/MAILIN");
  WriteFile(root + "/MAILOUT/GCONSOL.CTL", ConsolBytes({{12, 3, 5, 12, 1800}}));
  WriteFile(root + "/KARNOUT/KARN.CTL", Crlf({"012/003 Lakeside hub"}));
  WriteFile(root + "/ECHO/E05012/MESSAGE.CTL", HeaderBytes(9));
  // The hex escape ends before S, which is no hex digit, so the line starts with the single byte
  // 0x18.
  WriteFile(root + "/ECHO/E05012/ROZURU/00001.MES", Crlf({"\x18SOM8", "An earlier message"}));
  WriteFile(root + "/NETMAIL/MESSAGE.CTL", HeaderBytes(1));
  WriteFile(root + "/NETMAIL/ROZURU/00001.MES", Crlf({"\x18SOM0", "Hello"}));
}

// The pointers hold only while `line.strings` is neither changed nor copied elsewhere: short
// strings may keep their characters inside the string object, which moves when the vector grows.
void MakeExecLine(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, ExecLine& line) {
  line.strings.clear();
  line.strings.push_back(program);
  line.strings.insert(line.strings.end(), args.begin(), args.end());
  for (const auto& [k, v] : env) line.strings.push_back(k + "=" + v);
  if (!env.count("PATH")) line.strings.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  // Every string is in place before a pointer into one is taken.
  const std::size_t arguments = 1 + args.size();
  line.argv.clear();
  line.envp.clear();
  // With two args, strings 0 to 2 go to argv and the rest to envp.
  for (std::size_t i = 0; i < line.strings.size(); ++i)
    (i < arguments ? line.argv : line.envp).push_back(line.strings[i].data());
  // execve finds the end of each array by its null pointer.
  line.argv.push_back(nullptr);
  line.envp.push_back(nullptr);
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& workingDirectory,
                     const std::function<bool()>& inChild) {
  int outFds[2], errFds[2];
  if (::pipe(outFds) != 0 || ::pipe(errFds) != 0) throw std::runtime_error("pipe");
  // Empties the buffer before fork duplicates it, so that inChild cannot flush the parent's
  // pending text into the captured pipe.
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(outFds[1], 1);
    ::dup2(errFds[1], 2);
    // The parent sees end of file only once every copy of a write end is closed; the program keeps
    // just descriptors 1 and 2.
    for (int fd : {outFds[0], outFds[1], errFds[0], errFds[1]}) ::close(fd);
    if (inChild && !inChild()) _exit(126);
    // Runs after inChild, so the directory must be reachable with the identity taken on there. A
    // failed chdir and a failed execve both give 127.
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) _exit(127);
    ExecLine line;
    // execve searches no PATH, and a relative `program` is resolved from the new working
    // directory.
    MakeExecLine(program, args, env, line);
    ::execve(line.argv[0], line.argv.data(), line.envp.data());
    _exit(127);
  }
  ::close(outFds[1]);
  ::close(errFds[1]);
  // Both pipes are read as they fill, so that neither writer blocks.
  RunResult result{0, "", ""};
  struct pollfd fds[2] = {{outFds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
  std::string* into[2] = {&result.output, &result.errors};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    // No timeout: a background process that inherited the pipes keeps this loop waiting even after
    // the program itself has ended.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll");
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report POLLHUP alone, and
      // skipping that would spin forever.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by signal is reported as a shell does: SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

static std::string FakeTimeLibrary() {
  for (const char* candidate :
       {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1", "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
        "/usr/lib/faketime/libfaketime.so.1", "/usr/local/lib/faketime/libfaketime.so.1"})
    if (FileExists(candidate)) return candidate;
  // The dynamic loader merely warns about a preload it cannot find, and the run would then use the
  // real clock.
  throw std::runtime_error("libfaketime not found: install the Debian package faketime");
}

std::map<std::string, std::string> KarnEnvironment(const std::string& root, const std::string& fakeTime,
                                                   const std::map<std::string, std::string>& extra) {
  // The "@" makes libfaketime start at fakeTime and run on from there; FAKETIME_DONT_RESET keeps
  // child processes from starting over, and NO_FAKE_STAT leaves file times real. The ASan option
  // is needed because the preloaded library comes ahead of its runtime.
  std::map<std::string, std::string> env = {
      {"KARN_ROOT", root},
      {"ZIRARU", "C:\\BBS"},
      {"COMSPEC", KarncmdBinary()},
      {"LD_PRELOAD", FakeTimeLibrary()},
      {"FAKETIME", "@" + fakeTime},
      {"NO_FAKE_STAT", "1"},
      {"FAKETIME_DONT_RESET", "1"},
      {"TZ", "UTC"},
      {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
  };
  // Applied last, so a test can override any default. An empty PATH here does not remove it from
  // the run, as MakeExecLine adds its own.
  for (const auto& [k, v] : extra) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  return env;
}

RunResult RunKarn(const std::string& root, const std::vector<std::string>& args, const std::string& fakeTime,
                  const std::map<std::string, std::string>& extra) {
  return RunProgram(KarnBinary(), args, KarnEnvironment(root, fakeTime, extra), root);
}

std::string KarnBinary() { return KARN_BIN; }
std::string KarncmdBinary() { return KARNCMD_BIN; }
std::string MsgheaderBinary() { return MSGHEADER_BIN; }

}  // namespace testsupport
