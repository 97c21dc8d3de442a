// The scan for "KARN GEN" requests.  Every request met, standing or refused,
// is marked handled in its header so that none is answered twice; the marks
// are written only after the Karns have been made, so that a run that dies
// on the way leaves the requests for the next run to answer.  Only a request
// whose text cannot be opened for good is marked at once, before its failure
// ends the run, or every later run would end the same way.
//
// The BBS goes on changing headers while the run works (a read flag, a
// reply link), so a mark is made on the header as it is at the moment of
// marking: read again under the host's record lock, checked to be the
// request met, and only its two bytes written.
#include "msgbase/requests.h"

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/dos/files.h"
#include "common/dos/lock.h"
#include "common/dos/paths.h"
#include "common/dos/sync.h"
#include "common/failure.h"
#include "common/recordfile.h"
#include "common/text.h"
#include "common/textfile.h"
#include "config/conferences.h"
#include "config/hostconfig.h"
#include "config/runstate.h"
#include "msgbase/header.h"
#include "msgbase/messagetext.h"

namespace msgbase {

bool RequestFound = false;

namespace {

// A request met by a scan, to be marked handled once its Karns exist.
struct PendingMark {
  std::string controlPath;  // the area's MESSAGE.CTL, as a DOS path
  std::string hostPath;     // the same file on the host: two spellings of one area meet
  int64_t record;
  MessageHeader header;  // as the scan read it
};
std::vector<PendingMark> PendingMarks;
// The host path and record of every request in PendingMarks.
std::set<std::pair<std::string, int64_t>> MetRequests;

// A request that an earlier scan of this run met counts as handled already,
// as it would if its mark had been written then: two conferences of one area
// answer its request once.
bool AlreadyMet(const std::string& hostPath, int64_t record) { return MetRequests.count({hostPath, record}) > 0; }

bool IsRequest(const MessageHeader& header);

// Whether `now` is still the request `met`: still unhandled, with the same
// number, sender, addressee and subject.  A header that the BBS has marked,
// renumbered or replaced meanwhile is not ours to mark.
bool StillTheRequest(const MessageHeader& now, const MessageHeader& met) {
  if (!IsRequest(now) || HeaderNumber(now) != HeaderNumber(met)) return false;
  for (std::size_t at = field::kFrom; at < field::kSubject + 31; ++at)
    if (now[at] != met[at]) return false;
  return true;
}

// Marks one request handled: Attribute and Flags, the two bytes side by
// side, written over the header as it is now.
void MarkRequest(dos::File& control, const PendingMark& mark) {
  static_assert(field::kFlags == field::kAttribute + 1);
  const int64_t start = mark.record * static_cast<int64_t>(kHeaderSize);
  if (!dos::LockRecord(control, start, kHeaderSize)) {
    common::WriteLine(common::kBell + ("Message " + common::Decimal(HeaderNumber(mark.header))) +
                      " stays locked by another program: its request is answered again next time");
    return;
  }
  MessageHeader now{};
  dos::Seek(control, start);
  const bool whole = dos::Read(control, now.data(), now.size()) == now.size();
  if (whole && StillTheRequest(now, mark.header)) {
    const char handled[2] = {static_cast<char>(kHandledAttribute), static_cast<char>(kHandledFlags)};
    dos::Seek(control, start + static_cast<int64_t>(field::kAttribute));
    dos::Write(control, handled, sizeof handled);
  }
  dos::UnlockRecord(control, start, kHeaderSize);
}

// Writes `marks`, all of one area's MESSAGE.CTL, and syncs them.
void WriteMarks(const std::string& controlPath, const std::vector<const PendingMark*>& marks) {
  dos::File control;
  dos::Open(controlPath, dos::OpenMode::kReadWrite, control);
  for (const PendingMark* mark : marks) MarkRequest(control, *mark);
  dos::SyncFile(control);
  dos::Close(control);
}

// Marks the request met last, now and alone; the others stay for the marks
// written once the Karns exist.  Best effort: the failure that ends the run
// is the one to report, and an unwritten mark only means that the next run
// meets the request again.
void MarkAtOnce() {
  if (PendingMarks.empty()) return;
  try {
    WriteMarks(PendingMarks.back().controlPath, {&PendingMarks.back()});
  } catch (const common::RunError&) {
  }
  PendingMarks.pop_back();
}

// Only the first 8 characters of the addressee count, so "KARN GENERATE" asks
// too; messages that we post ourselves carry Flags 16 and never qualify.
bool IsRequest(const MessageHeader& header) {
  return header[field::kStatus] == 0 && header[field::kFlags] == 0 &&
         common::UpperCase(HeaderText(header, field::kTo, 8)) == "KARN GEN";
}

// Opens the text file of message `number` of the area.
void OpenRequestText(common::TextFile& text, const std::string& areaPath, int16_t number);
// CheckRequestText on a text that OpenRequestText opened.
bool CheckOpenedText(common::TextFile& text, int16_t number, const std::string& refusalLine);

// Handles every request of one area in file order: announces it, notes it
// for marking, checks its text, and tells `settle` whether it stands.  The
// first record is read before the end is tested, so an empty MESSAGE.CTL
// fails with the read error, and so does a trailing partial record.
void ScanArea(const std::string& areaPath, const std::function<void(const MessageHeader&)>& announce,
              const std::string& refusalLine, const std::function<void(bool stands)>& settle) {
  const std::string controlPath = areaPath + "\\MESSAGE.CTL";
  common::RecordFile control;
  control.Open(controlPath, kHeaderSize);
  const std::string hostPath = dos::HostPath(controlPath);
  do {
    MessageHeader header{};
    control.ReadRecord(header.data());
    const int64_t record = control.PositionInBytes() / static_cast<int64_t>(kHeaderSize) - 1;
    if (!IsRequest(header) || AlreadyMet(hostPath, record)) continue;
    announce(header);
    PendingMarks.push_back({controlPath, hostPath, record, header});
    MetRequests.insert({hostPath, record});
    common::TextFile text;
    try {
      OpenRequestText(text, areaPath, HeaderNumber(header));
    } catch (const common::RunError& failure) {
      // A text that is missing, a directory or a link that leads nowhere
      // fails every run alike: the request is marked before the run ends, as
      // a request is marked before its text is read, so that the next run
      // gets past it.  A fault a rerun may not meet again marks nothing.
      if (common::RerunCannotMend(failure)) MarkAtOnce();
      throw;
    }
    settle(!CheckOpenedText(text, HeaderNumber(header), refusalLine));
  } while (control.PositionInBytes() < control.SizeInBytes());
  control.Close();
}

// Moves `text` just past the marker line of message `number`; false when the
// file holds no such line (it is then at its end).
bool FindMessageText(common::TextFile& text, int16_t number) {
  const std::string marker = MessageMarker(number);
  while (!text.AtEnd())
    if (text.ReadLine() == marker) return true;
  return false;
}

void OpenRequestText(common::TextFile& text, const std::string& areaPath, int16_t number) {
  text.OpenRead(areaPath + "\\ROZURU\\" + MessageFileName(number));
}

// CheckRequestText on the text file opened by OpenRequestText.
bool CheckOpenedText(common::TextFile& text, int16_t number, const std::string& refusalLine) {
  // Without its text a request cannot be shown to come from this system.
  if (!FindMessageText(text, number)) {
    common::WriteLine(common::kBell + ("Text of message " + common::Decimal(number)) + " not found: request refused");
    text.Close();
    return true;
  }
  bool foreign = false;
  for (;;) {
    const std::string& line = text.ReadLine();
    if (line.starts_with(".ORIGIN")) {
      common::WriteLine("This request originated on another system.");
      common::WriteLine(line.substr(0, 75));
      common::WriteLine(refusalLine);
      foreign = true;
    }
    if (text.AtEnd() || line.starts_with(kMarkerStart)) break;
  }
  text.Close();
  return foreign;
}

}  // namespace

bool CheckRequestText(const std::string& areaPath, int16_t number, const std::string& refusalLine) {
  common::TextFile text;
  OpenRequestText(text, areaPath, number);
  return CheckOpenedText(text, number, refusalLine);
}

void ScanNetmailRequests() {
  common::WriteLine("");
  common::WriteLine("Searching NetMail for messages to karn ...");
  // VEVIVO.BBS named no netmail area: there is nothing to scan, and the root
  // of the drive is no message area.
  if (config::NetmailAreaPath.empty()) return;
  ScanArea(
      config::NetmailAreaPath,
      [](const MessageHeader& header) {
        common::WriteLine("Found netmail message " + common::Decimal(HeaderNumber(header)));
        common::WriteLine("Generating Karns for all sponsored conferences. ");
      },
      "Karns will not be generated.", [](bool stands) { config::Mode = stands ? config::kGenAll : config::kGen; });
}

void ScanEchomailRequests() {
  common::WriteLine("");
  common::WriteLine("Searching EchoMail for messages to karn ...");
  for (config::Conference& conference : config::ConferenceTable) {
    RequestFound = false;
    // A conference without a message area can hold no request.
    if (!conference.AreaPath.empty())
      ScanArea(
          conference.AreaPath,
          [&conference](const MessageHeader&) {
            common::WriteLine(conference.Tag.str() + " " + conference.Title.str());
          },
          "Karn will not be generated.", [](bool stands) { RequestFound = stands; });
    if (!RequestFound) conference.Tag.clear();
  }
}

void MarkRequestsHandled() {
  // One opening per area, in the order the scans met them; each area's marks
  // are synced before the next area's are written.
  std::vector<std::string> areas;
  std::map<std::string, std::vector<const PendingMark*>> marksOfArea;
  for (const PendingMark& mark : PendingMarks) {
    std::vector<const PendingMark*>& marks = marksOfArea[mark.controlPath];
    if (marks.empty()) areas.push_back(mark.controlPath);
    marks.push_back(&mark);
  }
  for (const std::string& controlPath : areas) WriteMarks(controlPath, marksOfArea[controlPath]);
  PendingMarks.clear();
  MetRequests.clear();
}

void ClearRequests() {
  RequestFound = false;
  PendingMarks.clear();
  MetRequests.clear();
}

}  // namespace msgbase
