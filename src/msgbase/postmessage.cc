// Appending a report to a message area as a new message: its text at the end
// of the right .MES file, then its header at the end of MESSAGE.CTL.
//
// The order is what keeps an area whole when a post fails or the run dies:
// the text is appended and synced before the header that points at it is
// written, so no header ever stands without its whole text; a post that
// fails cuts both files back to what they were; and a text that a dead run
// appended without its header is dropped before the next text takes its
// place, so no text stands twice under one number.
#include "msgbase/postmessage.h"

#include <algorithm>

#include "common/console.h"
#include "common/dos/errors.h"
#include "common/dos/files.h"
#include "common/dos/paths.h"
#include "common/dos/sync.h"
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
// A .MES file is read back from its end in pieces of this size.
constexpr int64_t kTailChunk = 4096;
// Appending may cut an end-of-file mark within common::kAppendWindow bytes
// of the end; a failed post puts those bytes back.
using common::kAppendWindow;

// A line that begins like a marker line would read, in the .MES file, as the
// start of another message; its first character is made harmless.
void DisarmForgedMarker(std::string& line) {
  if (line.starts_with(kMarkerStart)) line[0] = '^';
}

bool IsBlank(const MessageHeader& header) {
  return std::all_of(header.begin(), header.end(), [](unsigned char byte) { return byte == 0; });
}

// What a .MES file held before a post, so that a failed post can put it back.
struct TextBefore {
  bool existed = false;
  int64_t size = 0;
  int64_t windowStart = 0;  // the last kAppendWindow bytes, from here
  std::string window;
};

// Prepends the bytes of `file` from `from` - (up to) kTailChunk to `from`
// onto `tail`; returns the new start.
int64_t ReadBack(dos::File& file, int64_t from, int64_t down, std::string& tail) {
  int64_t start = std::max<int64_t>(0, down);
  std::string piece(static_cast<std::size_t>(from - start), '\0');
  dos::Seek(file, start);
  piece.resize(dos::Read(file, piece.data(), piece.size()));
  tail.insert(0, piece);
  return start;
}

// The place in `tail` (bytes from `from` to the end of the file) of the last
// line that begins with a marker; npos when the tail holds none whose start
// can be told.
std::size_t LastMarkerLine(const std::string& tail, int64_t from) {
  std::size_t at = tail.rfind(kMarkerStart);
  while (at != std::string::npos) {
    if (at > 0 ? tail[at - 1] == '\n' : from == 0) return at;
    if (at == 0) break;
    at = tail.rfind(kMarkerStart, at - 1);
  }
  return std::string::npos;
}

// Where the end of a .MES file holds what a dead post of message `number`
// left: its marker line as the last one of the file, or a last line cut off
// in the middle of writing (part of a marker line, or bytes never written).
// -1 when the file ends with the text of an earlier message.
int64_t UnfinishedTextAt(const std::string& tail, int64_t from, int16_t number) {
  const std::string marker = MessageMarker(number);
  std::size_t at = LastMarkerLine(tail, from);
  if (at != std::string::npos) {
    std::size_t end = tail.find_first_of("\r\n", at);
    if (tail.compare(at, end == std::string::npos ? std::string::npos : end - at, marker) == 0)
      return from + static_cast<int64_t>(at);
  }
  std::size_t lineEnd = tail.rfind('\n');
  if (lineEnd == std::string::npos && from > 0) return -1;
  std::size_t last = lineEnd == std::string::npos ? 0 : lineEnd + 1;
  std::string rest = tail.substr(last);
  if (rest.empty()) return -1;
  bool unwritten = rest.find_first_not_of('\0') == std::string::npos;
  bool partMarker = (marker + "\r\n").starts_with(rest);
  return unwritten || partMarker ? from + static_cast<int64_t>(last) : -1;
}

// Opens the .MES file as the post's first step on it: a missing file is
// created later, where this look found it missing (`file` keeps the look),
// any other failure to open ends the run here, as the append would.  Drops a dead run's unfinished text of `number`
// from its end, and notes what the file holds for a failed post to return to.  The file stays open in `file` for the
// append, which needs no second look.
TextBefore DropUnfinishedText(const std::string& path, int16_t number, dos::File& file) {
  TextBefore before;
  int error = dos::TryOpen(path, dos::OpenMode::kReadWrite, file);
  if (error == dos::kFileNotFound) return before;
  if (error != 0) common::Fail(error, "open", path);
  before.existed = true;
  int64_t size = dos::Size(file);
  std::string tail;
  int64_t from = size;
  while (from > 0) {
    from = ReadBack(file, from, from - kTailChunk, tail);
    if (LastMarkerLine(tail, from) != std::string::npos) break;
  }
  int64_t cut = UnfinishedTextAt(tail, from, number);
  if (cut >= 0) {
    dos::Truncate(file, cut);
    tail.resize(static_cast<std::size_t>(cut - from));
    size = cut;
  }
  before.size = size;
  before.windowStart = std::max<int64_t>(0, size - kAppendWindow);
  if (before.windowStart < from) from = ReadBack(file, from, before.windowStart, tail);
  before.window = tail.substr(static_cast<std::size_t>(before.windowStart - from));
  return before;
}

