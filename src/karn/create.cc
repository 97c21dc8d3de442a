#include "karn/create.h"

#include <string>

#include "common/console.h"
#include "common/dos/search.h"
#include "common/text.h"
#include "common/textfile.h"
#include "config/conferences.h"
#include "config/hostconfig.h"
#include "config/runstate.h"
#include "karn/downstream.h"
#include "karn/report.h"
#include "karn/workdirs.h"
#include "msgbase/postmessage.h"

namespace karn {

namespace {

// This system as the conference's sponsor, with the whole day number and the
// moment the run started.
std::string SponsorLine() {
  return config::OwnEntryLine() + " (Sponsor) E" + common::Decimal(config::EchoDay) + " " +
         common::Decimal(config::StartTime.hour, 2) + ":" + common::Decimal(config::StartTime.minute);
}

bool KarnExists(const std::string& path) { return dos::SearchDirectory(path, dos::kArchive).code == 0; }

// Writes the report complete and synced under a temporary name that no
// search of the program or the host matches; the caller gives it its name.
void WriteRoutingReport(const config::Conference& conference, const std::string& path, common::TextFile& karn) {
  karn.CreateSafely(path);
  karn.KeepCopy();  // posted from memory
  karn.WriteLine(ReportHeader());
  karn.WriteLine();
  karn.WriteLine(conference.Tag.str() + " " + conference.Title.str());
  karn.WriteLine();
  karn.WriteLine(SponsorLine());
  karn.WriteLine(ConnectorLine());
  for (const DownstreamNode& node : DownstreamNodeTable) karn.WriteLine(NodeLine(node));
  karn.WriteLine();
  karn.Finish();
}

void CreateKarn(const config::Conference& conference) {
  const std::string name = KarnName(conference.Tag, config::EchoDay);
  const std::string path = InDirectory(kKarnOut, name);
  // The day is in the name: a Karn already there was made by an earlier run
  // today, or for an earlier entry of the same tag.
  if (KarnExists(path)) return;
  common::WriteLine("Creating Karn : " + name);
  common::Write(" Downstream nodes: ");
  const KarnNumbers numbers = ReadKarnName(name);
  SelectDownstreamNodes(numbers.major, numbers.minor, SelectForm::kReadFirst);
  common::WriteLine();
  CompleteDownstreamNodes();
  // The Karn takes its name only once it is posted: its presence in
  // \KARNOUT tells every later run that the conference's work for the day is
  // done.  A run that dies before the rename leaves only the temporary, and
  // the next one makes and posts the Karn again; posting it twice is better
  // than never.
  common::TextFile karn;
  WriteRoutingReport(conference, path, karn);
  msgbase::PostReport(conference, karn.TemporaryPath(), &karn.Written());
  karn.Publish();
}

}  // namespace

void CreateKarns() {
  for (const config::Conference& conference : config::ConferenceTable)
    if (!conference.Tag.empty()) CreateKarn(conference);
  common::WriteLine();
}

}  // namespace karn
