#include "karn/distribute.h"

#include <string>

#include "common/console.h"
#include "common/dos/files.h"
#include "common/dos/programs.h"
#include "common/dos/search.h"
#include "common/text.h"
#include "common/textfile.h"
#include "config/conferences.h"
#include "config/hostconfig.h"
#include "config/runstate.h"
#include "karn/downstream.h"
#include "karn/karnfiles.h"
#include "karn/report.h"
#include "karn/workdirs.h"
#include "karntext/form.h"
#include "msgbase/postmessage.h"

namespace karn {

bool UnpackingFailed = false;

namespace {

// karncmd's exit code when it refused a bag or member for what it is and
// did everything else (karncmd(1)); it names those bags in its notes.
constexpr int kInputRefusedCode = 3;

// The lines of a received report before the ones that the relays add: header,
// empty line, tag and title, empty line, sponsor line, connector.
constexpr int kHeadLines = 6;

// This system's own line: address, code, flag, city and the day it passed the
// Karn on, then an arrow and the sponsor for every conference entry of the
// Karn's tag.
std::string RelayLine(const std::string& tag) {
  std::string line = config::OwnEntryLine() + " E" + common::Decimal(config::EchoDay);
  for (const config::Conference* conference : config::ConferencesOfTag(tag))
    line += std::string(karntext::kRelayArrow) + conference->Sponsor.str();
  return line;
}

// Copies the received report and what this system adds into the extended
// Karn.  The copy only appears in \KARNOUT once it is complete: BAG must never
// send a half-written Karn down the tree, so a failure on the way (a missing
// GCONSOL.CTL or KARN.CTL) leaves \KARNOUT as it was and the received Karn in
// \KARNIN for the next run.
void WriteExtendedKarn(const std::string& name, const KarnNumbers& numbers, common::TextFile& extended) {
  common::TextFile received;
  received.OpenRead(InDirectory(kKarnIn, name));
  extended.CreateSafely(InDirectory(kKarnOut, name));
  extended.KeepCopy();  // the posts read it from memory

  for (int i = 0; i < kHeadLines; ++i) extended.WriteLine(received.ReadLine());
  // The line in which the feeder listed this system gives way to this
  // system's own section, and the empty lines go so that the relays' sections
  // follow each other; only the last empty line closes the report.
  const std::string ownAddress = config::OwnAddress();
  do {
    const std::string& line = received.ReadLine();
    if (!line.empty() && common::Columns(line, 9, 7) != ownAddress) extended.WriteLine(line);
  } while (!received.AtEnd());
  received.Close();

  extended.WriteLine(ConnectorLine());
  extended.WriteLine(RelayLine(numbers.tag));

  SelectDownstreamNodes(numbers.major, numbers.minor, SelectForm::kTestFirst);
  CompleteDownstreamNodes();
  common::WriteLine();
  if (DownstreamNodeCount() > 0) {
    extended.WriteLine(ConnectorLine());
    for (const DownstreamNode& node : DownstreamNodeTable) extended.WriteLine(NodeLine(node));
  }
  extended.WriteLine();
  extended.Close();
}

// `found` is the name as the disk spells it; the Karn's tag, its copy in
// \KARNOUT and its line take it in capitals, the name a DOS program sees.
void DistributeKarn(const std::string& found) {
  const std::string name = common::UpperCase(found);
  common::WriteLine(" " + name);
  KarnNumbers numbers = ReadKarnName(name);
  common::TextFile extended;
  WriteExtendedKarn(name, numbers, extended);
  // Erased only after every area has it: a run that fails on the way treats
  // the Karn again next time.
  for (const config::Conference* conference : config::ConferencesOfTag(numbers.tag))
    msgbase::PostReport(*conference, InDirectory(kKarnOut, name), &extended.Written());
  dos::EraseFile(InDirectory(kKarnIn, found));
}

// A system without \MAILIN has received no bag, so an archiver that
// complains of the missing directory has failed to unpack nothing.
bool InboundBagsCanExist() { return dos::SearchDirectory(kMailIn, dos::kDirectory).code == 0; }

}  // namespace

void DistributeKarns() {
  common::WriteLine();
  common::WriteLine("Unpacking Karns ...");
  // Whatever the archiver managed to put into \KARNIN is distributed below.
  // A failure is said at once and in the exit code, so that the host's next
  // step does not take the bags for read and toss them: they stay in
  // \MAILIN for the next run.
  std::string refusedBags;
  const int code = dos::RunProgram(
      config::ComSpec,
      " /c pkunzip -o \\mailin\\g0???" + config::OwnNode.str() + "." + config::OwnNet.str() + " k*.e* \\karnin",
      &refusedBags);
  if (code == dos::kProgramNotStarted) {
    common::WriteFailureLine(common::kBell + ("COMSPEC " + config::ComSpec.str()) +
                             " could not be started: the bags stay in " + kMailIn);
    const std::string problem = dos::ProgramProblem(config::ComSpec.str());
    common::WriteExplanation("COMSPEC is " + config::ComSpec.str() + ": " +
                             (problem.empty() ? std::string("it could not be started") : problem));
    UnpackingFailed = true;
  } else if (code == dos::kProgramEndUnknown) {
    common::WriteFailureLine(common::kBell + ("COMSPEC " + config::ComSpec.str()) +
                             " ran, but how it ended could not be learned: the bags stay in " + kMailIn);
    UnpackingFailed = true;
  } else if (const int signal = dos::EndingSignal(code)) {
    common::WriteFailureLine(common::kBell + ("COMSPEC " + config::ComSpec.str()) + " was ended by signal " +
                             common::Decimal(signal) + ": the bags stay in " + kMailIn);
    UnpackingFailed = true;
  } else if (code == kInputRefusedCode) {
    // A damaged or hostile bag from the network is no failed night: no rerun
    // mends it.  What pkunzip took is distributed; the refused bags are
    // named, and stay for the host to deal with.
    std::size_t named = 0;
    for (std::size_t at = 0; at < refusedBags.size();) {
      std::size_t end = refusedBags.find('\n', at);
      if (end == std::string::npos) end = refusedBags.size();
      if (end > at) {
        common::WriteLine(common::kBell + ("pkunzip refused " + refusedBags.substr(at, end - at)) +
                          " or members of it: passed over");
        ++named;
      }
      at = end + 1;
    }
    if (named == 0)
      common::WriteLine(common::kBell + std::string("pkunzip refused a bag or members of one: passed over"));
  } else if (code != 0 && InboundBagsCanExist()) {
    common::WriteFailureLine(common::kBell + ("pkunzip failed with exit " + common::Decimal(code)) +
                             ": the bags stay in " + kMailIn);
    UnpackingFailed = true;
  }

  common::WriteLine();
  common::WriteLine("Distributing Karns ...");
  for (const dos::DirEntry& karn : KarnFiles(kKarnIn)) DistributeKarn(karn.name);

  // A Karn left behind here would be distributed a second time by the next
  // run.
  common::WriteLine();
  common::WriteLine("Erasing Karns in " + kKarnIn);
  EraseKarns(kKarnIn);
  common::WriteLine();
}

void ClearDistribution() { UnpackingFailed = false; }

}  // namespace karn
