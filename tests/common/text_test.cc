/*
 * Checks the text helpers for upper-casing, number reading, column cutting and number formatting,
 * then how ShortText cuts, stores and compares text. The tests share no state.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include "common/shorttext.h"

namespace {

TEST(Text, UpperCaseChangesOnlyAsciiLetters) { EXPECT_EQ(common::UpperCase("gen/r:x\x84\x81z{"), "GEN/R:X\x84\x81Z{"); }

// Blanks may come before the number but not after it. Text that is no number gives 0, and so does
// 32768, one past the range.
TEST(Text, ReadsNumbersInTheSixteenBitRange) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"012", 12},      {"  45", 45}, {"-5", -5},         {"", 0},    {"1a", 0}, {"12 ", 0}, {"abc", 0},
               {"32767", 32767}, {"32768", 0}, {"-32768", -32768}, {" 99", 99}};
  for (const auto& test : cases) EXPECT_EQ(common::ReadNumber(test.text), test.value) << test.text;
}

TEST(Text, ColumnsGiveThePartThatExists) {
  // Columns count from 1: column 2 of "abc" is "b", and a start at 0 or past the end gives an
  // empty text.
  EXPECT_EQ(common::Columns("012/001 note", 1, 7), "012/001");
  EXPECT_EQ(common::Columns("abc", 2, 5), "bc");
  EXPECT_EQ(common::Columns("abc", 4, 1), "");
  EXPECT_EQ(common::Columns("abc", 0, 1), "");
}

TEST(Text, FormatsNumbers) {
  EXPECT_EQ(common::Decimal(9, 2), " 9");
  EXPECT_EQ(common::Decimal(-5, 3), " -5");
  EXPECT_EQ(common::Decimal(12345, 3), "12345");
  EXPECT_EQ(common::ZeroPadded(5, 2), "05");
  EXPECT_EQ(common::ZeroPadded(1234, 3), "1234");
}

TEST(ShortText, AssignmentCuts) {
  common::ShortText<7> tag = "E05/012 and more";
  EXPECT_EQ(tag.str(), "E05/012");
  tag = std::string("E1");
  EXPECT_EQ(tag.str(), "E1");
  // The explicit length 3 keeps the NUL; without it the string would end after "a".
  std::string bytes("a\0b", 3);
  common::ShortText<30> withNul = bytes;
  EXPECT_EQ(withNul.size(), 3u);  // bytes, NULs included
}

}  // namespace

namespace {
TEST(ShortText, ComparesWithTexts) {
  common::ShortText<7> tag = "E05/012";
  EXPECT_TRUE(tag == "E05/012");
  EXPECT_FALSE(tag == std::string("E05/013"));
  EXPECT_TRUE(tag == std::string_view("E05/012"));
}
}  // namespace
