// BAG: for each node of \KARNOUT\KARN.CTL, gather a copy of the Karn of every
// conference that GCONSOL.CTL gives the node in \KARNWORK and have pkzip move
// the copies into the node's outbound bag; at the end the Karns leave
// \KARNOUT.
//
// \KARNWORK must hold nothing but the copies of the node in hand, or they end
// up in the wrong node's bag: copies left by a run that died are erased before
// the first node.  Copies that pkzip did not take are kept for that node
// alone, in \KARNWORK\NNNMMM (its net and node), and the next BAG packs them
// for it with the Karns of its night: the other nodes have theirs and must
// not receive them again, so the Karns in \KARNOUT are erased all the same.
// Kept copies go once they are as old as \KARNOUT's old Karns, so that a node
// failing night after night does not hoard them.
// At the end only the Karns of BAG's one listing are erased, never one
// that a host program put into \KARNOUT after it.
#include "karn/consolidate.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/console.h"
#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/pattern.h"
#include "common/dos/programs.h"
#include "common/dos/search.h"
#include "common/dos/sync.h"
#include "common/failure.h"
#include "common/text.h"
#include "common/textfile.h"
#include "config/runstate.h"
#include "karn/consoltable.h"
#include "karn/karnfiles.h"
#include "karn/workdirs.h"

