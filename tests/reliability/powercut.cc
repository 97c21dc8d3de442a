// The power-cut model: inodes with cached and durable content, directories
// with cached and durable entries, replayed from a journal.
#include "reliability/powercut.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/hosttree.h"

namespace fs = std::filesystem;

namespace powercut {

namespace {

// Replays a journal over an in-memory tree of inodes and tells what a disk would hold after a cut.
// ParseJournal turns text into effects; AfterCut loads the starting drive as fully durable,
// applies the effects in order and collects the result for one loss. Changes touch only the cached
// side of an inode; fsync and dirsync copy that side to the durable one, and the loss decides
// which side Collect reads. Inodes name each other by index and are not removed during a replay,
// so an erased or replaced file can still be reached through durable entries.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    // The piece after the last tab is pushed before returning, so even an empty line yields one
    // field; ParseJournal relies on this when it reads f[0].
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::string FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex: " + hex);
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    // stoi stops quietly at the first character it cannot use, so "0g" would decode as 0 without
    // this check. Upper-case digits are refused too.
    if (pair.find_first_not_of("0123456789abcdef") != std::string::npos) throw std::runtime_error("bad hex: " + hex);
    bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
  }
  return bytes;
}

long long Number(const std::string& text) {
  // Digits only: stoll alone would also take "-1", " 5" or "5x".
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    throw std::runtime_error("bad number: " + text);
  return std::stoll(text);
}

// Entries map a name to an index in Disk::inodes, so a rename moves the name and leaves the
// content and its sync state alone.
struct Inode {
  bool directory = false;
  std::string cached, durable;                               // a file's content
  std::map<std::string, int> cachedEntries, durableEntries;  // a directory's
};

// The replay: inode 0 is the root directory.
struct Disk {
  std::vector<Inode> inodes;
  std::string root;

  std::vector<std::string> Components(const std::string& hostPath) const {
    // The added "/" keeps a sibling such as "/drive2/X" from passing as part of "/drive".
    if (hostPath != root && !hostPath.starts_with(root + "/"))
      throw std::runtime_error("outside the drive: " + hostPath);
    std::vector<std::string> parts;
    std::stringstream rest(hostPath.substr(root.size()));
    for (std::string part; std::getline(rest, part, '/');)
      if (!part.empty()) parts.push_back(part);
    return parts;
  }
  // The directory that holds `hostPath`, through cached entries, and its name.
  std::pair<int, std::string> Parent(const std::string& hostPath) const {
    std::vector<std::string> parts = Components(hostPath);
    if (parts.empty()) throw std::runtime_error("the root itself: " + hostPath);
    int at = 0;
    // Stops before the last part, which need not exist yet; create, mkdir and a rename's target
    // depend on that. "/drive/ECHO/ROZURU/00001.MES" walks ECHO and ROZURU, then returns ROZURU's
    // index with "00001.MES".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const auto& entries = inodes[at].cachedEntries;
      const auto found = entries.find(parts[i]);
      if (found == entries.end() || !inodes[found->second].directory)
        throw std::runtime_error("no such directory on the way to " + hostPath);
      at = found->second;
    }
    return {at, parts.back()};
  }
  int Find(const std::string& hostPath) const {
    // The root has no entry in a parent, and Parent throws for it, so it is answered here; a
    // dirsync of the root needs this.
    if (Components(hostPath).empty()) return 0;
    const auto [parent, name] = Parent(hostPath);
    const auto found = inodes[parent].cachedEntries.find(name);
    if (found == inodes[parent].cachedEntries.end()) throw std::runtime_error("no such file: " + hostPath);
    return found->second;
  }
  int FindFile(const std::string& hostPath) const {
    const int inode = Find(hostPath);
    if (inodes[inode].directory) throw std::runtime_error("a directory: " + hostPath);
    return inode;
  }
  // Growing the vector can move every inode, so references into it must not be used after this
  // call; the returned index stays valid.
  int Add(bool directory) {
    inodes.push_back(Inode{});
    inodes.back().directory = directory;
    return static_cast<int>(inodes.size()) - 1;
  }
};

std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

