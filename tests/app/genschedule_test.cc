// GEN looks for requests on every day but the 1st and the 16th, when every
// sponsored conference gets its Karn unasked.
#include <gtest/gtest.h>

#include "support/hosttree.h"

using testsupport::Crlf;
using testsupport::HeaderBytes;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

bool Holds(const std::string& output, const std::string& line) {
  return output.find("\n" + line + "\n") != std::string::npos;
}

TEST(GenScheduleTest, RequestScansOnlyOnOtherDays) {
  const struct {
    const char* moment;
    bool netmailRequest;
    bool netmailScan, echomailScan, karn;
  } cases[] = {
      {"1992-03-01 09:05:00", true, false, false, true},
      {"1992-03-16 09:05:00", true, false, false, true},
      {"1992-03-16 09:05:00", false, false, false, true},
      // A standing netmail request asks for every Karn, so the conference
      // areas are not looked at.
      {"1992-03-07 09:05:00", true, true, false, true},
      {"1992-03-17 09:05:00", true, true, false, true},
      // Without any request the conference gets no Karn.
      {"1992-03-07 09:05:00", false, true, true, false},
  };
  const std::string request = HeaderBytes(2, "KARN GEN", /*flags=*/0);
  const std::string mail = HeaderBytes(2, "Sysop", /*flags=*/0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.moment) + (c.netmailRequest ? ", request" : ", no request"));
    testsupport::TempDir root;
    testsupport::BuildSponsorTree(root.path());
    const std::string netmail = HeaderBytes(1) + (c.netmailRequest ? request : mail);
    WriteFile(root / "NETMAIL/MESSAGE.CTL", netmail);
    WriteFile(root / "NETMAIL/ROZURU/00001.MES", Crlf({"\x18SOM0", "Hello", "\x18SOM1", "Karns, please"}));

    testsupport::RunResult run = testsupport::RunKarn(root.path(), {"GEN"}, c.moment);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Holds(run.output, "Searching NetMail for messages to karn ..."), c.netmailScan) << run.output;
    EXPECT_EQ(Holds(run.output, "Searching EchoMail for messages to karn ..."), c.echomailScan) << run.output;

    std::string handled = request;
    handled[118] = 1;
    handled[119] = 17;
    EXPECT_EQ(ReadFile(root / "NETMAIL/MESSAGE.CTL"),
              c.netmailRequest && c.netmailScan ? HeaderBytes(1) + handled : netmail);
    // A Karn made is posted as the area's second message.
    EXPECT_EQ(ReadFile(root / "ECHO/E05012/MESSAGE.CTL").size(), c.karn ? 256u : 128u) << run.output;
  }
}

}  // namespace
