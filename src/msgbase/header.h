// The 128-byte message header of MESSAGE.CTL: its layout, its fixed values,
// and the template that every message posted in one run carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace msgbase {

constexpr std::size_t kHeaderSize = 128;

// Byte offsets and widths of the header fields (little-endian numbers;
// texts NUL-filled, their last byte NUL).
namespace field {
constexpr std::size_t kStatus = 0;
constexpr std::size_t kNumber = 1;
constexpr std::size_t kFrom = 3;
constexpr std::size_t kTo = 34;
constexpr std::size_t kSubject = 65;
constexpr std::size_t kDate = 96;
constexpr std::size_t kTime = 107;
constexpr std::size_t kDayOfWeek = 113;
constexpr std::size_t kAttribute = 118;
constexpr std::size_t kFlags = 119;
constexpr std::size_t kNameWidth = 31;  // From, To and Subject
constexpr std::size_t kDateWidth = 9;
constexpr std::size_t kTimeWidth = 6;
}  // namespace field

// What the program writes into the headers of its own messages and of the
// requests it has handled.
constexpr const char* kPostedTo = "Sysop";
constexpr const char* kPostedSubject = "Echo Routing";
constexpr unsigned char kPostedAttribute = 1;
constexpr unsigned char kPostedFlags = 16;
constexpr unsigned char kHandledAttribute = 1;
constexpr unsigned char kHandledFlags = 17;

using MessageHeader = std::array<unsigned char, kHeaderSize>;

// The header's message number.
int16_t HeaderNumber(const MessageHeader& header);
// Sets the header's message number.
void SetHeaderNumber(MessageHeader& header, int16_t number);
// All `width` bytes of a text field, NUL bytes included.
std::string HeaderText(const MessageHeader& header, std::size_t offset, std::size_t width);
// The sender of every message the program posts: "KARN" and the version.
std::string PostedFrom();

// The header that every message posted in this run carries; posting changes
// only its number.
extern MessageHeader HeaderTemplate;

// Fills HeaderTemplate from the fixed values and the system clock.
void PrepareHeaderTemplate();

// Empties HeaderTemplate.
void ClearMessageBase();

}  // namespace msgbase