void Load(Disk& disk, const Drive& before) {
  disk.inodes.assign(1, Inode{});
  disk.inodes[0].directory = true;
  std::map<std::string, int> directories = {{"", 0}};
  // Returns the inode of a directory, making its missing ancestors first, so the order of the
  // listed directories does not matter and a file's unlisted directory is made as well. The lambda
  // receives itself as `self` in order to recurse; the "" entry ends the recursion at the root.
  auto directory = [&](const std::string& path, auto& self) -> int {
    const auto found = directories.find(path);
    if (found != directories.end()) return found->second;
    const fs::path p(path);
    const int parent = self(p.has_parent_path() ? p.parent_path().string() : "", self);
    const int made = disk.Add(true);
    disk.inodes[parent].cachedEntries[p.filename().string()] = made;
    return directories[path] = made;
  };
  for (const std::string& path : before.directories) directory(path, directory);
  for (const auto& [path, bytes] : before.files) {
    const fs::path p(path);
    const int parent = directory(p.has_parent_path() ? p.parent_path().string() : "", directory);
    const int file = disk.Add(false);
    disk.inodes[file].cached = bytes;
    disk.inodes[parent].cachedEntries[p.filename().string()] = file;
  }
  // Runs once the tree is complete, so that every starting name and byte counts as already synced.
  for (Inode& inode : disk.inodes) {
    inode.durable = inode.cached;
    inode.durableEntries = inode.cachedEntries;
  }
}

void Apply(Disk& disk, const Effect& e) {
  if (e.kind == "create") {
    const auto [parent, name] = disk.Parent(e.path);
    auto& entries = disk.inodes[parent].cachedEntries;
    const auto found = entries.find(name);
    if (found != entries.end() && !disk.inodes[found->second].directory) {
      // The existing inode is reused, so its durable content outlives the truncation: "H1"
      // recreated and written as "new" without an fsync is still "H1" when unsynced data is lost.
      disk.inodes[found->second].cached.clear();
    } else {
      const int file = disk.Add(false);
      // Looks the parent up again because Add may have invalidated `entries`.
      disk.inodes[parent].cachedEntries[name] = file;
    }
  } else if (e.kind == "write") {
    std::string& content = disk.inodes[disk.FindFile(e.path)].cached;
    const auto end = static_cast<std::size_t>(e.offset) + e.bytes.size();
    // Fills any gap before the offset with NULs and makes room for the replace. Writing "T2" at 2
    // into "T1" gives end 4, a resize to 4 bytes, then "T1T2"; a write inside the content leaves
    // the length alone.
    if (content.size() < end) content.resize(end, '\0');
    content.replace(static_cast<std::size_t>(e.offset), e.bytes.size(), e.bytes);
  } else if (e.kind == "truncate") {
    disk.inodes[disk.FindFile(e.path)].cached.resize(static_cast<std::size_t>(e.offset), '\0');
  } else if (e.kind == "rename") {
    const int moved = disk.Find(e.path);
    const auto [from, fromName] = disk.Parent(e.path);
    const auto [to, toName] = disk.Parent(e.other);
    // Erasing before setting keeps the entry when both paths are the same. Each directory's
    // durable entries wait for its own dirsync: after a move between directories, syncing only the
    // target leaves both names durable, syncing only the source leaves neither.
    disk.inodes[from].cachedEntries.erase(fromName);
    disk.inodes[to].cachedEntries[toName] = moved;
  } else if (e.kind == "erase") {
    // Called only for its exceptions: a missing name or a directory is refused before anything
    // changes.
    disk.FindFile(e.path);
    const auto [parent, name] = disk.Parent(e.path);
    disk.inodes[parent].cachedEntries.erase(name);
  } else if (e.kind == "mkdir") {
    const auto [parent, name] = disk.Parent(e.path);
    if (disk.inodes[parent].cachedEntries.count(name)) throw std::runtime_error("mkdir over an entry: " + e.path);
    const int made = disk.Add(true);
    disk.inodes[parent].cachedEntries[name] = made;
  } else if (e.kind == "rmdir") {
    const int removed = disk.Find(e.path);
    if (!disk.inodes[removed].directory || !disk.inodes[removed].cachedEntries.empty())
      throw std::runtime_error("rmdir of no empty directory: " + e.path);
    const auto [parent, name] = disk.Parent(e.path);
    disk.inodes[parent].cachedEntries.erase(name);
  } else if (e.kind == "fsync") {
    Inode& file = disk.inodes[disk.FindFile(e.path)];
    // Makes the content durable but not the name; a new file still vanishes with unsynced entries
    // until its directory is synced.
    file.durable = file.cached;
  } else if (e.kind == "dirsync") {
    Inode& directory = disk.inodes[disk.Find(e.path)];
    if (!directory.directory) throw std::runtime_error("dirsync of a file: " + e.path);
    // Covers this directory's own names only, neither the contents of its files nor the entries of
    // its subdirectories.
    directory.durableEntries = directory.cachedEntries;
  } else {
    throw std::runtime_error("unknown effect " + e.kind);
  }
}