// The text file is created where the post's first look found none; else the
// append goes on in the file that look left open.  True when it was created.
bool OpenMessageText(common::TextFile& text, const TextBefore& before, dos::File& file) {
  if (!before.existed) {
    text.CreateWhereMissing(file);
    return true;
  }
  text.AppendTo(file, before.size, before.window);
  return false;
}

// The marker line and the report's lines at the end of the .MES file,
// synced before anything points at them.
void AppendText(const std::string& path, const std::string& reportFile, const std::string* reportBytes, int16_t number,
                const TextBefore& before, dos::File& file) {
  common::TextFile text;
  const bool created = OpenMessageText(text, before, file);
  common::TextFile report;
  if (reportBytes) {
    report.OpenBytes(reportFile, *reportBytes);
  } else {
    report.OpenRead(reportFile);
  }
  text.WriteLine(MessageMarker(number));
  std::string& line = common::LineBuffer;
  do {
    report.ReadLine();
    DisarmForgedMarker(line);
    if (!config::BoxChars) ConvertBoxChars(line);
    text.WriteLine(line);
  } while (!report.AtEnd());
  report.Close();
  text.Sync();
  text.Close();
  // A new text file's name must be on the disk before a header points at it.
  if (created) dos::SyncDirectory(dos::DirectoryPart(path));
}

// Undoes a post that failed: the header first, synced, so that no header
// is ever left pointing past its text, then the text file.  Best effort: a
// failure here must not hide the one that ended the post.
void CutBack(const std::string& controlPath, bool headerWritten, int64_t records, const std::string& textPath,
             const TextBefore& before) {
  try {
    if (headerWritten) {
      dos::File control;
      dos::Open(controlPath, dos::OpenMode::kReadWrite, control);
      dos::Truncate(control, records * static_cast<int64_t>(kHeaderSize));
      dos::SyncFile(control);
      dos::Close(control);
    }
  } catch (const common::RunError&) {
    return;  // the text must stay while the header may still point at it
  }
  try {
    if (!before.existed) {
      dos::TryEraseFile(textPath);
      return;
    }
    dos::File text;
    dos::Open(textPath, dos::OpenMode::kReadWrite, text);
    dos::Seek(text, before.windowStart);
    dos::Write(text, before.window.data(), before.window.size());
    dos::Truncate(text, before.size);
    dos::SyncFile(text);
    dos::Close(text);
  } catch (const common::RunError&) {
  }
}

}  // namespace

void PostMessage(const std::string& areaPath, const std::string& reportFile, const std::string* reportBytes) {
  const std::string controlPath = areaPath + "\\MESSAGE.CTL";
  common::RecordFile control;
  control.Open(controlPath, kHeaderSize);

  // The last record holds the highest number; nothing else is looked at.  An
  // area without a whole record fails here with the read error.
  int64_t count = control.RecordCount();
  MessageHeader last{};
  control.SeekRecord(count > 0 ? count - 1 : 0);
  control.ReadRecord(last.data());
  // A last header of nothing but NUL bytes after a real one is what a power
  // cut leaves of a header whose size reached the disk and whose bytes did
  // not: the header before it is the last one, and the new header takes the
  // torn one's place (its text, if any, is dropped below as unfinished).
  if (count >= 2 && IsBlank(last)) {
    MessageHeader previous{};
    control.SeekRecord(count - 2);
    control.ReadRecord(previous.data());
    if (!IsBlank(previous)) {
      last = previous;
      --count;
    }
  }

  int16_t lastNumber = HeaderNumber(last);
  if (lastNumber == kHighestNumber) {
    control.Close();
    common::WriteFailureLine(common::kBell + ("Message area " + areaPath) + " is full: no message number after 32767");
    throw common::EndRun{kAreaFullExit};
  }
  int16_t number = static_cast<int16_t>(lastNumber + 1);
  SetHeaderNumber(HeaderTemplate, number);

  // The text file is opened before anything is written, so that an area
  // without a place for texts is left as it was.
  const std::string textPath = areaPath + "\\ROZURU\\" + MessageFileName(number);
  dos::File text;
  const TextBefore before = DropUnfinishedText(textPath, number, text);
  bool headerWritten = false;
  try {
    AppendText(textPath, reportFile, reportBytes, number, before, text);
    // A trailing partial record is overwritten by the new header.
    headerWritten = true;
    control.SeekRecord(count);
    control.WriteRecord(HeaderTemplate.data());
    // The header reaches the disk before the step that marks the work done.
    if (dos::SyncEnabled()) control.Sync();
    control.Close();
  } catch (const common::RunError&) {
    CutBack(controlPath, headerWritten, count, textPath, before);
    throw;
  }
}

void PostReport(const config::Conference& conference, const std::string& reportFile, const std::string* reportBytes) {
  if (conference.AreaPath.empty()) {
    common::WriteLine(common::kBell + conference.Tag.str() + " has no message area");
    return;
  }
  PostMessage(conference.AreaPath, reportFile, reportBytes);
}

}  // namespace msgbase
