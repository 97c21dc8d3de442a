// The host's message areas: MESSAGE.CTL of 128-byte headers and the message
// texts in ROZURU\nnnnn.MES, ten messages to a file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/conferences.h"

namespace msgbase {

constexpr std::size_t kHeaderSize = 128;

// Byte offsets of the header fields (little-endian numbers; texts NUL-filled).
namespace field {
constexpr std::size_t kStatus = 0;
constexpr std::size_t kNumber = 1;
constexpr std::size_t kFrom = 3;      // 31 bytes
constexpr std::size_t kTo = 34;       // 31 bytes
constexpr std::size_t kSubject = 65;  // 31 bytes
constexpr std::size_t kDate = 96;     // 9 bytes
constexpr std::size_t kTime = 107;    // 6 bytes
constexpr std::size_t kDayOfWeek = 113;
constexpr std::size_t kAttribute = 118;
constexpr std::size_t kFlags = 119;
}  // namespace field

using MessageHeader = std::array<unsigned char, kHeaderSize>;

int16_t HeaderNumber(const MessageHeader& header);
void SetHeaderNumber(MessageHeader& header, int16_t number);
// All `width` bytes of a text field, NUL bytes included.
std::string HeaderText(const MessageHeader& header, std::size_t offset, std::size_t width);

// The header that every message posted in this run carries.
extern MessageHeader HeaderTemplate;

void PrepareHeaderTemplate();
std::string MessageFileName(int16_t number);  // "00001.MES"
std::string MessageMarker(int16_t number);    // "\x18SOM" and the place digit
void ConvertBoxChars(std::string& line);
// Appends `reportFile` to the area as a new message.
void PostMessage(const std::string& areaPath, const std::string& reportFile);

// Posts a Karn into a conference's area; a conference without a message area
// gets a bell line naming its tag instead of a message in the drive's root.
void PostReport(const config::Conference& conference, const std::string& reportFile);

// Exit code of a run that stops because an area's last message number is
// already 32767.
constexpr int kAreaFullExit = 9;

void ClearMessageBase();

}  // namespace msgbase
