// Shared fixtures: temporary host trees, file helpers, and running the built
// programs with a fixed clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/headercodec.h"

namespace testsupport {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative ("/" separated host path).
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Host-side file helpers (plain POSIX paths, parents created as needed).
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Names in a host directory, sorted; empty when it does not exist.
std::vector<std::string> ListDirectory(const std::string& path);
void MakeReadOnly(const std::string& path);
// Sets a file's modification time (local time).
void SetFileDate(const std::string& path, int year, int month, int day, int hour = 12);

// Lines joined, each ended by CR LF.
std::string Crlf(const std::vector<std::string>& lines);

// Points drive C: of the in-process DOS layer at `root` and fixes its clock;
// for tests that call the operations directly.  Also clears every table.
void UseRoot(const std::string& root, int year = 1992, int month = 3, int day = 7, int hour = 9, int minute = 5,
             int dayOfWeek = 6);

// One NODELIST.BBS line in its fixed columns (no line end).
std::string NodelistLine(const std::string& address, const std::string& note, const std::string& code,
                         const std::string& city, const std::string& flag);
// GCONSOL.CTL records.
struct Consol {
  int16_t net, node, major, minor, dayStamp;
};
std::string ConsolBytes(const std::vector<Consol>& records);
// One 128-byte message header.
std::string HeaderBytes(int16_t number, const std::string& to = "Sysop", uint8_t flags = 16, uint8_t status = 0,
                        uint8_t attribute = 1, const std::string& from = "Someone",
                        const std::string& subject = "Subject");

// The sponsor host tree that most whole-program tests start from: system
// 012/001 of Riverton, sponsoring E05/012 (area C:\ECHO\E05012, one message
// numbered 9), netmail area C:\NETMAIL, ZIRARU C:\BBS, empty \MAILIN,
// \MAILOUT\GCONSOL.CTL with node 012/003 for E05/012, KARN.CTL naming 012/003.
void BuildSponsorTree(const std::string& root);

struct RunResult {
  int exitCode;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// What execve(2) needs to run `program` with `args` in exactly `env` (PATH
// added when `env` has none); argv and envp point into `strings`.
struct ExecLine {
  std::vector<std::string> strings;
  std::vector<char*> argv, envp;
};
void MakeExecLine(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, ExecLine& line);

// Runs a program with exactly `env` (PATH is added), output captured.
// `inChild`, when given, runs in the child before the program starts (to
// take on another user, say); false from it ends the child with 126.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& workingDirectory,
                     const std::function<bool()>& inChild = {});

// The environment of a karn run on `root`: KARN_ROOT, ZIRARU=C:\BBS,
// COMSPEC=karncmd, and the clock fixed at `fakeTime` ("1992-03-07 09:05:00")
// through a preloaded libfaketime.  Entries of `extra` replace or add; an
// empty value removes the variable.
std::map<std::string, std::string> KarnEnvironment(const std::string& root, const std::string& fakeTime,
                                                   const std::map<std::string, std::string>& extra = {});

RunResult RunKarn(const std::string& root, const std::vector<std::string>& args,
                  const std::string& fakeTime = "1992-03-07 09:05:00",
                  const std::map<std::string, std::string>& extra = {});

std::string KarnBinary();
std::string KarncmdBinary();
// The header tool: the fields of a MESSAGE.CTL's last header, one a line.
std::string MsgheaderBinary();

}  // namespace testsupport
