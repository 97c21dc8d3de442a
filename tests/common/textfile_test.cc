#include "common/textfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/paths.h"
#include "common/dos/temporaries.h"
#include "common/failure.h"
#include "support/drivec.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class TextFileTest : public testsupport::DriveCTest {
 protected:
  // The lines a copy loop sees: it reads a line before it tests for the end.
  // Read from a file, or (`fromBytes`) from the same bytes held in memory.
  std::vector<std::string> CopyLoop(const std::string& bytes, bool fromBytes = false) {
    common::TextFile in;
    if (fromBytes) {
      in.OpenBytes("\\in.txt", bytes);
    } else {
      WriteFile(root / "IN.TXT", bytes);
      in.OpenRead("\\in.txt");
    }
    std::vector<std::string> lines;
    do lines.push_back(in.ReadLine());
    while (!in.AtEnd());
    in.Close();
    return lines;
  }
};

TEST_F(TextFileTest, ReadsDosAndLinuxLines) {
  std::string longLine(300, 'x');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},      // bare LF, no final line end
      {"a\rb\r\n", {"a", "b"}},  // CR alone ends a line too
      {"", {""}},                // an empty file is one empty line
      {"\r\n\r\n", {"", ""}},
      {"a\r\n\x1a"
       "after",
       {"a"}},  // Ctrl-Z ends the file
      {"ab\x1a"
       "cd\r\n",
       {"ab"}},
      {longLine + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},  // cut, rest skipped
      // Line ends and cut lines where the first read of 4096 bytes ends.
      {std::string(4095, 'c') + "\r\nnext", {std::string(255, 'c'), "next"}},
      {std::string(4094, 'g') + "\n\x1a", {std::string(255, 'g')}},
      {std::string(254, 'd') + "\r\n" + std::string(3838, 'e') + "\r\n" + "f\r\n",
       {std::string(254, 'd'), std::string(255, 'e'), "f"}},
  };
  for (bool fromBytes : {false, true}) {
    for (const auto& test : cases)
      EXPECT_EQ(CopyLoop(test.bytes, fromBytes), test.lines) << fromBytes << testing::PrintToString(test.bytes);
    EXPECT_EQ(common::LineBuffer, "f") << fromBytes;
  }
}

TEST_F(TextFileTest, ReadsAFileLargerThanItsReadsLineByLine) {
  // Lines of varying length over several reads of growing size: every line
  // comes back whole and in order, the CR LF split between two reads too.
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 20000; ++i) {
    expected.push_back(std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26)) +
                       std::to_string(i));
    bytes += expected.back() + "\r\n";
  }
  EXPECT_EQ(CopyLoop(bytes), expected);
}

// A line is taken from the read buffer in pieces: whatever falls on the
// buffer's edge (4,096 bytes a fill) must read as if taken a byte at a time.
TEST_F(TextFileTest, LinesAcrossTheEdgeOfTheReadBuffer) {
  const std::size_t chunk = 4096;
  const std::string cut(255, 'a');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR last in the buffer, LF first in the next", std::string(chunk - 1, 'a') + "\r\nb", {cut, "b"}},
      {"CR last in the buffer, no LF after it", std::string(chunk - 1, 'a') + "\rb", {cut, "b"}},
      {"LF last in the buffer", std::string(chunk - 1, 'a') + "\nb", {cut, "b"}},
      {"a short line across the edge", std::string(chunk - 6, 'a') + "\r\n" + "abcdef\r\n", {cut, "abcdef"}},
      {"a line cut at 255 across the edge",
       "x\r\n" + std::string(chunk + 300, 'y') + "\r\nz",
       {"x", std::string(255, 'y'), "z"}},
      {"a line ending just past 255 after the edge",
       std::string(chunk - 100, 'n') + "\r\n" + std::string(90, 'm') + std::string(170, 'k') + "\r\n",
       {std::string(255, 'n'), std::string(90, 'm') + std::string(165, 'k')}},
      {"Ctrl-Z first in the next buffer",
       "q\r\n" + std::string(chunk - 3, 'w') +
           "\x1a"
           "after",
       {"q", std::string(255, 'w')}},
      {"the file ends at the edge", "q\r\n" + std::string(chunk - 3, 'w'), {"q", std::string(255, 'w')}},
      {"NUL and 255 are characters", std::string("a\0b\xff", 4) + "\r\n", {std::string("a\0b\xff", 4)}},
  };
  for (const auto& test : cases) EXPECT_EQ(CopyLoop(test.bytes), test.lines) << test.what;
}

