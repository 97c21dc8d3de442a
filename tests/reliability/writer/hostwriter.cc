// A host program that writes to the drive while a run works: what the
// writer hook of the DOS layer runs in the concurrent-writer sweep.
//
//   hostwriter ACTION ROOT LOG [NAME CONTENTFILE]
//
// ACTION is one of
//   packet   add a packet to every bag in \MAILIN and \MAILOUT (as a host
//            packer does: the bag rewritten and renamed, no lock taken);
//   header   change the reply link (bytes 120-121) of every whole header of
//            every MESSAGE.CTL, in place, as the BBS does;
//   karn     drop a new Karn into \KARNOUT, of conference E07/2nn where nn
//            counts the writer's runs (each run drops a Karn of its own);
//   lower    make the Karn NAME, spelt in small letters, in \KARNIN with the
//            bytes of CONTENTFILE, unless a file of that name in any case
//            stands there;
//   variant  rename every Karn in \KARNOUT, \KARNIN and \KARNWORK to
//            another spelling of its name (small letters, or capitals when
//            it has none).
// Each thing written is appended to LOG as one line, for the checks:
//   packet BAGPATH MEMBER HEXBYTES / header CTLPATH INDEX VALUE /
//   karn PATH HEXBYTES / lower PATH / variant FROM TO
// (paths below ROOT, "/" separated), after a line "run" for each run.  Errors are ignored: a writer that
// cannot write has written nothing to check.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/hex.h"

namespace {

std::string root, logPath;

std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir((root + "/" + directory).c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool IsKarn(const std::string& name) {
  const std::string upper = Upper(name);
  const auto dot = upper.find('.');
  return upper.size() > 1 && upper[0] == 'K' && dot != std::string::npos && dot + 1 < upper.size() &&
         upper[dot + 1] == 'E' && upper.find('~') == std::string::npos;
}

using reliability::Hex;

// How many times the writer has run before in this run (lines of the log
// that mark a run).
int Serial() {
  std::ifstream log(logPath);
  std::string line;
  int runs = 0;
  while (std::getline(log, line))
    if (line == "run") ++runs;
  return runs;
}

void Log(const std::string& line) {
  std::ofstream log(logPath, std::ios::app);
  log << line << "\n";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void AddPackets(int serial) {
  for (const std::string directory : {"MAILIN", "MAILOUT"}) {
    for (const std::string& name : Names(directory)) {
      if (Upper(name).rfind("G0", 0) != 0 || name.find('.') == std::string::npos) continue;
      const std::string path = root + "/" + directory + "/" + name;
      int error = 0;
      zip_t* bag = zip_open(path.c_str(), 0, &error);
      if (!bag) continue;
      const std::string member = "HOST" + std::to_string(1000 + serial) + ".PKT";
      // The bytes must outlive zip_close.
      static std::vector<std::string> contents;
      contents.push_back("host packet " + std::to_string(serial) + " for " + name);
      zip_source_t* source = zip_source_buffer(bag, contents.back().data(), contents.back().size(), 0);
      if (!source || zip_file_add(bag, member.c_str(), source, ZIP_FL_ENC_CP437 | ZIP_FL_OVERWRITE) < 0) {
        if (source) zip_source_free(source);
        zip_discard(bag);
        continue;
      }
      if (zip_close(bag) != 0) {
        zip_discard(bag);
        continue;
      }
      Log("packet " + directory + "/" + name + " " + member + " " + Hex(contents.back()));
    }
  }
}

void FindControlFiles(const std::string& directory, std::vector<std::string>& found) {
  for (const std::string& name : Names(directory)) {
    const std::string path = directory.empty() ? name : directory + "/" + name;
    if (name == "MESSAGE.CTL")
      found.push_back(path);
    else if (DIR* dir = ::opendir((root + "/" + path).c_str())) {
      ::closedir(dir);
      FindControlFiles(path, found);
    }
  }
}

void ChangeHeaders(int serial) {
  std::vector<std::string> files;
  FindControlFiles("", files);
  const unsigned value = 0x4000u + static_cast<unsigned>(serial);
  const unsigned char link[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
  for (const std::string& file : files) {
    const int fd = ::open((root + "/" + file).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    for (off_t at = 0; at + 128 <= size; at += 128)
      if (::pwrite(fd, link, 2, at + 120) == 2)
        Log("header " + file + " " + std::to_string(at / 128) + " " + std::to_string(value));
    ::close(fd);
  }
}

void DropKarn(int serial) {
  char name[32];
  std::snprintf(name, sizeof name, "K1893%03d.E07", 200 + serial);
  const std::string text = "Echomail routing report generated by KARN  2.1\r\n\r\nE07/" + std::to_string(200 + serial) +
                           " Dropped by the host\r\n\r\n012/001 AB C Riverton (Sponsor) E1893  9:5\r\n   \xBA\r\n\r\n";
  const std::string path = std::string("KARNOUT/") + name;
  const int fd = ::open((root + "/" + path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (whole) Log("karn " + path + " " + Hex(text));
}

void MakeLowerCase(const std::string& name, const std::string& contentFile) {
  for (const std::string& existing : Names("KARNIN"))
    if (Upper(existing) == Upper(name)) return;
  const std::string path = "KARNIN/" + Lower(name);
  const std::string bytes = ReadAll(contentFile);
  const int fd = ::open((root + "/" + path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (whole) Log("lower " + path);
}

void MakeVariants() {
  for (const std::string directory : {"KARNOUT", "KARNIN", "KARNWORK"}) {
    for (const std::string& name : Names(directory)) {
      if (!IsKarn(name)) continue;
      const std::string other = Lower(name) != name ? Lower(name) : Upper(name);
      const std::string from = directory + "/" + name, to = directory + "/" + other;
      if (::renameat2(AT_FDCWD, (root + "/" + from).c_str(), AT_FDCWD, (root + "/" + to).c_str(), RENAME_NOREPLACE) ==
          0)
        Log("variant " + from + " " + to);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: hostwriter ACTION ROOT LOG [NAME CONTENTFILE]\n");
    return 2;
  }
  const std::string action = argv[1];
  root = argv[2];
  logPath = argv[3];
  const int serial = Serial();
  Log("run");
  if (action == "packet")
    AddPackets(serial);
  else if (action == "header")
    ChangeHeaders(serial);
  else if (action == "karn")
    DropKarn(serial);
  else if (action == "lower" && argc >= 6)
    MakeLowerCase(argv[4], argv[5]);
  else if (action == "variant")
    MakeVariants();
  else
    return 2;
  return 0;
}
