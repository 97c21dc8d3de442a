/*
 * Runs common::RecordFile over small files under the fixture's root and checks both what
 * ReadRecord hands back and which bytes stand on disk after Close. The record length given to Open
 * turns byte positions into record numbers, so seeking, counting and the end test have to agree
 * after reads and writes in turn. Failures come back through testsupport::Capture as a run error
 * number.
 */
#include "common/recordfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common/failure.h"
#include "support/capture.h"
#include "support/drivec.h"

namespace {

using RecordFileTest = testsupport::DriveCTest;

TEST_F(RecordFileTest, ReadsWholeRecordsAndFailsOnAShortOne) {
  testsupport::WriteFile(root / "R.CTL", std::string("\x01\x00\xFF\xFF", 4) + "abc");  // one record and a part
  common::RecordFile file;
  // The name is in small letters and the file in capitals: opening has to find it case-blind.
  file.Open("\\r.ctl", 4);
  // Only whole records count: 7 bytes at 4 a record give 1, with 3 bytes over.
  EXPECT_EQ(file.RecordCount(), 1);
  EXPECT_EQ(file.SizeInBytes(), 7);
  unsigned char record[4];
  file.ReadRecord(record);
  EXPECT_EQ(common::GetInt16(record), 1);
  EXPECT_EQ(common::GetInt16(record + 2), -1);
  // The position is 4 of 7, so this is not the end although no whole record follows; the next read
  // finds 3 bytes and fails.
  EXPECT_FALSE(file.AtEnd());
  EXPECT_EQ(testsupport::Capture([&] { file.ReadRecord(record); }).runError, dos::kReadError);
  // Record 1 starts at byte 4, so the write covers the three odd bytes and makes the file 8 bytes
  // long. 0x1234 goes out low byte first, as 34 12.
  file.SeekRecord(1);
  common::PutInt16(record, 0x1234);
  common::PutInt16(record + 2, -1);
  file.WriteRecord(record);
  EXPECT_TRUE(file.AtEnd());
  file.Close();
  EXPECT_EQ(testsupport::ReadFile(root / "R.CTL"), std::string("\x01\x00\xFF\xFF\x34\x12\xFF\xFF", 8));

  testsupport::MakeReadOnly(root / "R.CTL");
  common::RecordFile readOnly;
  EXPECT_EQ(testsupport::Capture([&] { readOnly.Open("\\R.CTL", 4); }).runError, dos::kAccessDenied);
}

// The request scan's pattern: read a record, write it back changed, read on;
// and an append past the end that is read again.
TEST_F(RecordFileTest, ReadsWhatItWroteInTheSameScan) {
  testsupport::WriteFile(root / "M.CTL", std::string("\x01\x00\x02\x00\x03\x00", 6));
  common::RecordFile file;
  file.Open("\\M.CTL", 2);
  std::vector<int> seen;
  unsigned char record[2];
  do {
    file.ReadRecord(record);
    seen.push_back(common::GetInt16(record));
    if (common::GetInt16(record) == 2) {
      // Reading the 2 left the position at 4, and 4 / 2 - 1 = 1 is the record just read. Writing
      // it moves the position on to 4 again, so the loop goes on with the 3.
      file.SeekRecord(file.PositionInBytes() / 2 - 1);
      common::PutInt16(record, 20);
      file.WriteRecord(record);
    }
  } while (file.PositionInBytes() < file.SizeInBytes());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  file.SeekRecord(1);
  file.ReadRecord(record);
  EXPECT_EQ(common::GetInt16(record), 20);
  // An append grows the kept size, and the new record reads back.
  file.SeekRecord(file.RecordCount());
  common::PutInt16(record, 4);
  file.WriteRecord(record);
  EXPECT_EQ(file.RecordCount(), 4);
  EXPECT_TRUE(file.AtEnd());
  file.SeekRecord(3);
  EXPECT_FALSE(file.AtEnd());
  file.ReadRecord(record);
  EXPECT_EQ(common::GetInt16(record), 4);
  EXPECT_EQ(testsupport::Capture([&] { file.ReadRecord(record); }).runError, dos::kReadError);
  file.Close();
  EXPECT_EQ(testsupport::ReadFile(root / "M.CTL"), std::string("\x01\x00\x14\x00\x03\x00\x04\x00", 8));
}

// A file larger than one buffer reads in order across the refills.
TEST_F(RecordFileTest, ReadsAcrossBufferRefills) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) {
    // The fill repeats after 251 records and the first two bytes hold the record's number, so a
    // chunk read twice, skipped or shifted shows up.
    std::string record(128, static_cast<char>(i % 251));
    record[0] = static_cast<char>(i & 0xFF);
    record[1] = static_cast<char>(i >> 8);
    bytes += record;
  }
  testsupport::WriteFile(root / "BIG.CTL", bytes);
  common::RecordFile file;
  file.Open("\\BIG.CTL", 128);
  unsigned char record[128];
  int i = 0;
  do {
    file.ReadRecord(record);
    ASSERT_EQ(common::GetInt16(record), i);
    ASSERT_EQ(record[127], static_cast<unsigned char>(i % 251));
    ++i;
  } while (!file.AtEnd());
  EXPECT_EQ(i, 1000);
  file.SeekRecord(10);  // back into an earlier chunk
  file.ReadRecord(record);
  EXPECT_EQ(common::GetInt16(record), 10);
}

}  // namespace