TEST_F(TextFileTest, WritesCrLfLines) {
  common::TextFile out;
  out.Create("\\out.txt");
  out.WriteLine("one");
  out.Write("t");
  out.WriteLine("wo \xBA");
  out.WriteLine();
  out.Close();
  EXPECT_EQ(ReadFile(root / "OUT.TXT"), "one\r\ntwo \xBA\r\n\r\n");
}

TEST_F(TextFileTest, AppendingCutsAtTheFirstCtrlZNearTheEnd) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"abc\r\n\x1a\x1a", "abc\r\nZ\r\n"},
      {"abc\r\n", "abc\r\nZ\r\n"},
      {"", "Z\r\n"},
      // Only the last 128 bytes are looked at.
      {"a\x1a" + std::string(200, 'b'), "a\x1a" + std::string(200, 'b') + "Z\r\n"},
      {"a\x1a" + std::string(126, 'b'), "aZ\r\n"},
      // The mark as the 128th byte from the end is among them, a byte
      // further it is not.
      {"a\x1a" + std::string(127, 'b'), "aZ\r\n"},
      {"a\x1a" + std::string(128, 'b'), "a\x1a" + std::string(128, 'b') + "Z\r\n"},
      {std::string(100, 'b') + "\x1a" + std::string(27, 'c') + "\x1a", std::string(100, 'b') + "Z\r\n"},
  };
  for (const auto& test : cases) {
    WriteFile(root / "LOG.TXT", test.before);
    common::TextFile out;
    ASSERT_EQ(out.TryOpenAppend("\\log.txt"), 0);
    out.WriteLine("Z");
    out.Close();
    EXPECT_EQ(ReadFile(root / "LOG.TXT"), test.after) << testing::PrintToString(test.before);
  }
  common::TextFile missing;
  EXPECT_EQ(missing.TryOpenAppend("\\none.txt"), dos::kFileNotFound);
  EXPECT_EQ(missing.TryOpenAppend("\\nodir\\none.txt"), dos::kPathNotFound);
}

TEST_F(TextFileTest, WritingAFileNotOpenForOutputIs105) {
  WriteFile(root / "IN.TXT", "x");
  common::TextFile in;
  in.OpenRead("\\in.txt");
  try {
    in.WriteLine("y");
    FAIL() << "wrote to a file open for reading";
  } catch (const common::RunError& error) {
    EXPECT_EQ(error.number, dos::kNotOpenForOutput);
  }
  common::TextFile never;
  EXPECT_THROW(never.WriteLine("y"), common::RunError);
}

TEST_F(TextFileTest, WhatWasWrittenStaysWhenTheRunEndsEarly) {
  WriteFile(root / "LOG.TXT", "old\r\n");
  try {
    common::TextFile out;
    out.OpenAppend("\\log.txt");
    out.WriteLine("new");
    common::Fail(100, "read \\elsewhere");
  } catch (const common::RunError&) {
  }
  EXPECT_EQ(ReadFile(root / "LOG.TXT"), "old\r\nnew\r\n");
}

// Publishing a temporary without a name, over an old file: whichever step
// fails (the last write, the sync, the close, the link, the directory's
// sync), the old file is whole or the new one is, and no temporary is left,
// also when a dead run's file holds the temporary's name.
TEST_F(TextFileTest, AnUnnamedSafeFileFailingAtAnyStepLeavesOneWholeFile) {
  for (bool staleName : {false, true}) {
    for (int step = 1; step <= 5; ++step) {
      WriteFile(root / "OUT/K1.E05", "old\r\n");
      common::TextFile out;
      out.CreateSafely("\\OUT\\K1.E05");
      if (staleName) WriteFile(root / "OUT" + "/" + dos::NamePart(out.TemporaryPath()), "stale");
      out.WriteLine("new");
      dos::FailOperation(step, 29);
      bool failed = false;
      try {
        out.Close();
      } catch (const common::RunError& error) {
        failed = true;
        EXPECT_EQ(error.number, 29);
      }
      dos::FailOperation(0, 0);
      // Only the directory's sync comes after the link: the new file stands.
      EXPECT_EQ(ReadFile(root / "OUT/K1.E05"), step < 5 ? "old\r\n" : "new\r\n") << step << staleName;
      std::vector<std::string> left = testsupport::ListDirectory(root / "OUT");
      std::erase_if(left, [](const std::string& name) { return name == "K1.E05"; });
      EXPECT_EQ(left, staleName && step < 5 ? std::vector<std::string>{dos::NamePart(out.TemporaryPath())}
                                            : std::vector<std::string>{})
          << step << staleName;
      EXPECT_TRUE(failed) << step;
      for (const std::string& name : testsupport::ListDirectory(root / "OUT"))
        if (name != "K1.E05") ::unlink((root / "OUT" + "/" + name).c_str());
    }
  }
}

