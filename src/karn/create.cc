#include "karn/create.h"

#include <string>

#include "common/console.h"
#include "common/dos/search.h"
#include "common/failure.h"
#include "common/text.h"
#include "common/textfile.h"
#include "config/conferences.h"
#include "config/hostconfig.h"
#include "config/runstate.h"
#include "karn/downstream.h"
#include "karn/report.h"
#include "karn/workdirs.h"
#include "karntext/form.h"
#include "msgbase/postmessage.h"

namespace karn {

namespace {

// This system as the conference's sponsor, with the whole day number and the
// moment the run started.
std::string SponsorLine() {
  return config::OwnEntryLine() + std::string(karntext::kSponsorMark) + common::Decimal(config::EchoDay) + " " +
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

// A post that fails for a reason a rerun cannot mend (a missing, read-only
// or damaged area file, a full area) fails every run alike: the Karn takes
// its name all the same, as it was complete before the post began, so that
// the next run passes the conference over and the conferences after it get
// their Karns.  The post has cut its files back already.  Best effort: the
// failure that ends the run is the one to report, and a Karn left unnamed is
// only made again.
void PublishUnposted(common::TextFile& karn) {
  try {
    karn.Publish();
  } catch (const common::RunError&) {
  }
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
  // The Karn takes its name only once it is posted (or its post has failed
  // for good): its presence in \KARNOUT tells every later run that the
  // conference's work for the day is done.  A run that dies before the rename leaves only the temporary, and
  // the next one makes and posts the Karn again; posting it twice is better
  // than never.
  common::TextFile karn;
  WriteRoutingReport(conference, path, karn);
  try {
    msgbase::PostReport(conference, karn.TemporaryPath(), &karn.Written());
  } catch (const common::RunError& failure) {
    if (common::RerunCannotMend(failure)) PublishUnposted(karn);
    throw;
  } catch (const common::EndRun&) {
    // The area is full: no later run can post there either.
    PublishUnposted(karn);
    throw;
  }
  karn.Publish();
}

}  // namespace

void CreateKarns() {
  for (const config::Conference& conference : config::ConferenceTable)
    if (!conference.Tag.empty()) CreateKarn(conference);
  common::WriteLine();
}

}  // namespace karn
