// BAG: for each node of \KARNOUT\KARN.CTL, gather a copy of the Karn of every
// conference that GCONSOL.CTL gives the node in \KARNWORK and have pkzip move
// the copies into the node's outbound bag; at the end the Karns leave
// \KARNOUT.
//
// \KARNWORK must hold nothing but the copies of the node in hand, or they end
// up in the wrong node's bag: copies left by a run that died are erased before
// the first node, and copies that pkzip did not take are erased after the
// node.  In the latter case no Karn is erased from \KARNOUT, so that the next
// BAG sends them all again: a repeat is better than a loss.
#include "karn/consolidate.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "common/console.h"
#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/pattern.h"
#include "common/dos/programs.h"
#include "common/dos/search.h"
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

bool GatheredCopiesLeft() { return dos::SearchDirectory(kGatheredPattern, dos::kArchive).code == 0; }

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

// Copies into \KARNWORK the first Karn in \KARNOUT of every conference that
// GCONSOL.CTL lists for the node, in the file's order.
void GatherKarns(const KarnCtlEntry& entry) {
  for (std::size_t i : ConsolRecordsOfNode(entry.Net, entry.Node)) {
    const ConsolRecord& record = ConsolTable[i];
    const std::string name = FirstWaitingKarn(record.ConfMajor, record.ConfMinor);
    if (name.empty()) continue;
    common::WriteLine("Copy " + InDirectory(kKarnOut, name) + " to " + kKarnWork);
    CopyAsText(InDirectory(kKarnOut, name), InDirectory(kKarnWork, name));
  }
}

// Has pkzip move the gathered copies into the node's bag, the first existing
// one or a new G0001 bag.
void PackGatheredKarns(const KarnCtlEntry& entry) {
  // Only "no more files" means nothing was gathered; any other failure of
  // the search leaves the decision to pkzip.
  if (dos::SearchDirectory(InDirectory(kKarnWork, "K*.E*"), dos::kArchive).code == dos::kNoMoreFiles) return;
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
  const int result =
      dos::RunProgram(config::ComSpec.str(), " /c pkzip -m " + InDirectory(kMailOut, bag) + " " + kGatheredPattern);
  // The node's Karns only count as packed when the interpreter ran, pkzip
  // ended with 0 and \KARNWORK is empty again.
  if (result == dos::kProgramNotStarted) {
    common::WriteFailureLine(common::kBell + ("COMSPEC " + config::ComSpec.str() + " could not be started"));
    PackingFailed = true;
  } else if (result == dos::kProgramEndUnknown) {
    common::WriteFailureLine(common::kBell + ("COMSPEC " + config::ComSpec.str() + " ran, but how it ended could not be learned"));
    PackingFailed = true;
  } else if (result != 0) {
    common::WriteFailureLine(common::kBell + ("pkzip failed with exit " + common::Decimal(result)));
    PackingFailed = true;
  }
  if (!GatheredCopiesLeft()) return;
  common::WriteFailureLine(common::kBell + ("pkzip did not move the Karns of " + entry.NetText + "/" + entry.NodeText +
                                     " into " + InDirectory(kMailOut, bag)));
  EraseGatheredCopies();
  PackingFailed = true;
}

}  // namespace

void ConsolidateKarns() {
  common::WriteLine();
  const dos::SearchResult waiting = dos::SearchDirectory(kKarnPattern, dos::kArchive);
  if (waiting.code == dos::kNoMoreFiles) {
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
  IndexWaitingKarns(waiting.entries);

  common::TextFile list;
  list.OpenRead(kKarnCtl);
  // That one listing is BAG's whole view of the waiting Karns, which are
  // erased at the end: a listing that failed must not pass for an empty
  // \KARNOUT.  (A missing \KARNOUT has failed the opening just above.)
  if (waiting.code != 0) common::Fail(waiting.code, "search " + kKarnPattern);
  do {
    // A copy of the line: copying a Karn reads into the same line buffer.
    const KarnCtlEntry entry = EntryOfLine(list.ReadLine());
    common::WriteLine(entry.Line);
    GatherKarns(entry);
    PackGatheredKarns(entry);
    common::WriteLine();
  } while (!list.AtEnd());
  list.Close();

  if (PackingFailed) {
    common::WriteLine("Keeping every Karn in " + kKarnOut + " for the next BAG");
    return;
  }
  common::WriteLine("Erasing Karns ... ");
  EraseKarns(kKarnOut);
  common::WriteLine();
}

void ClearConsolidation() {
  waitingKarns.clear();
  PackingFailed = false;
}

}  // namespace karn
