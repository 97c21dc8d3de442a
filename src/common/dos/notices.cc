// Listings of names by their capitals, and the reading of inotify notices.
#include "common/dos/notices.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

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