namespace karn {

bool PackingFailed = false;

namespace {

const std::string kKarnPattern = InDirectory(kKarnOut, "K*.E*");
const std::string kGatheredPattern = InDirectory(kKarnWork, "*.*");

// What BAG takes from one line of KARN.CTL.  The texts go unchanged into the
// bag's name; the numbers pick the node's records of GCONSOL.CTL.
struct KarnCtlEntry {
  std::string Line;
  std::string NetText, NodeText;
  int16_t Net, Node;
};

// A net or node text of three digits: a bag's name is made of them, and a
// blank or a sign in it would name no bag, or another node's.
bool IsThreeDigits(const std::string& text) {
  return text.size() == 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool IsAddress(const KarnCtlEntry& entry) { return IsThreeDigits(entry.NetText) && IsThreeDigits(entry.NodeText); }

// Where the copies that a node's pkzip did not take wait for its next BAG.
std::string KeptDirectory(const KarnCtlEntry& entry) {
  return InDirectory(kKarnWork, common::ZeroPadded(entry.Net, 3) + common::ZeroPadded(entry.Node, 3));
}
bool IsKeptDirectoryName(const std::string& name) {
  return name.size() == 6 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool IsDirectory(const std::string& path) {
  const dos::SearchResult found = dos::SearchDirectory(path, dos::kDirectory);
  return found.code == 0 && found.entries.front().isDirectory;
}

// The kept directories of \KARNWORK, whatever nodes they are of.
std::vector<std::string> KeptDirectories() {
  std::vector<std::string> kept;
  const dos::SearchResult found = dos::SearchDirectory(InDirectory(kKarnWork, "??????"), dos::kDirectory);
  if (found.code != 0) return kept;
  for (const dos::DirEntry& entry : found.entries)
    if (entry.isDirectory && IsKeptDirectoryName(entry.name)) kept.push_back(InDirectory(kKarnWork, entry.name));
  return kept;
}

std::vector<dos::DirEntry> FilesIn(const std::string& directory) {
  dos::SearchResult found = dos::SearchDirectory(InDirectory(directory, "*.*"), dos::kArchive);
  return found.code == 0 ? std::move(found.entries) : std::vector<dos::DirEntry>{};
}

bool AnyKeptCopies() {
  for (const std::string& directory : KeptDirectories())
    if (!FilesIn(directory).empty()) return true;
  return false;
}

// Erases the kept copies that have grown old, and the kept directories that
// hold nothing any more.
void EraseOldKeptCopies() {
  for (const std::string& directory : KeptDirectories()) {
    std::vector<dos::DirEntry> files = FilesIn(directory);
    std::size_t left = files.size();
    for (const dos::DirEntry& file : files) {
      if (!IsOldKarn(file)) continue;
      common::WriteLine("Erasing old kept copy " + InDirectory(directory, file.name));
      dos::EraseFile(InDirectory(directory, file.name));
      --left;
    }
    if (left == 0) dos::TryRemoveDirectory(directory);
  }
}

// The kept directories that took copies in this run: those copies must be
// on the disk before the Karns they were made from are erased.
std::vector<std::string> keptThisRun;

KarnCtlEntry EntryOfLine(const std::string& line) {
  KarnCtlEntry entry;
  entry.Line = line;
  entry.NetText = common::Columns(line, 1, 3);
  entry.NodeText = common::Columns(line, 5, 3);
  entry.Net = common::ReadNumber(entry.NetText);
  entry.Node = common::ReadNumber(entry.NodeText);
  return entry;
}

// BAG's view of \KARNOUT, listed once: nothing but the final erasure
// changes \KARNOUT during BAG (the copies and their erasure are in
// \KARNWORK).  A conference's Karn is searched for as "K????" + minor +
// ".E" + major; such a name has the minor text from its 6th character to
// the end of its name part and the major text after the E of its
// extension, so the listing is indexed by those two texts, each name kept
// in the listing's name order.
std::unordered_map<std::string, std::vector<std::string>> waitingKarns;

std::string WaitingKey(const std::string& minor, const std::string& major) {
  return common::UpperCase(minor) + "." + common::UpperCase(major);
}

void IndexWaitingKarns(const std::vector<dos::DirEntry>& listing) {
  waitingKarns.clear();
  for (const dos::DirEntry& entry : listing) {
    const std::size_t dot = entry.name.rfind('.');
    if (dot == std::string::npos || dot < 5) continue;
    waitingKarns[WaitingKey(entry.name.substr(5, dot - 5), entry.name.substr(dot + 2))].push_back(entry.name);
  }
}

// The first waiting Karn of a conference in name order, as a search for its
// pattern finds it; empty when there is none.
std::string FirstWaitingKarn(int16_t major, int16_t minor) {
  const std::string minorText = common::ZeroPadded(minor, 3);
  const std::string majorText = common::ZeroPadded(major, 2);
  const auto found = waitingKarns.find(WaitingKey(minorText, majorText));
  if (found == waitingKarns.end()) return {};
  const std::string pattern = "K????" + minorText + ".E" + majorText;
  for (const std::string& name : found->second)
    if (dos::MatchesPattern(name, pattern)) return name;
  return {};
}

// Erases every file in \KARNWORK, naming each one on the console.
void EraseGatheredCopies() {
  dos::SearchResult found = dos::SearchDirectory(kGatheredPattern, dos::kArchive);
  if (found.code != 0) return;
  for (const dos::DirEntry& entry : found.entries) {
    common::WriteLine("Erasing leftover copy " + InDirectory(kKarnWork, entry.name));
    dos::EraseFile(InDirectory(kKarnWork, entry.name));
  }
}

void CopyAsText(const std::string& from, const std::string& to) {
  common::TextFile source;
  source.OpenRead(from);
  common::TextFile target;
  target.Create(to);
  // Read before the test: an empty Karn is copied as one empty line.
  do {
    target.WriteLine(source.ReadLine());
  } while (!source.AtEnd());
  target.Close();
  source.Close();
}

// Copies into `gathering` (\KARNWORK, or the node's kept directory) the first
// Karn in \KARNOUT of every conference that GCONSOL.CTL lists for the node,
// in the file's order.
void GatherKarns(const KarnCtlEntry& entry, const std::string& gathering) {
  for (std::size_t i : ConsolRecordsOfNode(entry.Net, entry.Node)) {
    const ConsolRecord& record = ConsolTable[i];
    // In capitals however the disk spells it: the copy and its member in
    // the bag take the name a DOS program would see.
    const std::string name = common::UpperCase(FirstWaitingKarn(record.ConfMajor, record.ConfMinor));
    if (name.empty()) continue;
    common::WriteLine("Copy " + InDirectory(kKarnOut, name) + " to " + gathering);
    CopyAsText(InDirectory(kKarnOut, name), InDirectory(gathering, name));
  }
}

// Keeps what pkzip left in `gathering` for the node alone: the copies leave
// \KARNWORK for its kept directory (already there when it was gathered in).
void KeepForNode(const KarnCtlEntry& entry, const std::string& gathering, const std::string& bag) {
  const std::string kept = KeptDirectory(entry);
  common::WriteFailureLine(common::kBell +
                           ("pkzip did not move the Karns of " + entry.NetText + "/" + entry.NodeText + " into " +
                            InDirectory(kMailOut, bag) + ": kept in " + kept + " for its next BAG"));
  PackingFailed = true;
  if (std::find(keptThisRun.begin(), keptThisRun.end(), kept) == keptThisRun.end()) keptThisRun.push_back(kept);
  if (gathering == kept) return;
  if (!IsDirectory(kept)) dos::MakeDirectory(kept);
  for (const dos::DirEntry& file : FilesIn(gathering))
    dos::RenameFile(InDirectory(gathering, file.name), InDirectory(kept, file.name));
}

// Has pkzip move the gathered copies into the node's bag, the first existing
// one or a new G0001 bag.
void PackGatheredKarns(const KarnCtlEntry& entry, const std::string& gathering) {
  // Only "no more files" means nothing was gathered; any other failure of
  // the search leaves the decision to pkzip.
  if (dos::SearchDirectory(InDirectory(gathering, "K*.E*"), dos::kArchive).code == dos::kNoMoreFiles) return;
  dos::SearchResult bags =
      dos::SearchDirectory(InDirectory(kMailOut, "G0???" + entry.NodeText + "." + entry.NetText), dos::kArchive);
  std::string bag;
  if (bags.code == 0) {
    bag = bags.entries.front().name;
    common::WriteLine("Adding to " + bag);
  } else {
    bag = "G0001" + entry.NodeText + "." + entry.NetText;
    common::WriteLine("Creating G0 bag for " + entry.Line);
  }
  const int result = dos::RunProgram(
      config::ComSpec.str(), " /c pkzip -m " + InDirectory(kMailOut, bag) + " " + InDirectory(gathering, "*.*"));
  // The node's Karns only count as packed when the interpreter ran, pkzip
  // ended with 0 and \KARNWORK is empty again.
  if (result == dos::kProgramNotStarted) {
    common::WriteFailureLine(common::kBell + ("COMSPEC " + config::ComSpec.str() + " could not be started"));
    const std::string problem = dos::ProgramProblem(config::ComSpec.str());
    common::WriteExplanation("COMSPEC is " + config::ComSpec.str() + ": " +
                             (problem.empty() ? std::string("it could not be started") : problem));
    PackingFailed = true;
  } else if (result == dos::kProgramEndUnknown) {
    common::WriteFailureLine(common::kBell +
                             ("COMSPEC " + config::ComSpec.str() + " ran, but how it ended could not be learned"));
    PackingFailed = true;
  } else if (const int signal = dos::EndingSignal(result)) {
    common::WriteFailureLine(common::kBell +
                             ("COMSPEC " + config::ComSpec.str() + " was ended by signal " + common::Decimal(signal)));
    PackingFailed = true;
  } else if (result != 0) {
    common::WriteFailureLine(common::kBell + ("pkzip failed with exit " + common::Decimal(result)));
    PackingFailed = true;
  }
  if (!FilesIn(gathering).empty()) {
    KeepForNode(entry, gathering, bag);
    return;
  }
  // The node has had everything kept for it.
  if (gathering != kKarnWork) dos::TryRemoveDirectory(gathering);
}

// Brings the copies kept in this run to the disk, each file and then its
// directory, and \KARNWORK for the kept directories made or filled from it:
// only what BAG wrote is waited for, not every program's unwritten data on
// the file system.
void SyncKeptCopies() {
  if (keptThisRun.empty()) return;
  for (const std::string& directory : keptThisRun) {
    for (const dos::DirEntry& file : FilesIn(directory)) dos::SyncClosedFile(InDirectory(directory, file.name));
    dos::SyncDirectory(directory);
  }
  dos::SyncDirectory(kKarnWork);
}

}  // namespace

void ConsolidateKarns() {
  common::WriteLine();
  const dos::SearchResult waiting = dos::SearchDirectory(kKarnPattern, dos::kArchive);
  // Copies kept for a node are waiting Karns too.
  if (waiting.code == dos::kNoMoreFiles && !AnyKeptCopies()) {
    common::WriteLine("No Karns waiting");
    return;
  }
  common::WriteLine("Consolidating Karns ...");
  // The first record is read before the end is tested: an empty file ends
  // the run with 100, like a file with a short last record.
  ReadConsolTable(SelectForm::kReadFirst);
  if (dos::SearchDirectory(kKarnCtl, dos::kArchive).code == dos::kNoMoreFiles) {
    common::WriteLine(common::kBell + ("Unable to find " + kKarnCtl));
    throw common::EndRun{0};
  }
  EraseGatheredCopies();
  EraseOldKeptCopies();
  IndexWaitingKarns(waiting.entries);

  common::TextFile list;
  list.OpenRead(kKarnCtl);
  // That one listing is BAG's whole view of the waiting Karns, which are
  // erased at the end: a listing that failed must not pass for an empty
  // \KARNOUT.  (A missing \KARNOUT has failed the opening just above.)
  if (waiting.code != 0 && waiting.code != dos::kNoMoreFiles) common::Fail(waiting.code, "search", kKarnPattern);
  int lineNumber = 0;
  do {
    // A copy of the line: copying a Karn reads into the same line buffer.
    const KarnCtlEntry entry = EntryOfLine(list.ReadLine());
    ++lineNumber;
    common::WriteLine(entry.Line);
    // An empty line is read as node 0/0, as ever (an empty KARN.CTL is one
    // empty line); any other line must name its node in three digits each.
    if (IsAddress(entry) || entry.Line.empty()) {
      const std::string kept = KeptDirectory(entry);
      const std::string gathering = IsDirectory(kept) ? kept : kKarnWork;
      GatherKarns(entry, gathering);
      PackGatheredKarns(entry, gathering);
    } else {
      common::WriteLine(common::kBell + ("KARN.CTL line " + common::Decimal(lineNumber)) + ": '" +
                        common::Columns(entry.Line, 1, 7) + "' is no NNN/NNN address: passed over");
    }
    common::WriteLine();
  } while (!list.AtEnd());
  list.Close();

  // The other nodes have their Karns; a node that has not, has its copies
  // kept, on the disk before the Karns they were made from go.
  SyncKeptCopies();
  common::WriteLine("Erasing Karns ... ");
  // Only what the one listing saw was considered for packing: a Karn that
  // came after it waits for the next BAG instead of going unsent.
  EraseListedKarns(kKarnOut, waiting);
  common::WriteLine();
}

void ClearConsolidation() {
  waitingKarns.clear();
  PackingFailed = false;
  keptThisRun.clear();
}

}  // namespace karn
