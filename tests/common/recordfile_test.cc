#include "common/recordfile.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/failure.h"
#include "support/capture.h"
#include "support/hosttree.h"

namespace {


TEST(RecordFile, ReadsWholeRecordsAndFailsOnAShortOne) {
  testsupport::TempDir dir;
  ::setenv("KARN_ROOT", dir.path().c_str(), 1);
  dos::ResetDrives();
  dos::FailOperation(0, 0);
  testsupport::WriteFile(dir / "R.CTL", std::string("\x01\x00\xFF\xFF", 4) + "abc");  // one record and a part
  common::RecordFile file;
  file.Open("\\r.ctl", 4);
  EXPECT_EQ(file.RecordCount(), 1);
  EXPECT_EQ(file.SizeInBytes(), 7);
  unsigned char record[4];
  file.ReadRecord(record);
  EXPECT_EQ(common::GetInt16(record), 1);
  EXPECT_EQ(common::GetInt16(record + 2), -1);
  EXPECT_FALSE(file.AtEnd());
  EXPECT_EQ(testsupport::Capture([&] { file.ReadRecord(record); }).runError, dos::kReadError);
  file.SeekRecord(1);
  common::PutInt16(record, 0x1234);
  common::PutInt16(record + 2, -1);
  file.WriteRecord(record);
  EXPECT_TRUE(file.AtEnd());
  file.Close();
  EXPECT_EQ(testsupport::ReadFile(dir / "R.CTL"), std::string("\x01\x00\xFF\xFF\x34\x12\xFF\xFF", 8));

  testsupport::MakeReadOnly(dir / "R.CTL");
  common::RecordFile readOnly;
  EXPECT_EQ(testsupport::Capture([&] { readOnly.Open("\\R.CTL", 4); }).runError, dos::kAccessDenied);
}

}  // namespace
