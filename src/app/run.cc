#include "app/run.h"

#include <string>

#include "app/check.h"
#include "common/console.h"
#include "common/daynumber.h"
#include "common/dos/clock.h"
#include "common/dos/environment.h"
#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/lock.h"
#include "common/dos/paths.h"
#include "common/dos/search.h"
#include "common/dos/temporaries.h"
#include "common/failure.h"
#include "common/settings.h"
#include "common/text.h"
#include "common/version.h"
#include "config/conferences.h"
#include "config/hostconfig.h"
#include "config/runstate.h"
#include "karn/consolidate.h"
#include "karn/create.h"
#include "karn/distribute.h"
#include "karn/housekeeping.h"
#include "karn/workdirs.h"
#include "msgbase/header.h"
#include "msgbase/requests.h"

namespace app {

namespace {

using common::Decimal;
using common::WriteLine;

const std::string kVersionLine = std::string("KARN  ") + common::kVersion;
const std::string kBanner = kVersionLine + "  ";

void WriteRunClock() {
  const dos::Date& date = config::RunDate;
  WriteLine("   Date = " + Decimal(date.month, 2) + "/" + Decimal(date.day, 2) + "/" + Decimal(date.year));
  WriteLine("   Time = " + Decimal(config::StartTime.hour, 2) + ":" + Decimal(config::StartTime.minute));
  WriteLine("EchoDay = " + Decimal(config::EchoDay));
}

// Only the exact words, in any case, select a mode; the Mode line shows the
// word whatever it is.
void ReadModeWord() {
  const std::string word = common::UpperCase(dos::CommandLineParameter(1));
  config::Mode = config::kNoMode;
  if (word == "GEN") config::Mode = config::kGen;
  if (word == "BAG") config::Mode = config::kBag;
  if (word == "DIST") config::Mode = config::kDist;
  WriteLine("   Mode = " + word);
  WriteLine();
}

void ReadEnvironment() {
  config::ComSpec = dos::LookupEnvironment("COMSPEC");
  if (config::ComSpec.empty()) {
    common::WriteFailureLine("Unable to find COMSPEC in the environment");
    common::WriteExplanation(
        "COMSPEC is not set: it names the command interpreter that runs pkzip and pkunzip, "
        "karncmd (e.g. /usr/bin/karncmd)");
    throw common::EndRun{1};
  }
  config::ConfigPath = dos::LookupEnvironment("ZIRARU");
  if (config::ConfigPath.empty()) {
    common::WriteFailureLine(std::string(1, common::kBell) + "Unable to find ZIRARU");
    common::WriteExplanation(
        "ZIRARU is not set: it names the host's configuration directory as a DOS path, e.g. "
        "C:\\BBS");
    throw common::EndRun{1};
  }
  WriteLine("Configuration PATH   = " + config::ConfigPath.str());
}

void RunGen() {
  msgbase::PrepareHeaderTemplate();
  config::ReadSponsoredConferences();
  // On the 1st and the 16th every sponsored conference gets its Karn, asked
  // for or not.
  if (config::RunDate.day != 1 && config::RunDate.day != 16) {
    msgbase::ScanNetmailRequests();
    if (config::Mode != config::kGenAll) msgbase::ScanEchomailRequests();
  }
  karn::CreateKarns();
  // Last: a run that dies before this leaves the requests to be answered
  // again, and the next run finds the Karns made.
  msgbase::MarkRequestsHandled();
}

void RunDist() {
  karn::EraseMailKarns();
  karn::EraseOldKarns();
  msgbase::PrepareHeaderTemplate();
  config::ReadEchomailAreas();
  karn::DistributeKarns();
}

// The mode word is checked only now, so that even a run without one has
// read the whole configuration and made the working directories.
void RunMode() {
  switch (config::Mode) {
    case config::kGen: RunGen(); break;
    case config::kBag: karn::ConsolidateKarns(); break;
    case config::kDist: RunDist(); break;
    default:
      WriteLine();
      common::WriteFailureLine(std::string(1, common::kBell) + "Need GEN, BAG or DIST as the first parameter.");
      common::WriteExplanation("the first parameter is \"" + dos::CommandLineParameter(1) +
                               "\": it must be GEN, BAG or DIST, in any case");
      throw common::EndRun{3};
  }
}

bool IsOnlyParameter(const char* word) { return dos::ParameterCount() == 1 && dos::CommandLineParameter(1) == word; }

void WriteUsage() {
  WriteLine(kBanner);
  WriteLine();
  WriteLine("Usage: karn GEN|BAG|DIST [/R:file] [/M:file] [XOFF]");
  WriteLine("       karn --check [GEN] [BAG] [DIST] [/R:file] [/M:file]");
  WriteLine();
  WriteLine("  GEN        at the sponsor: the day's Karns of the sponsored conferences");
  WriteLine("  BAG        the waiting Karns into the outbound bags of \\KARNOUT\\KARN.CTL's nodes");
  WriteLine("  DIST       the received Karns extended, queued for the downstream nodes and posted");
  WriteLine("  /R:file    routing and distribution file in ZIRARU (default ROUTING.BBS)");
  WriteLine("  /M:file    distribution file in ZIRARU");
  WriteLine("  XOFF       box characters posted as plain characters");
  WriteLine("  --check    the host's configuration looked through, one line per mistake found,");
  WriteLine("             for the modes named (default: KARN_NIGHT's, else all three); nothing");
  WriteLine("             is written or locked (exit 0 nothing found, 1 found, 2 cannot look)");
  WriteLine();
  WriteLine("Environment: COMSPEC (the command interpreter that runs pkzip and pkunzip),");
  WriteLine("ZIRARU (the host's configuration directory), KARN_ROOT and KARN_DRIVE_X (drives),");
  WriteLine("KARN_LOCK_WAIT (seconds to wait for another run, default 600), KARN_SYNC (always");
  WriteLine("or never: whether written files are synced to the disk), KARN_CONSOLE (dos or");
  WriteLine("journal: the console as DOS writes it, or as text with priorities for journald).");
  WriteLine("A value not listed ends the run at once with exit code 1.");
  WriteLine("Exit codes: 0 done, 1 COMSPEC or ZIRARU missing, 2 routing or distribution file or");
  WriteLine("section missing, 3 no mode word, 7 DIST could not unpack (bags stay in \\MAILIN),");
  WriteLine("8 a bag not packed, 9 a message area full, 10 the drive in use by another run");
  WriteLine("longer than KARN_LOCK_WAIT (nothing done), any other: the DOS error of a failed");
  WriteLine("file operation.");
}

}  // namespace

void CreateWorkDirectories() {
  // A file of that name counts as present, as the directory search finds
  // both.
  for (const std::string& name : {karn::kKarnOut, karn::kKarnIn, karn::kKarnWork}) {
    if (dos::SearchDirectory(name, dos::kDirectory).code == 0) continue;
    WriteLine("Creating directory : " + name);
    dos::MakeDirectory(name);
  }
  // What a run that died left under a temporary name is removed, never
  // followed: a link planted there must not be written through.
  for (const std::string& name : {karn::kKarnOut, karn::kKarnIn, karn::kMailOut}) dos::RemoveStaleTemporaries(name);
}

long ElapsedSeconds(const dos::Time& start, const dos::Time& end) {
  const long startSecond = start.hour * 3600L + start.minute * 60L + start.second;
  const long endSecond = end.hour * 3600L + end.minute * 60L + end.second;
  if (endSecond < startSecond) return endSecond + 86400 - startSecond;
  return static_cast<uint16_t>(static_cast<uint16_t>(endSecond) - static_cast<uint16_t>(startSecond));
}

int Run() {
  // A mistyped setting ends the run before anything is touched, with the
  // code of the other start-up checks.
  common::CheckSettings(1);
  // One run at a time per drive: a second one waits for the first, and
  // gives up without touching anything.
  if (!dos::LockDrive()) {
    common::WriteFailureLine(std::string(1, common::kBell) + "Drive C: is in use by another KARN run; gave up after " +
                             Decimal(dos::LockWaitSeconds()) + " seconds");
    common::WriteExplanation("C:\\ is " + dos::DriveRoot('C') + ": another KARN run holds its lock");
    return dos::kLockBusyExit;
  }
  WriteLine();
  WriteLine(kBanner);
  WriteLine();
  ClearTables();
  config::RunDate = dos::ReadSystemDate();
  config::StartTime = dos::ReadSystemTime();
  config::EchoDay = common::DayNumber(config::RunDate.year, config::RunDate.month, config::RunDate.day);
  WriteRunClock();
  ReadModeWord();
  ReadEnvironment();
  config::ReadHostConfiguration();
  CreateWorkDirectories();
  const int16_t mode = config::Mode;
  RunMode();
  const dos::Time endTime = dos::ReadSystemTime();
  WriteLine();
  WriteLine("Elapsed time = " + Decimal(ElapsedSeconds(config::StartTime, endTime)) + " seconds");
  WriteLine();
  if (mode == config::kBag && karn::PackingFailed) return karn::kPackingFailedExit;
  if (mode == config::kDist && karn::UnpackingFailed) return karn::kUnpackingFailedExit;
  return 0;
}

int Main(int argc, const char* const* argv) {
  int code = 0;
  try {
    dos::SetCommandLine(argc, argv);
    // Asking the program what it is must not touch the host's files.
    if (IsOnlyParameter("--version")) {
      WriteLine(kVersionLine);
    } else if (IsOnlyParameter("--help")) {
      WriteUsage();
    } else if (dos::CommandLineParameter(1) == "--check") {
      code = RunCheck();
    } else {
      code = Run();
    }
  } catch (const common::RunError& error) {
    common::WriteFailureLine(common::RunErrorLine(error));
    common::WriteExplanation(dos::ExplainedFailure(error));
    code = error.number;
  } catch (const common::EndRun& end) {
    code = end.code;
  }
  common::FinishConsole();
  // A process that COMSPEC left behind may hold a copy of the lock's
  // descriptor: the lock goes with the run all the same.
  dos::ReleaseDrive();
  return code;
}

}  // namespace app
