// Faults where the kernel gives them, below the program's own fault hook:
// a night on a file system that really fills up, every write coming back
// short, each kind of call failing as a full disk fails it, and a read
// failing as a failing device fails it.  Each is
// checked as the sweeps check: nothing published that is not whole, the
// failure reported with its DOS number, and the clean rerun redoes the night.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "reliability/night.h"
#include "reliability/powercut.h"
#include "reliability/syscalls.h"
#include "support/hosttree.h"

namespace night {
namespace {

namespace fs = std::filesystem;

constexpr int kDiskFull = 39;      // the DOS number of a full disk
constexpr int kWriteFailed = 101;  // a write that cannot write everything
constexpr int kReadFailed = 100;   // any read that fails, as DOS reports it

// A run-time failure line of a console ("Runtime error 039 at sync
// \KARNOUT\K1892012.E05."): its number, where, and whether karncmd's pkzip
// or pkunzip said it.
struct Failure {
  int number;
  std::string where;
  bool byKarncmd;
};

std::vector<Failure> RuntimeErrors(const std::string& output) {
  std::vector<Failure> failures;
  const std::string lead = "Runtime error ";
  for (auto at = output.find(lead); at != std::string::npos; at = output.find(lead, at + 1)) {
    const auto start = output.rfind('\n', at);
    const std::string before =
        output.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1));
    const auto end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    failures.push_back({std::atoi(line.c_str() + lead.size()),
                        line.size() > lead.size() + 7 ? line.substr(lead.size() + 7) : "",
                        before.ends_with("pkzip: ") || before.ends_with("pkunzip: ")});
  }
  return failures;
}

// The exit code of karn after its karncmd failed: DIST could not unpack
// (the bags stay), BAG did not pack.
int KarncmdFailedExit(const Scenario& scenario) { return scenario.words.front() == "DIST" ? 7 : 8; }

// What a disturbed run must have said: the line of each failure, with the
// number the failing call gives (101 for a write, 39 for any other call
// failing for want of space, as `expected` tells), and the exit code: the
// number of karn's own failure, or DIST's or BAG's own code when only a
// karncmd it started failed (which reports its line itself).
void CheckReported(const Scenario& scenario, const Outcome& run, int (*expected)(const std::string& where),
                   std::vector<std::string>& found) {
  const std::vector<Failure> failures = RuntimeErrors(run.output);
  if (failures.empty()) {
    found.push_back("no run-time failure line; exit code " + std::to_string(run.exitCode));
    return;
  }
  int exit = KarncmdFailedExit(scenario);
  for (const Failure& f : failures) {
    if (f.number != expected(f.where))
      found.push_back("Runtime error " + std::to_string(f.number) + " at " + f.where + " where " +
                      std::to_string(expected(f.where)) + " was due");
    if (!f.byKarncmd) exit = f.number;
  }
  if (run.exitCode != exit)
    found.push_back("exit code " + std::to_string(run.exitCode) + " where " + std::to_string(exit) +
                    " was due, after:\n" + run.output.substr(run.output.size() > 600 ? run.output.size() - 600 : 0));
}

// The number of a failure for want of space: 101 where a write could not
// write everything, 39 for any other call; and 100 for a read the device
// failed.
int ByCall(const std::string& where) {
  if (where.starts_with("read ")) return kReadFailed;
  return where.starts_with("write ") ? kWriteFailed : kDiskFull;
}

// The drive after the disturbed run checked, the night run again cleanly
// on it and the end state checked.
void CheckAndRerun(const Scenario& scenario, const Night& night, const std::string& root, const powercut::Drive& left,
                   std::vector<std::string>& found) {
  for (const std::string& v : CheckInterrupted(scenario, night, left)) found.push_back("after it: " + v);
  const Outcome again = RunKarn(scenario, root);
  if (again.exitCode != 0)
    found.push_back("the rerun ends with " + std::to_string(again.exitCode) + ": " + again.output);
  for (const std::string& v : CheckFinal(scenario, night, left, ReadForCheck(root)))
    found.push_back("after the rerun: " + v);
}

// ---- every write short ---------------------------------------------------------

// A write may take less than it is given (a signal, a file system near
// full); whatever the program writes goes on from where the kernel
// stopped, so the nights come out as they always do.
TEST(ShortWritesTest, EveryNightIsWholeWhenEveryWriteIsShort) {
  ASSERT_TRUE(syscalls::ShimAvailable());
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    const Night& night = Undisturbed(scenario);
    testsupport::TempDir dir;
    const std::string root = dir / "drive", log = dir / "calls";
    powercut::WriteDrive(night.before, root);
    const Outcome run = RunKarn(scenario, root, syscalls::Preload(log, {{"KARN_SHIM_SHORT", "1"}}));
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    int shortened = 0;
    for (const syscalls::Call& call : syscalls::ReadLog(log)) shortened += call.kind == "short";
    EXPECT_GT(shortened, 0) << "no write was made short";
    const powercut::Drive drive = ReadForCheck(root);
    const std::vector<std::string> v = CheckFinal(scenario, night, drive, drive);
    EXPECT_TRUE(v.empty()) << "the night with short writes differs:\n" << Show(v);
  }
}

