// Appending a report to a message area as a new message.
#pragma once

#include <string>

#include "config/conferences.h"

namespace msgbase {

// Appends `reportFile` to the area as a new message: its header at the end
// of MESSAGE.CTL, its text at the end of its .MES file.  `reportBytes`, when
// given, are the file's bytes as the caller has just written them; they are
// read in place of the file.  Ends the run with the DOS error of a failed
// operation, or with kAreaFullExit.
void PostMessage(const std::string& areaPath, const std::string& reportFile, const std::string* reportBytes = nullptr);

// Posts a Karn into a conference's area; a conference without a message area
// gets a bell line naming its tag instead of a message in the drive's root.
void PostReport(const config::Conference& conference, const std::string& reportFile,
                const std::string* reportBytes = nullptr);

// Exit code of a run that stops because an area's last message number is
// already 32767.
constexpr int kAreaFullExit = 9;

}  // namespace msgbase