// One text file, finished and published apart, then used for a second safe
// file that is simply closed: the second is written out whole too.
TEST_F(TextFileTest, ASafeFileUsedAgainAfterPublishIsWrittenWhole) {
  common::TextFile out;
  out.CreateSafely("\\K1.E05");
  out.WriteLine("first");
  out.Finish();
  out.Publish();
  out.CreateSafely("\\K2.E05");
  out.WriteLine("second");
  out.Close();
  EXPECT_EQ(ReadFile(root / "K1.E05"), "first\r\n");
  EXPECT_EQ(ReadFile(root / "K2.E05"), "second\r\n");
}

TEST_F(TextFileTest, SafeFileAppearsOnlyWhenClosed) {
  WriteFile(root / "OUT/K1.E05", "old\r\n");
  {
    common::TextFile out;
    out.CreateSafely("\\OUT\\K1.E05");
    out.WriteLine("new");
    EXPECT_EQ(ReadFile(root / "OUT/K1.E05"), "old\r\n");
    // Where the file system has unnamed files, the temporary has no name.
    EXPECT_EQ(testsupport::ListDirectory(root / "OUT"), std::vector<std::string>{"K1.E05"});
    out.Close();
  }
  {
    dos::AllowUnnamedTemporaries(false);
    common::TextFile out;
    out.CreateSafely("\\OUT\\K1.E05");
    out.WriteLine("newer");
    dos::AllowUnnamedTemporaries(true);
    EXPECT_EQ(ReadFile(root / "OUT/K1.E05"), "new\r\n");
    std::vector<std::string> names = testsupport::ListDirectory(root / "OUT");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "K1.E05");
    EXPECT_TRUE(dos::IsTemporaryName(names[1])) << names[1];
    out.Close();
    EXPECT_EQ(ReadFile(root / "OUT/K1.E05"), "newer\r\n");
    WriteFile(root / "OUT/K1.E05", "new\r\n");
  }
  EXPECT_EQ(ReadFile(root / "OUT/K1.E05"), "new\r\n");
  EXPECT_EQ(testsupport::ListDirectory(root / "OUT"), std::vector<std::string>{"K1.E05"});
  // A failure unwinds before Close: the temporary goes, named or not.
  for (const bool named : {false, true}) {
    dos::AllowUnnamedTemporaries(!named);
    {
      common::TextFile abandoned;
      abandoned.CreateSafely("\\OUT\\K2.E05");
      abandoned.WriteLine("half");
      EXPECT_EQ(testsupport::ListDirectory(root / "OUT").size(), named ? 2u : 1u);
    }
    dos::AllowUnnamedTemporaries(true);
    EXPECT_EQ(testsupport::ListDirectory(root / "OUT"), std::vector<std::string>{"K1.E05"})
        << (named ? "named" : "unnamed");
  }
  // A failed write leaves neither a partial file nor the temporary.
  {
    common::TextFile out;
    out.CreateSafely("\\OUT\\K3.E05");
    out.WriteLine("text");
    dos::FailOperation(1, 39);
    EXPECT_THROW(out.Close(), common::RunError);
  }
  EXPECT_EQ(testsupport::ListDirectory(root / "OUT"), std::vector<std::string>{"K1.E05"});
  // A read-only file of the name refuses the creation itself.
  testsupport::MakeReadOnly(root / "OUT/K1.E05");
  common::TextFile refused;
  try {
    refused.CreateSafely("\\OUT\\K1.E05");
    FAIL() << "created over a read-only file";
  } catch (const common::RunError& error) {
    EXPECT_EQ(common::RunErrorLine(error), "Runtime error 005 at create \\OUT\\K1.E05.");
  }
  EXPECT_EQ(testsupport::ListDirectory(root / "OUT"), std::vector<std::string>{"K1.E05"});
}

}  // namespace
