// The scan for "KARN GEN" requests.  Every request met is marked handled in
// its header before its text is read, so that none is answered twice, not
// even one that is then refused.
#include "msgbase/requests.h"

#include <functional>

#include "common/console.h"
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

// Only the first 8 characters of the addressee count, so "KARN GENERATE" asks
// too; messages that we post ourselves carry Flags 16 and never qualify.
bool IsRequest(const MessageHeader& header) {
  return header[field::kStatus] == 0 && header[field::kFlags] == 0 &&
         common::UpperCase(HeaderText(header, field::kTo, 8)) == "KARN GEN";
}

// Handles every request of one area in file order: announces it, marks it
// handled, checks its text, and tells `settle` whether it stands.  The first
// record is read before the end is tested, so an empty MESSAGE.CTL fails
// with the read error, and so does a trailing partial record.
void ScanArea(const std::string& areaPath, const std::function<void(const MessageHeader&)>& announce,
              const std::string& refusalLine, const std::function<void(bool stands)>& settle) {
  common::RecordFile control;
  control.Open(areaPath + "\\MESSAGE.CTL", kHeaderSize);
  do {
    MessageHeader header{};
    control.ReadRecord(header.data());
    if (!IsRequest(header)) continue;
    announce(header);
    header[field::kFlags] = kHandledFlags;
    header[field::kAttribute] = kHandledAttribute;
    control.SeekRecord(control.PositionInBytes() / static_cast<int64_t>(kHeaderSize) - 1);
    control.WriteRecord(header.data());
    settle(!CheckRequestText(areaPath, HeaderNumber(header), refusalLine));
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

}  // namespace

bool CheckRequestText(const std::string& areaPath, int16_t number, const std::string& refusalLine) {
  common::TextFile text;
  text.OpenRead(areaPath + "\\ROZURU\\" + MessageFileName(number));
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
      "Karns will not be generated.",
      [](bool stands) { config::Mode = stands ? config::kGenAll : config::kGen; });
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

void ClearRequests() { RequestFound = false; }

}  // namespace msgbase
