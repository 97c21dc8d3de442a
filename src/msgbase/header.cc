// The 128-byte message header: its fields, and the template that every
// message posted in one run carries.
#include "msgbase/header.h"

#include <algorithm>

#include "common/dos/clock.h"
#include "common/recordfile.h"
#include "common/text.h"
#include "common/version.h"

namespace msgbase {

MessageHeader HeaderTemplate{};

int16_t HeaderNumber(const MessageHeader& header) { return common::GetInt16(&header[field::kNumber]); }

void SetHeaderNumber(MessageHeader& header, int16_t number) { common::PutInt16(&header[field::kNumber], number); }

std::string HeaderText(const MessageHeader& header, std::size_t offset, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(&header[offset]), width);
}

std::string PostedFrom() { return std::string("KARN ") + common::kVersion; }

// A text goes to the start of its field and NUL fills the rest; it is cut so
// that the field's last byte stays NUL.
static void PutHeaderText(MessageHeader& header, std::size_t offset, std::size_t width, const std::string& text) {
  std::size_t length = std::min(text.size(), width - 1);
  for (std::size_t i = 0; i < width; ++i) header[offset + i] = i < length ? static_cast<unsigned char>(text[i]) : 0;
}

void PrepareHeaderTemplate() {
  HeaderTemplate.fill(0);
  PutHeaderText(HeaderTemplate, field::kFrom, field::kNameWidth, PostedFrom());
  PutHeaderText(HeaderTemplate, field::kTo, field::kNameWidth, kPostedTo);
  PutHeaderText(HeaderTemplate, field::kSubject, field::kNameWidth, kPostedSubject);

  dos::Date date = dos::ReadSystemDate();
  HeaderTemplate[field::kDayOfWeek] = static_cast<unsigned char>(date.dayOfWeek + 1);
  // The host writes the month blank-padded and the day and year zero-padded.
  PutHeaderText(HeaderTemplate, field::kDate, field::kDateWidth,
                common::Decimal(date.month, 2) + "-" + common::ZeroPadded(date.day, 2) + "-" +
                    common::ZeroPadded(date.year % 100, 2));

  dos::Time time = dos::ReadSystemTime();
  PutHeaderText(HeaderTemplate, field::kTime, field::kTimeWidth,
                common::ZeroPadded(time.hour, 2) + ":" + common::ZeroPadded(time.minute, 2));

  HeaderTemplate[field::kAttribute] = kPostedAttribute;
  HeaderTemplate[field::kFlags] = kPostedFlags;
}

void ClearMessageBase() { HeaderTemplate.fill(0); }

}  // namespace msgbase
