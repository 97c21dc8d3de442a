// Appending a report to a message area as a new message: its header at the
// end of MESSAGE.CTL, its text at the end of the right .MES file.
#include "msgbase/postmessage.h"

#include "common/console.h"
#include "common/failure.h"
#include "common/recordfile.h"
#include "common/text.h"
#include "common/textfile.h"
#include "config/hostconfig.h"
#include "msgbase/header.h"
#include "msgbase/messagetext.h"

namespace msgbase {

namespace {

constexpr int16_t kHighestNumber = 32767;

// A line that begins like a marker line would read, in the .MES file, as the
// start of another message; its first character is made harmless.
void DisarmForgedMarker(std::string& line) {
  if (line.starts_with(kMarkerStart)) line[0] = '^';
}

// The .MES file is opened before the header is written, so that a message
// never stands in MESSAGE.CTL without a place for its text.
void OpenMessageText(common::TextFile& text, const std::string& path) {
  int error = text.TryOpenAppend(path);
  if (error == dos::kFileNotFound)
    text.Create(path);
  else if (error != 0)
    common::Fail(error, "open " + path);
}

}  // namespace

void PostMessage(const std::string& areaPath, const std::string& reportFile) {
  common::RecordFile control;
  control.Open(areaPath + "\\MESSAGE.CTL", kHeaderSize);

  // The last record holds the highest number; nothing else is looked at.  An
  // area without a whole record fails here with the read error.
  int64_t count = control.RecordCount();
  MessageHeader last{};
  control.SeekRecord(count > 0 ? count - 1 : 0);
  control.ReadRecord(last.data());

  int16_t lastNumber = HeaderNumber(last);
  if (lastNumber == kHighestNumber) {
    control.Close();
    common::WriteLine(common::kBell + ("Message area " + areaPath) + " is full: no message number after 32767");
    throw common::EndRun{kAreaFullExit};
  }
  int16_t number = static_cast<int16_t>(lastNumber + 1);
  SetHeaderNumber(HeaderTemplate, number);

  // Both texts are open before the header is written, so that a message
  // never stands in MESSAGE.CTL without its text.
  common::TextFile text;
  OpenMessageText(text, areaPath + "\\ROZURU\\" + MessageFileName(number));
  common::TextFile report;
  report.OpenRead(reportFile);

  // A trailing partial record is overwritten by the new header.
  control.SeekRecord(count);
  control.WriteRecord(HeaderTemplate.data());
  control.Close();

  text.WriteLine(MessageMarker(number));
  std::string& line = common::LineBuffer;
  do {
    report.ReadLine();
    DisarmForgedMarker(line);
    if (!config::BoxChars) ConvertBoxChars(line);
    text.WriteLine(line);
  } while (!report.AtEnd());
  report.Close();
  text.Close();
}

void PostReport(const config::Conference& conference, const std::string& reportFile) {
  if (conference.AreaPath.empty()) {
    common::WriteLine(common::kBell + conference.Tag.str() + " has no message area");
    return;
  }
  PostMessage(conference.AreaPath, reportFile);
}

}  // namespace msgbase
