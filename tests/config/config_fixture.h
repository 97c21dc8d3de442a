// What the configuration tests share: a host tree with the four files of
// the configuration directory, and the command line of a run.
#pragma once

#include <string>
#include <vector>

#include "common/dos/environment.h"
#include "config/runstate.h"
#include "support/hosttree.h"

namespace configtest {

// C:\BBS with a routing file, VEVIVO.BBS, schedule.bbs for 012/001 and a
// node list holding that entry; tests replace what they look at.
inline void WriteConfigDirectory(const testsupport::TempDir& root) {
  using testsupport::Crlf;
  testsupport::WriteFile(root / "BBS/ROUTING.BBS",
                         Crlf({"ROUTING INSTRUCTIONS", "END", "MESSAGE DISTRIBUTION", "END"}));
  testsupport::WriteFile(root / "BBS/VEVIVO.BBS", Crlf({"0 ~C:\\NETMAIL Netmail"}));
  testsupport::WriteFile(root / "BBS/schedule.bbs", Crlf({"NET=012", "NODE=001", "CITY=Riverton"}));
  testsupport::WriteFile(root / "BBS/NODELIST.BBS",
                         Crlf({testsupport::NodelistLine("012/001", "Sponsor", "AB", "Riverton", "C")}));
}

// The command line "karn" followed by `parameters`, and ZIRARU's value.
inline void SetRun(const std::vector<std::string>& parameters, const std::string& configPath = "C:\\BBS") {
  std::vector<const char*> argv{"karn"};
  for (const auto& parameter : parameters) argv.push_back(parameter.c_str());
  dos::SetCommandLine(static_cast<int>(argv.size()), argv.data());
  config::ConfigPath = configPath;
}

}  // namespace configtest
