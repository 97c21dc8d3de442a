// The holder of an inotify instance: found by the watch it carries, it
// holds nothing of the program but the instance and its pipe, and it ends
// once the program has closed the instance.
#include "common/dos/notices.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/hosttree.h"

namespace {

// The descriptors of process `pid` other than the one `notifier` names.
std::vector<std::string> Descriptors(const std::string& pid) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(("/proc/" + pid + "/fd").c_str());
  if (!dir) return names;
  while (struct dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  ::closedir(dir);
  return names;
}

// The processes other than this one with an inotify instance watching the
// inode `inode`: fdinfo lists each watch with its inode in hexadecimal.
std::vector<std::string> WatchersOf(ino_t inode) {
  std::ostringstream mark;
  mark << " ino:" << std::hex << inode << " ";
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  while (struct dirent* entry = ::readdir(proc)) {
    std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
    for (const std::string& fd : Descriptors(pid)) {
      std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
      std::string line;
      bool watches = false;
      while (std::getline(info, line)) watches = watches || line.find(mark.str()) != std::string::npos;
      if (watches) {
        found.push_back(pid);
        break;
      }
    }
  }
  ::closedir(proc);
  return found;
}

TEST(NotifierTest, ItsHolderKeepsOnlyTheInstanceAndEndsWithIt) {
  testsupport::TempDir dir;
  struct stat st;
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  int notifier = dos::OpenNotifier();
  ASSERT_GE(notifier, 0);
  ASSERT_GE(::inotify_add_watch(notifier, dir.path().c_str(), IN_CREATE), 0);

  std::vector<std::string> holders;
  for (int tries = 0; tries < 100 && holders.empty(); ++tries) {
    holders = WatchersOf(st.st_ino);
    if (holders.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(holders.size(), 1u) << "no holder, or more than one";
  // The instance and the read end of its pipe: no standard stream, no lock.
  EXPECT_EQ(Descriptors(holders.front()).size(), 2u);

  dos::CloseNotifier(notifier);
  bool ended = false;
  for (int tries = 0; tries < 500 && !ended; ++tries) {
    ended = ::access(("/proc/" + holders.front()).c_str(), F_OK) != 0 || WatchersOf(st.st_ino).empty();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "the holder outlived the instance";
}

}  // namespace