// ---- one call failing for want of space, or one read with an I/O error -------------

struct CallCase {
  std::string scenario;
  std::string kind;  // the shim's kind of call
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.scenario << ", " << c.kind; }

const char* const kKinds[] = {"write", "fsync",  "dirsync", "syncfs", "rename",
                              "link",  "create", "mkdir",   "close",  "read"};

std::vector<CallCase> CallCases() {
  std::vector<CallCase> cases;
  for (const Scenario& s : Scenarios())
    for (const char* kind : kKinds) cases.push_back({s.name, kind});
  return cases;
}

class FullDiskCallTest : public testing::TestWithParam<CallCase> {};

// Each call of the kind in turn fails with ENOSPC (a write after writing
// half of what it was given; a read with EIO), in karn or in the karncmd it
// starts.  None of them is the drive's content, so each loses nothing: a
// post whose MESSAGE.CTL cannot be read publishes no Karn, and the rerun
// posts it.
TEST_P(FullDiskCallTest, ReportedWithItsNumberAndRedone) {
  ASSERT_TRUE(syscalls::ShimAvailable());
  const Scenario& scenario = Find(GetParam().scenario);
  const std::string& kind = GetParam().kind;
  const Night& night = Undisturbed(scenario);
  ASSERT_EQ(night.referenceRun.exitCode, 0) << night.referenceRun.output << night.referenceRun.errors;

  testsupport::TempDir scratch;
  std::vector<std::string> violations;
  int failed = 0;
  bool postReadFailed = false;  // a read of an area's MESSAGE.CTL, as a post makes it
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 2000);
    const std::string root = scratch / "drive", log = scratch / "calls", counter = scratch / "counter";
    fs::remove_all(root);
    fs::remove(log);
    fs::remove(counter);
    powercut::WriteDrive(night.before, root);
    const Outcome run = RunKarn(
        scenario, root,
        syscalls::Preload(log, {{"KARN_SHIM_FAIL", kind + ":" + std::to_string(n)}, {"KARN_SHIM_COUNTER", counter}}));
    std::string program, path;
    for (const syscalls::Call& call : syscalls::ReadLog(log))
      if (call.kind == "failed") {
        path = call.other.substr(0, call.other.find('\t'));
        program = call.other.substr(call.other.find('\t') + 1);
      }
    if (program.empty()) {
      // Past the last call of the kind: the undisturbed night.
      EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
      const powercut::Drive drive = ReadForCheck(root);
      const std::vector<std::string> v = CheckFinal(scenario, night, drive, drive);
      EXPECT_TRUE(v.empty()) << "past the last " << kind << ":\n" << Show(v);
      break;
    }
    ++failed;
    postReadFailed = postReadFailed || (kind == "read" && path.ends_with("/ECHO/E05012/MESSAGE.CTL"));
    std::vector<std::string> found;
    CheckReported(scenario, run, ByCall, found);
    CheckAndRerun(scenario, night, root, ReadForCheck(root), found);
    for (const std::string& v : found)
      violations.push_back(kind + " " + std::to_string(n) + " (" + path + ", in " + program + "): " + v);
  }
  // Every night writes, syncs, creates and closes; not every night renames,
  // links, makes a directory or syncs a whole file system.
  if (kind == "write" || kind == "fsync" || kind == "dirsync" || kind == "create" || kind == "close" ||
      kind == "read") {
    EXPECT_GT(failed, 0) << "no " << kind << " was made";
  }
  // GEN on the 1st and DIST post into E05/012's area.
  if (kind == "read" && (scenario.name == "GenOnTheFirst" || scenario.name == "DistReceivedBag")) {
    EXPECT_TRUE(postReadFailed) << "no read of E05/012's MESSAGE.CTL failed";
  }
  EXPECT_TRUE(violations.empty()) << violations.size() << " violations in " << failed << " failed calls:\n"
                                  << Show(violations, 25);
}

INSTANTIATE_TEST_SUITE_P(Nights, FullDiskCallTest, testing::ValuesIn(CallCases()),
                         [](const testing::TestParamInfo<CallCase>& p) {
                           return p.param.scenario + "_" + p.param.kind;
                         });

// ---- a file system that fills up ---------------------------------------------------------

// The file systems a night is tried on when full: tmpfs, which runs out
// only where data is written, and ext2 of 1 KiB blocks on a loop device,
// where a new directory or a directory's grown entries take blocks too.
enum class FileSystem { kTmpfs, kExt2 };

