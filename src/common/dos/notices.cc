// Listings of names by their capitals, and the reading of inotify notices.
#include "common/dos/notices.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unordered_map>

#include "common/text.h"

namespace dos {

void AddName(NameListing& listing, const std::string& name) {
  std::vector<std::string>& variants = listing[common::UpperCase(name)];
  auto at = std::lower_bound(variants.begin(), variants.end(), name);
  if (at == variants.end() || *at != name) variants.insert(at, name);
}

void DropName(NameListing& listing, const std::string& name) {
  auto found = listing.find(common::UpperCase(name));
  if (found == listing.end()) return;
  std::vector<std::string>& variants = found->second;
  auto at = std::lower_bound(variants.begin(), variants.end(), name);
  if (at != variants.end() && *at == name) variants.erase(at);
  if (variants.empty()) listing.erase(found);
}

namespace {

// The write end of the pipe of each instance's holder: when it closes, the
// holder ends.
std::unordered_map<int, int> holders;

// The holder: keeps `notifier` open until `until` reads the end of the pipe.
// Runs in a child of a child, so it is nobody's to wait for; only calls
// that are safe after a fork of a program with threads.
[[noreturn]] void Hold(int notifier, int until) {
  const unsigned low = static_cast<unsigned>(std::min(notifier, until));
  const unsigned high = static_cast<unsigned>(std::max(notifier, until));
  if (low > 0) ::close_range(0, low - 1, 0);
  if (high > low + 1) ::close_range(low + 1, high - 1, 0);
  ::close_range(high + 1, ~0U, 0);
  char byte;
  while (::read(until, &byte, 1) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

}  // namespace

int OpenNotifier() {
  int notifier = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notifier < 0) return -1;
  // Without a holder the instance works all the same; only its end waits.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return notifier;
  pid_t child = ::fork();
  if (child == 0) {
    if (::fork() == 0) Hold(notifier, ends[0]);
    ::_exit(0);
  }
  ::close(ends[0]);
  if (child < 0) {
    ::close(ends[1]);
    return notifier;
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  holders[notifier] = ends[1];
  return notifier;
}

void CloseNotifier(int notifier) {
  if (notifier < 0) return;
  ::close(notifier);
  auto holder = holders.find(notifier);
  if (holder == holders.end()) return;
  ::close(holder->second);
  holders.erase(holder);
}

bool ReadNotices(int notifier, const std::function<bool(const struct inotify_event&)>& follow) {
  alignas(struct inotify_event) char buffer[16384];
  constexpr std::size_t kLargest = sizeof(struct inotify_event) + NAME_MAX + 1;
  for (;;) {
    ssize_t got = ::read(notifier, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    if (got <= 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += sizeof(struct inotify_event) + event->len;
      if (!follow(*event)) return false;
    }
    // A read that left room for another notice took the whole queue: no
    // second read is needed to find it empty.
    if (static_cast<std::size_t>(got) + kLargest <= sizeof buffer) return true;
  }
}

}  // namespace dos
