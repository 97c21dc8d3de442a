// Text file names, marker lines and the plain-ASCII form of report lines.
#include "msgbase/messagetext.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageFileNameTest, TenMessagesToAFile) {
  const struct {
    int16_t number;
    const char* name;
    const char* marker;
  } cases[] = {
      {1, "00001.MES", "\x18SOM0"},
      {9, "00001.MES", "\x18SOM8"},
      {10, "00001.MES", "\x18SOM9"},
      {11, "00002.MES", "\x18SOM0"},
      {20, "00002.MES", "\x18SOM9"},
      {1234, "00124.MES", "\x18SOM3"},
      {32767, "03277.MES", "\x18SOM6"},
      // Division truncates toward zero, and the marker takes the last
      // character of the decimal text of number - 1.
      {0, "00001.MES", "\x18SOM1"},
      {-15, "00000.MES", "\x18SOM6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(msgbase::MessageFileName(c.number), c.name) << c.number;
    EXPECT_EQ(msgbase::MessageMarker(c.number), c.marker) << c.number;
  }
}

TEST(ConvertBoxCharsTest, TreeAndMarksBecomePlainAscii) {
  std::string line = "\xBA \xC7\xC4\xC4 \x18 012/003 \xC9\xBB";
  msgbase::ConvertBoxChars(line);
  EXPECT_EQ(line, "| |-- ^ 012/003 \xC9\xBB");  // other box characters stay
}

}  // namespace
