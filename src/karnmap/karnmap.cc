// The command line of karnmap: the inputs read, the trees merged, one
// picture per conference (or one page of them) written, the problems listed.
#include "karnmap/karnmap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "common/version.h"
#include "karnmap/draw.h"
#include "karnmap/merge.h"
#include "karnmap/reader.h"
#include "karnmap/text.h"

namespace karnmap {

namespace {

const char* const kUsage = "usage: karnmap [-o DIR] [--html] [--max-delay N] FILE|DIR...\n";

const char* const kHelp =
    "karnmap draws the distribution tree of each conference from the Karns that\n"
    "systems of a network have kept or posted, and lists what is wrong with it.\n"
    "\n"
    "usage: karnmap [-o DIR] [--html] [--max-delay N] FILE|DIR...\n"
    "\n"
    "Inputs, in any mix and order:\n"
    "  a Karn file (K*.E*, as in \\KARNOUT and \\KARNIN),\n"
    "  a message text file (*.MES, as in an area's ROZURU directory): split at its\n"
    "    marker lines, and only the messages that are routing reports are taken,\n"
    "  a directory: searched through all its sub-directories for files named\n"
    "    K*.E* and *.MES, in any case; other files there are left alone.\n"
    "Texts are code page 437, lines ended by CR LF or LF, with box characters or\n"
    "the plain ones that XOFF posts.  A text that is damaged or no report is\n"
    "passed over with one line on standard error.\n"
    "\n"
    "Options:\n"
    "  -o DIR          write the pictures into DIR (default: the working directory)\n"
    "  --html          write one page, karnmap.html, holding every picture and a\n"
    "                  table of contents, instead of one SVG file per conference\n"
    "                  (E05/012 gives E05-012.svg)\n"
    "  --max-delay N   a Karn passed on more than N days after the sponsor's day is\n"
    "                  a problem (default 2)\n"
    "  --help          show this text\n"
    "  --version       show the version line\n"
    "\n"
    "Each problem is one line on standard output: the conference, what is wrong,\n"
    "the systems, and the Karns that show it; after them, each file written, one\n"
    "line each.  Problems found: a system listed\n"
    "under two feeders; a loop (a system its own ancestor); a relay line whose\n"
    "arrow names another sponsor than the sponsor line; relay days out of order;\n"
    "a delay of more than N days.\n"
    "\n"
    "Exit codes: 0 no problem found, 1 problems found, 2 a usage error, no\n"
    "readable Karn, or a picture that could not be written.\n";

// Returns the exit code as well as printing, so that a caller can end the run with `return
// Usage(...)`. It writes to standard error, which keeps standard output to problems and file
// names.
int Usage(const std::string& why) {
  std::cerr << "karnmap: " << why << "\n" << kUsage;
  return kUnusable;
}

// Creates the temporary `temporary` afresh: never through what stands under
// its name (a link planted there, symbolic or hard, would carry the picture
// to the file it names, or truncate it), which a dead run may have left and
// which is removed, not followed.
int CreateTemporary(const std::string& temporary) {
  // O_EXCL makes the open fail with EEXIST when anything has the name already, even a dangling
  // link; that failure is what starts the removal below.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(temporary.c_str(), flags, 0666);
  // Tried again once only: if the name is taken anew between the unlink and this open, the result
  // is -1 and errno tells the caller why.
  if (fd < 0 && errno == EEXIST && unlink(temporary.c_str()) == 0) fd = open(temporary.c_str(), flags, 0666);
  return fd;
}

// The entries of `directory` brought to the disk, so that a rename into it
// stands after a power cut.
bool SyncDirectory(const std::filesystem::path& directory) {
  // A bare name such as "karnmap.html" has an empty parent path, and opening "" fails, so the
  // working directory is named outright.
  const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// Written and synced under a temporary name beside the file, then renamed
// over it and the directory synced, so that a reader never sees half a
// picture, nor a power cut a name without its picture.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // The name stays in the target's directory because rename cannot cross file systems, and the
  // process id keeps runs at the same time apart: process 4711 writes E05-012.svg.tmp4711.
  const std::string temporary = path.string() + ".tmp" + std::to_string(getpid());
  const int fd = CreateTemporary(temporary);
  bool done = fd >= 0;
  // One write may take only part of the bytes: of 10000, a first call that takes 4096 leaves the
  // next to start at 4096. Empty input skips the loop and gives an empty file.
  for (std::size_t at = 0; done && at < bytes.size();) {
    const ssize_t count = write(fd, bytes.data() + at, bytes.size() - at);
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 is a failure too, or the loop would go round for ever without moving on.
    done = count > 0;
    if (done) at += static_cast<std::size_t>(count);
  }
  done = done && fsync(fd) == 0;
  // Kept before close, which can change errno, so that the message gives the first cause.
  int failure = errno;
  // Closed whether or not the writing went well. Close itself may report a late write error, and
  // then the file must not be renamed into place.
  if (fd >= 0 && close(fd) != 0) {
    failure = errno;
    done = false;
  }
  if (done && rename(temporary.c_str(), path.c_str()) == 0) {
    // When this sync fails the new picture already stands under its name, yet the result is still
    // false.
    if (SyncDirectory(path.parent_path())) return true;
    failure = errno;
  } else if (done) {
    failure = errno;
  }
  std::cerr << "karnmap: " << path.string() << ": cannot be written: " << std::strerror(failure) << "\n";
  // Only a temporary that this run opened is removed; after a rename the name is gone and the call
  // does nothing.
  if (fd >= 0) unlink(temporary.c_str());
  return false;
}

// Takes one to five digits, so the value is at most 99999 and std::stoi can neither throw nor
// overflow. "-1", "+3" and "" are refused, and `value` then keeps what it had.
bool ReadCount(const std::string& text, int& value) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::stoi(text);
  return true;
}

}  // namespace