std::string Content(const Inode& file, Loss loss) {
  switch (loss) {
    case Loss::kUnsyncedEntries: return file.cached;
    case Loss::kUnsyncedData:
    case Loss::kBoth: return file.durable;
    case Loss::kDataKeptNames: {
      // Takes the cached size and keeps a byte only where the durable content has the same one at
      // that position: cached "H1H2" over durable "H1" reads as "H1" and two NULs.
      std::string kept = file.cached;
      for (std::size_t i = 0; i < kept.size(); ++i)
        if (i >= file.durable.size() || file.durable[i] != kept[i]) kept[i] = '\0';
      return kept;
    }
  }
  return {};
}

void Collect(const Disk& disk, int directory, const std::string& path, Loss loss, Drive& drive) {
  const Inode& here = disk.inodes[directory];
  const bool durableNames = loss == Loss::kUnsyncedEntries || loss == Loss::kBoth;
  // The same choice holds at each level, so with durable names a synced subdirectory is still lost
  // if its parent's entry for it was not synced.
  for (const auto& [name, inode] : durableNames ? here.durableEntries : here.cachedEntries) {
    const std::string child = Join(path, name);
    if (disk.inodes[inode].directory) {
      drive.directories.push_back(child);
      Collect(disk, inode, child, loss, drive);
    } else {
      drive.files[child] = Content(disk.inodes[inode], loss);
    }
  }
}

}  // namespace

std::vector<Effect> ParseJournal(const std::string& text) {
  std::vector<Effect> effects;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> f = SplitTabs(line);
    Effect e;
    e.kind = f[0];
    // Counts include the kind itself. An unknown kind gets 2 here and, if it has two fields, is
    // refused by the last branch below.
    const std::size_t wanted = e.kind == "write" ? 4 : e.kind == "rename" || e.kind == "truncate" ? 3 : 2;
    if (f.size() != wanted)
      throw std::runtime_error("journal line with " + std::to_string(f.size()) + " fields: " + line);
    e.path = f[1];
    if (e.kind == "write") {
      e.offset = Number(f[2]);
      e.bytes = FromHex(f[3]);
    } else if (e.kind == "truncate") {
      e.offset = Number(f[2]);
    } else if (e.kind == "rename") {
      e.other = f[2];
    } else if (e.kind != "create" && e.kind != "erase" && e.kind != "mkdir" && e.kind != "rmdir" && e.kind != "fsync" &&
               e.kind != "dirsync") {
      throw std::runtime_error("unknown journal line: " + line);
    }
    effects.push_back(std::move(e));
  }
  return effects;
}

const char* LossName(Loss loss) {
  switch (loss) {
    case Loss::kUnsyncedData: return "unsynced data lost";
    case Loss::kUnsyncedEntries: return "unsynced directory changes lost";
    case Loss::kBoth: return "unsynced data and directory changes lost";
    case Loss::kDataKeptNames: return "names kept, unsynced data lost";
  }
  return "?";
}

Drive AfterCut(const Drive& before, const std::string& root, const std::vector<Effect>& effects, Loss loss) {
  Disk disk;
  // Trailing slashes come off because Components appends its own: "/drive/" would otherwise be
  // matched as "/drive//" and refuse the drive's paths.
  disk.root = root;
  while (disk.root.size() > 1 && disk.root.back() == '/') disk.root.pop_back();
  Load(disk, before);
  for (const Effect& e : effects) Apply(disk, e);
  Drive after;
  Collect(disk, 0, "", loss, after);
  // The walk's order is not plain string order: it gives "A", "A/B", "A-C", while sorting puts
  // "A-C" before "A/B". ReadDrive sorts likewise, so the two results can be compared.
  std::sort(after.directories.begin(), after.directories.end());
  return after;
}

Drive ReadDrive(const std::string& root) {
  Drive drive;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    // Tested first because is_directory and is_regular_file follow a link to its target.
    if (it->is_symlink()) continue;
    if (it->is_directory())
      drive.directories.push_back(relative);
    else if (it->is_regular_file())
      drive.files[relative] = testsupport::ReadFile(it->path().string());
  }
  std::sort(drive.directories.begin(), drive.directories.end());
  return drive;
}

void WriteDrive(const Drive& drive, const std::string& root) {
  fs::create_directories(root);
  // Parents are made along the way, so the list may come in any order; the listed directories
  // exist before the files are written.
  for (const std::string& directory : drive.directories) fs::create_directories(root + "/" + directory);
  for (const auto& [path, bytes] : drive.files) testsupport::WriteFile(root + "/" + path, bytes);
}

}  // namespace powercut
