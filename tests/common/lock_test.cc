#include "common/dos/lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/dos/programs.h"
#include "support/drivec.h"

namespace {

class LockTest : public testsupport::DriveCTest {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    ::unsetenv("KARN_LOCK_FD");
    ::setenv("KARN_LOCK_WAIT", "1", 1);
  }
  void TearDown() override {
    dos::UnlockDriveForTest();
    ::unsetenv("KARN_LOCK_WAIT");
    ::unsetenv("KARN_LOCK_FD");
    DriveCTest::TearDown();
  }
  // A child process that takes the lock, tells the parent over a pipe, and
  // holds it until it is killed.
  pid_t StartHolder() {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      char ok = dos::LockDrive() ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) _exit(2);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, 'y');
    return pid;
  }
  static void Kill(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
  }
};

TEST_F(LockTest, ASecondRunWaitsItsTimeAndGivesUp) {
  const auto before = testsupport::ListDirectory(root.path());
  pid_t holder = StartHolder();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(dos::LockDrive());
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.9);  // it did wait, about KARN_LOCK_WAIT seconds
  ::setenv("KARN_LOCK_WAIT", "0", 1);
  EXPECT_FALSE(dos::LockDrive());  // 0: no waiting at all
  Kill(holder);
  // The kernel let go of a killed holder's lock: the next run takes it.
  EXPECT_TRUE(dos::LockDrive());
  EXPECT_GE(dos::LockDescriptor(), 0);
  // The lock is the root directory itself: no file is added to the tree.
  EXPECT_EQ(testsupport::ListDirectory(root.path()), before);
}

TEST_F(LockTest, TheWaitComesFromTheEnvironment) {
  struct Case {
    const char* value;
    int seconds;
  } cases[] = {{"1", 1}, {"0", 0}, {"45", 45}, {"", 600}, {"-3", 600}, {"ten", 600}, {"5s", 600}};
  for (const auto& test : cases) {
    ::setenv("KARN_LOCK_WAIT", test.value, 1);
    EXPECT_EQ(dos::LockWaitSeconds(), test.seconds) << test.value;
  }
  ::unsetenv("KARN_LOCK_WAIT");
  EXPECT_EQ(dos::LockWaitSeconds(), 600);
}

TEST_F(LockTest, AChildSharesTheLockItsParentHandedDown) {
  ASSERT_TRUE(dos::LockDrive());
  const int fd = dos::LockDescriptor();
  // What RunProgram does for its child, and the child's check.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("KARN_LOCK_WAIT", "0", 1);
    ::setenv("KARN_LOCK_FD", std::to_string(fd).c_str(), 1);
    dos::ForgetLockForTest();
    _exit(dos::LockDrive() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // A descriptor of another file, or none, is not the lock: the child waits
  // for it like any run and gives up.
  int other = ::open(Host("other").c_str(), O_RDONLY | O_CREAT, 0666);
  for (const std::string& named : {std::to_string(other), std::string("999"), std::string("x")}) {
    pid = ::fork();
    if (pid == 0) {
      ::setenv("KARN_LOCK_WAIT", "0", 1);
      ::setenv("KARN_LOCK_FD", named.c_str(), 1);
      dos::ForgetLockForTest();
      _exit(dos::LockDrive() ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 1) << named;
  }
  ::close(other);
}

// A caller that names its own descriptor of the root, one that holds no
// lock, in KARN_LOCK_FD: the child takes the lock through a descriptor of
// its own, so the lock ends with the child, while the caller's descriptor
// stays open.
TEST_F(LockTest, ADescriptorHoldingNoLockTakesNoneThatOutlivesTheChild) {
  const int callers = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(callers, 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("KARN_LOCK_FD", std::to_string(callers).c_str(), 1);
    _exit(dos::LockDrive() && dos::LockDescriptor() != callers ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const int fresh = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(::flock(fresh, LOCK_EX | LOCK_NB), 0) << "the drive stays locked after the child";
  ::close(fresh);
  ::close(callers);
}

// The end of a run lets go of the lock even where a process that the
// interpreter left behind still holds a copy of its descriptor.
TEST_F(LockTest, ReleasingLetsGoForEveryCopyOfTheDescriptor) {
  ASSERT_TRUE(dos::LockDrive());
  const int leftBehind = ::dup(dos::LockDescriptor());
  dos::ReleaseDrive();
  EXPECT_EQ(dos::LockDescriptor(), -1);
  const int fresh = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(::flock(fresh, LOCK_EX | LOCK_NB), 0);
  ::close(fresh);
  ::close(leftBehind);
}

TEST_F(LockTest, RunProgramHandsTheLockToTheChild) {
  ASSERT_TRUE(dos::LockDrive());
  // The child sees KARN_LOCK_FD and the descriptor open: /bin/sh tests it.
  std::string script = "test -n \"$KARN_LOCK_FD\" && test -e /proc/self/fd/$KARN_LOCK_FD";
  std::string file = Host("check.sh");
  testsupport::WriteFile(file, script + "\n");
  EXPECT_EQ(dos::RunProgram("/bin/sh", " " + file), 0);
  // Without the lock, nothing is handed down.
  dos::UnlockDriveForTest();
  EXPECT_EQ(dos::RunProgram("/bin/sh", " " + file), 1);
}

}  // namespace