// Options are all read before any input is opened, so a usage error leaves no picture behind.
// Pictures are written before the problems are listed.
int Main(int argc, const char* const* argv) {
  std::string outputDir;
  bool html = false;
  int maxDelay = 2;
  std::vector<std::string> arguments;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // An empty word and a lone "-" count as inputs; after "--" so does a word like "-old".
    if (optionsEnd || word.empty() || word[0] != '-' || word == "-") {
      arguments.push_back(word);
    } else if (word == "--") {
      optionsEnd = true;
    } else if (word == "--help" || word == "-h") {
      std::cout << kHelp;
      return kNoProblem;
    } else if (word == "--version") {
      std::cout << "karnmap  " << common::kVersion << "\n";
      return kNoProblem;
    } else if (word == "--html") {
      html = true;
    } else if (word == "-o" || word == "--max-delay") {
      if (i + 1 >= argc) return Usage(word + " needs a value");
      // The next word is the value whatever it looks like: "-o --html" names a directory called
      // --html.
      const std::string value = argv[++i];
      if (word == "-o")
        outputDir = value;
      else if (!ReadCount(value, maxDelay))
        return Usage("--max-delay needs a number of days, not \"" + value + "\"");
    } else {
      return Usage("unknown option " + word);
    }
  }
  if (arguments.empty()) return Usage("no input named");

  std::vector<std::string> missing;
  const std::vector<std::string> files = InputFiles(arguments, missing);
  // An input that cannot be read doesn't stop the run or change its exit code, as long as some
  // Karn is found.
  for (const std::string& path : missing) std::cerr << "karnmap: " << path << ": passed over: cannot be read\n";
  std::vector<Karn> karns;
  // Karns of all files are gathered before merging, since one conference's may be spread over
  // several.
  for (const std::string& path : files) ReadKarns(path, karns);
  if (karns.empty()) {
    std::cerr << "karnmap: no readable Karn in the inputs\n";
    return kUnusable;
  }

  const std::map<std::string, Conference> conferences = MergeKarns(std::move(karns), maxDelay);
  std::error_code error;
  // The error_code form doesn't throw. Its result isn't looked at, as a directory that is not
  // there shows up when WriteFile fails.
  if (!outputDir.empty()) std::filesystem::create_directories(outputDir, error);
  bool written = true;
  std::vector<std::string> wrote;
  // A failed picture only clears `written`; the remaining ones are still tried.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const std::filesystem::path path =
        outputDir.empty() ? std::filesystem::path(name) : std::filesystem::path(outputDir) / name;
    if (WriteFile(path, bytes))
      wrote.push_back(path.string());
    else
      written = false;
  };
  if (html) {
    write("karnmap.html", HtmlPage(conferences, maxDelay));
  } else {
    for (const auto& [tag, conference] : conferences)
      write(FileStem(tag) + ".svg", DrawConference(conference, maxDelay, true));
  }
  int problems = 0;
  for (const auto& [tag, conference] : conferences)
    for (const Problem& problem : conference.problems) {
      std::cout << ProblemLine(conference, problem) << "\n";
      ++problems;
    }
  // What was written, so that a script can pick the pictures up.
  for (const std::string& path : wrote) std::cout << path << "\n";
  std::cout.flush();
  // A failed write outranks problems: three problems and one lost picture give 2, not 1.
  if (!written) return kUnusable;
  return problems > 0 ? kProblems : kNoProblem;
}

}  // namespace karnmap
