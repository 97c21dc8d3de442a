// The pictures' files: written whole under a temporary that no planted link
// can redirect, synced, and renamed into place with the directory synced,
// as the kernel sees the calls made.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "karnmap_fixture.h"

extern char** environ;

namespace karnmap_test {
namespace {

// The built karnmap run with the tests' shim preloaded, logging the syncs
// and renames it makes into `log`; its exit code.
int RunUnderShim(const std::vector<std::string>& arguments, const std::string& log) {
  std::vector<std::string> words{KARNMAP_BIN};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> settings{std::string("LD_PRELOAD=") + KARN_SYSCALL_SHIM, "KARN_SHIM_LOG=" + log,
                                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  std::vector<char*> envp;
  for (std::string& s : settings) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each picture: its data synced under its temporary, then renamed to its
// name, then its directory synced, in that order.
TEST(PictureFiles, AreSyncedRenamedAndTheirDirectorySyncedAsTheKernelSees) {
  ScratchDir dir;
  const std::string out = fs::weakly_canonical(dir.path).string() + "/out", log = dir / "calls";
  for (const bool html : {false, true}) {
    SCOPED_TRACE(html ? "--html" : "SVG");
    fs::remove(log);
    std::vector<std::string> arguments{"-o", out, kSampleNet};
    if (html) arguments.insert(arguments.begin(), "--html");
    ASSERT_EQ(RunUnderShim(arguments, log), 0);
    const std::vector<std::string> calls = Lines(ReadBytes(log));
    for (const std::string& name :
         html ? std::vector<std::string>{"karnmap.html"} : std::vector<std::string>{"E05-012.svg", "E11-100.svg"}) {
      const std::string final = out + "/" + name;
      std::size_t synced = calls.size(), renamed = calls.size(), dirSynced = calls.size();
      std::string temporary;
      for (std::size_t i = 0; i < calls.size(); ++i) {
        if (renamed == calls.size() && calls[i].starts_with("rename\t") && calls[i].ends_with("\t" + final)) {
          renamed = i;
          temporary = calls[i].substr(7, calls[i].size() - 7 - final.size() - 1);
        }
      }
      ASSERT_LT(renamed, calls.size()) << name << " is not renamed into place:\n" << ReadBytes(log);
      for (std::size_t i = 0; i < renamed; ++i)
        if (calls[i] == "fsync\t" + temporary || calls[i] == "fdatasync\t" + temporary) synced = i;
      for (std::size_t i = renamed + 1; i < calls.size() && dirSynced == calls.size(); ++i)
        if (calls[i] == "dirsync\t" + out) dirSynced = i;
      EXPECT_LT(synced, renamed) << temporary << " is not synced before its rename:\n" << ReadBytes(log);
      EXPECT_LT(dirSynced, calls.size()) << out << " is not synced after " << name << " is renamed:\n"
                                         << ReadBytes(log);
      EXPECT_NE(temporary, final);
    }
  }
}

// A link planted where the picture's temporary will be written (its name
// is the picture's and the process's number) is neither written through
// nor truncated, whether a symbolic link or a hard link to a file of the
// same disk; the picture is written all the same.
TEST(PictureFiles, AreNotWrittenThroughALinkPlantedAtTheirTemporary) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    ScratchDir dir;
    WriteBytes(dir / "target", "not karnmap's: keep me");
    WriteBytes(dir / "out/keep", "");
    const std::string planted = dir / ("out/E05-012.svg.tmp" + std::to_string(getpid()));
    if (hard)
      fs::create_hard_link(dir / "target", planted);
    else
      fs::create_symlink(dir / "target", planted);
    const RunResult run = RunKarnmap({"-o", dir / "out", kSampleNet});
    EXPECT_EQ(run.code, karnmap::kNoProblem) << run.err;
    EXPECT_EQ(ReadBytes(dir / "target"), "not karnmap's: keep me");
    EXPECT_NE(ReadBytes(dir / "out/E05-012.svg").find("<svg"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << "the planted link is left";
  }
}

}  // namespace
}  // namespace karnmap_test