// A small file system of its own, mounted for one test and taken away after.
class SmallDisk {
 public:
  SmallDisk(FileSystem kind, const std::string& at, const std::string& image) : at_(at) {
    fs::create_directories(at);
    if (kind == FileSystem::kTmpfs) {
      mounted_ = ::mount("karntest", at.c_str(), "tmpfs", 0, "size=8m,mode=0755") == 0;
      if (!mounted_) why_ = std::strerror(errno);
      return;
    }
    const std::string command = "PATH=$PATH:/usr/sbin:/sbin mkfs.ext2 -q -F -b 1024 -m 0 -N 256 '" + image +
                                "' 4096 >/dev/null 2>&1 && mount -o loop '" + image + "' '" + at + "' >/dev/null 2>&1";
    mounted_ = std::system(command.c_str()) == 0;
    if (!mounted_) why_ = "mkfs.ext2 or mount -o loop failed";
    // Its lost+found is no part of a drive.
    if (mounted_) fs::remove(at + "/lost+found");
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string at_;
  bool mounted_ = false;
  std::string why_;
};

// Fills the disk with the file `filler`, in large pieces and then, where a
// file system keeps blocks back for a large file's own bookkeeping, in
// blocks into `filler` + "2"; then gives back `blocks` blocks of the first:
// the space a run finds free.
void LeaveFree(const std::string& filler, long blocks, std::size_t blockSize) {
  const std::string piece(1 << 16, 'f');
  for (const auto& [path, size] : {std::pair{filler, piece.size()}, std::pair{filler + "2", blockSize}}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    while (::write(fd, piece.data(), size) > 0) {
    }
    ::close(fd);
  }
  if (blocks == 0) return;
  const auto size = fs::file_size(filler);
  const auto wanted = static_cast<std::uintmax_t>(blocks) * blockSize;
  fs::resize_file(filler, size > wanted ? (size - wanted + blockSize - 1) / blockSize * blockSize : 0);
}

struct DiskCase {
  std::string scenario;
  FileSystem fileSystem;
};

void PrintTo(const DiskCase& c, std::ostream* os) {
  *os << c.scenario << (c.fileSystem == FileSystem::kTmpfs ? ", tmpfs" : ", ext2");
}

std::vector<DiskCase> DiskCases() {
  std::vector<DiskCase> cases;
  for (FileSystem f : {FileSystem::kTmpfs, FileSystem::kExt2})
    for (const Scenario& s : Scenarios()) cases.push_back({s.name, f});
  return cases;
}

class FullDiskTest : public testing::TestWithParam<DiskCase> {};

// The night on a disk with no block free, then one more each time, until
// it has room for the whole night.  The filler is taken away before the
// checks and the rerun, as a sysop frees the disk.
TEST_P(FullDiskTest, NothingLostWhereverTheDiskFillsUp) {
  const Scenario& scenario = Find(GetParam().scenario);
  const Night& night = Undisturbed(scenario);
  ASSERT_EQ(night.referenceRun.exitCode, 0) << night.referenceRun.output << night.referenceRun.errors;
  testsupport::TempDir scratch;
  const std::string root = scratch / "disk";
  SmallDisk disk(GetParam().fileSystem, root, scratch / "disk.img");
  if (!disk.mounted())
    GTEST_SKIP() << "the small file system cannot be mounted here (" << disk.why()
                 << "): the night on a full disk needs root";
  const std::size_t blockSize = GetParam().fileSystem == FileSystem::kTmpfs ? 4096 : 1024;

  std::vector<std::string> violations;
  int full = 0;
  for (long blocks = 0;; ++blocks) {
    ASSERT_LT(blocks, 1000) << "the night never had room";
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    powercut::WriteDrive(night.before, root);
    const std::string filler = root + "/FILLER.BIN";
    LeaveFree(filler, blocks, blockSize);
    const Outcome run = RunKarn(scenario, root);
    fs::remove(filler);
    fs::remove(filler + "2");
    const std::vector<Failure> failures = RuntimeErrors(run.output);
    if (failures.empty() && run.exitCode == 0) {
      const powercut::Drive drive = ReadForCheck(root);
      const std::vector<std::string> v = CheckFinal(scenario, night, drive, drive);
      EXPECT_TRUE(v.empty()) << "with " << blocks << " blocks free:\n" << Show(v);
      break;
    }
    ++full;
    std::vector<std::string> found;
    CheckReported(scenario, run, ByCall, found);
    CheckAndRerun(scenario, night, root, ReadForCheck(root), found);
    for (const std::string& v : found) violations.push_back(std::to_string(blocks) + " blocks free: " + v);
  }
  EXPECT_GT(full, 0) << "the disk never filled";
  EXPECT_TRUE(violations.empty()) << violations.size() << " violations in " << full << " runs on a full disk:\n"
                                  << Show(violations, 25);
}

INSTANTIATE_TEST_SUITE_P(Nights, FullDiskTest, testing::ValuesIn(DiskCases()),
                         [](const testing::TestParamInfo<DiskCase>& p) {
                           return p.param.scenario + (p.param.fileSystem == FileSystem::kTmpfs ? "_Tmpfs" : "_Ext2");
                         });

}  // namespace
}  // namespace night
