// karnmap: reads the Karns that systems of a network have kept or posted,
// merges them into one distribution tree per conference, draws each tree and
// names what is wrong with it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace karnmap {

// Exit codes.
constexpr int kNoProblem = 0;  // every tree drawn, nothing wrong found
constexpr int kProblems = 1;   // every tree drawn, problems listed on standard output
constexpr int kUnusable = 2;   // a usage error, no readable Karn, or a picture that could not be written

// ---- one Karn as its text says ----------------------------------------------

// A system as a sponsor or relay line names it.  Texts are code page 437
// bytes without their trailing blanks.
struct SystemEntry {
  std::string address, code, flag, city;
};

// A downstream node as its feeder's node line lists it.
struct NodeEntry {
  std::string address, code, flag, city, note;
  bool takesKarns = false;  // mark "K": the feeder sends it Karns
};

// The section a system wrote: the sponsor line or a relay line, and the
// nodes that system listed under it.
struct Section {
  SystemEntry system;
  int day = 0;                        // the day it wrote its line
  std::string time;                   // "HH:MM", the sponsor's only
  std::vector<std::string> sponsors;  // a relay's up-arrow entries, as written
  std::vector<NodeEntry> nodes;
};

struct Karn {
  std::string source;  // where it was read: a path, for a message also its number
  std::string tag, title;
  std::vector<Section> sections;  // the sponsor's first, then each relay's in the order it passed
};

// The report's first line begins with this.
extern const char* const kHeaderStart;

// Whether a text (its lines) is a routing report: its first line is the header.
bool IsKarnText(const std::vector<std::string>& lines);

// The Karn a report's lines hold; nullopt and the reason in `why` for a
// damaged one.  Box characters and their plain XOFF forms are both read.
std::optional<Karn> ParseKarn(const std::vector<std::string>& lines, const std::string& source, std::string& why);

// ---- reading the inputs ---------------------------------------------------

// The lines of a text: split at LF, a CR before the LF dropped, the text cut
// at its first Ctrl-Z (a DOS end-of-file mark).
std::vector<std::string> SplitLines(std::string_view bytes);

// Whether a name found in a directory is one karnmap reads: K*.E* or *.MES,
// case-blind.
bool IsInputName(const std::string& name);

// The files the arguments name: a file as it is, a directory searched through
// all its sub-directories for input names.  Sorted, each once.  An argument
// that does not exist is put into `missing`.
std::vector<std::string> InputFiles(const std::vector<std::string>& arguments, std::vector<std::string>& missing);

// Every Karn in one file: a message file (its first line a marker) split at
// its markers and only the messages that are Karns taken, any other file read
// as one Karn.  Each text passed over gets one line on standard error.
void ReadKarns(const std::string& path, std::vector<Karn>& karns);

// ---- merging ----------------------------------------------------------------

// A system of a conference's tree.
struct MapSystem {
  SystemEntry entry;
  std::string note;
  bool takesKarns = false;  // marked K under a feeder, or relayed a Karn
  bool sponsor = false;     // the conference's sponsor
  bool relayed = false;     // wrote a relay line
  int day = 0;              // the newest day it passed the Karn on
  int delay = 0;            // that day less the sponsor's day of the same Karn
  int entryRank = -1;       // how trustworthy entry is: own line over node line, newer over older
};

// A feeder passing the conference to a system, and the Karns that show it.
struct Feed {
  std::string feeder, system;
  std::set<std::string> sources;
};

enum class ProblemKind { kTwoFeeders, kLoop, kOtherSponsor, kDaysOutOfOrder, kLate };

// The word a problem is known by, in its line and in the picture.
const char* ProblemName(ProblemKind kind);

struct Problem {
  ProblemKind kind;
  std::vector<std::string> addresses;  // the systems it concerns, the one it is drawn at first
  std::string text;                    // what is wrong, in words (code page 437: it may quote a report)
  std::set<std::string> sources;
};

struct Conference {
  std::string tag, title;
  std::string sponsor;   // the address of the newest Karn's sponsor
  int sponsorDay = 0;    // that Karn's day
  std::string sponsorTime;
  std::map<std::string, MapSystem> systems;                // by address
  std::map<std::pair<std::string, std::string>, Feed> feeds;  // by feeder and system
  std::vector<Problem> problems;                           // in the order they are listed
  std::set<std::string> sources;
};

// All Karns merged, one tree per tag, with the problems found: a delay is a
// problem when it is above `maxDelay` days.  The result does not depend on
// the order of `karns`.
std::map<std::string, Conference> MergeKarns(std::vector<Karn> karns, int maxDelay);

// The plain line that lists a problem on standard output, in UTF-8.
std::string ProblemLine(const Conference& conference, const Problem& problem);

// ---- pictures -----------------------------------------------------------

// UTF-8 of code page 437 bytes, by the full 256-entry table (control
// characters as the screen shows them).
std::string Utf8FromCp437(std::string_view bytes);

// A code page 437 text made fit for a picture: box-drawing characters turned
// into plain ones, converted to UTF-8 and escaped for XML.
std::string XmlText(std::string_view bytes);

// "E05-012" for E05/012: a file name of safe characters only.
std::string FileStem(const std::string& tag);

// The date of a day number, as "1 Mar 1992".
std::string DayDate(int day);

// The picture of one conference's tree.  `standalone` adds the XML
// declaration that a file of its own carries; in an HTML page it is left out.
std::string DrawConference(const Conference& conference, int maxDelay, bool standalone);

// One HTML page holding every conference's picture and a table of contents.
std::string HtmlPage(const std::map<std::string, Conference>& conferences, int maxDelay);

// The command line: karnmap [-o DIR] [--html] [--max-delay N] INPUT...
int Main(int argc, const char* const* argv);

}  // namespace karnmap
