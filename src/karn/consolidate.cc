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

#include "common/console.h"
#include "common/dos.h"
#include "common/failure.h"
#include "common/recordfile.h"
#include "common/text.h"
#include "common/textfile.h"
#include "config/runstate.h"
#include "karn/karnfiles.h"

namespace karn {

std::vector<ConsolRecord> ConsolTable;
int ConsolCount = 0;
bool PackingFailed = false;

namespace {

const std::string kKarnPattern = "\\KARNOUT\\K*.E*";
const std::string kGatheredPattern = "\\KARNWORK\\*.*";

// What BAG takes from one line of KARN.CTL.  The texts go unchanged into the
// bag's name; the numbers pick the node's records of GCONSOL.CTL.
struct KarnNode {
  std::string Line;
  std::string NetText, NodeText;
  int16_t Net, Node;
};

KarnNode NodeOfLine(const std::string& line) {
  KarnNode node;
  node.Line = line;
  node.NetText = common::Columns(line, 1, 3);
  node.NodeText = common::Columns(line, 5, 3);
  node.Net = common::ReadNumber(node.NetText);
  node.Node = common::ReadNumber(node.NodeText);
  return node;
}

void ReadConsolTable() {
  common::RecordFile file;
  file.Open("\\MAILOUT\\GCONSOL.CTL", kConsolRecordSize);
  // The first record is read before the end is tested: an empty file ends
  // the run with 100, like a file with a short last record.
  do {
    ConsolTable.push_back(ReadConsolRecord(file));
  } while (!file.AtEnd());
  ConsolCount = static_cast<int>(ConsolTable.size());
  file.Close();
}

// Erases every file in \KARNWORK, naming each one on the console.
void EraseGatheredCopies() {
  dos::SearchResult found = dos::SearchDirectory(kGatheredPattern, dos::kArchive);
  if (found.code != 0) return;
  for (const dos::DirEntry& entry : found.entries) {
    common::WriteLine("Erasing leftover copy \\KARNWORK\\" + entry.name);
    dos::EraseFile("\\KARNWORK\\" + entry.name);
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
// GCONSOL.CTL lists for the node.
void GatherKarns(const KarnNode& node) {
  for (int i = 0; i < ConsolCount; ++i) {
    const ConsolRecord& record = ConsolTable[i];
    if (record.Net != node.Net || record.Node != node.Node) continue;
    std::string pattern = "\\KARNOUT\\K????" + common::ZeroPadded(record.ConfMinor, 3) + ".E" +
                          common::ZeroPadded(record.ConfMajor, 2);
    dos::SearchResult found = dos::SearchDirectory(pattern, dos::kArchive);
    if (found.code != 0) continue;
    const std::string& name = found.entries.front().name;
    common::WriteLine("Copy \\KARNOUT\\" + name + " to \\KARNWORK");
    CopyAsText("\\KARNOUT\\" + name, "\\KARNWORK\\" + name);
  }
}

// Has pkzip move the gathered copies into the node's bag, the first existing
// one or a new G0001 bag.
void PackGatheredKarns(const KarnNode& node) {
  // Only "no more files" means nothing was gathered; any other failure of
  // the search leaves the decision to pkzip.
  if (dos::SearchDirectory("\\KARNWORK\\K*.E*", dos::kArchive).code == dos::kNoMoreFiles) return;
  dos::SearchResult bags =
      dos::SearchDirectory("\\MAILOUT\\G0???" + node.NodeText + "." + node.NetText, dos::kArchive);
  std::string bag;
  if (bags.code == 0) {
    bag = bags.entries.front().name;
    common::WriteLine("Adding to " + bag);
  } else {
    bag = "G0001" + node.NodeText + "." + node.NetText;
    common::WriteLine("Creating G0 bag for " + node.Line);
  }
  dos::RunProgram(config::ComSpec.str(), " /c pkzip -m \\MAILOUT\\" + bag + " \\KARNWORK\\*.*");
  // pkzip's outcome is judged by its effect: it has done its work when
  // \KARNWORK is empty again.
  if (!GatheredCopiesLeft()) return;
  common::WriteLine(std::string(1, common::kBell) + "pkzip did not move the Karns of " + node.NetText + "/" +
                    node.NodeText + " into \\MAILOUT\\" + bag);
  EraseGatheredCopies();
  PackingFailed = true;
}

}  // namespace

void ConsolidateKarns() {
  common::WriteLine();
  if (dos::SearchDirectory(kKarnPattern, dos::kArchive).code == dos::kNoMoreFiles) {
    common::WriteLine("No Karns waiting");
    return;
  }
  common::WriteLine("Consolidating Karns ...");
  ReadConsolTable();
  if (dos::SearchDirectory("\\KARNOUT\\KARN.CTL", dos::kArchive).code == dos::kNoMoreFiles) {
    common::WriteLine(std::string(1, common::kBell) + "Unable to find \\KARNOUT\\KARN.CTL");
    throw common::EndRun{0};
  }
  EraseGatheredCopies();

  common::TextFile list;
  list.OpenRead("\\KARNOUT\\KARN.CTL");
  do {
    // A copy of the line: copying a Karn reads into the same line buffer.
    KarnNode node = NodeOfLine(list.ReadLine());
    common::WriteLine(node.Line);
    GatherKarns(node);
    PackGatheredKarns(node);
    common::WriteLine();
  } while (!list.AtEnd());
  list.Close();

  if (PackingFailed) {
    common::WriteLine("Keeping every Karn in \\KARNOUT for the next BAG");
    return;
  }
  common::WriteLine("Erasing Karns ... ");
  EraseKarns("\\KARNOUT");
  common::WriteLine();
}

void ClearConsolidation() {
  ConsolTable.clear();
  ConsolCount = 0;
  PackingFailed = false;
}

}  // namespace karn
