#include "config/hostconfig.h"

#include <cerrno>
#include <cstring>

#include "common/console.h"
#include "common/dos/environment.h"
#include "common/dos/paths.h"
#include "common/dos/search.h"
#include "common/failure.h"
#include "common/text.h"
#include "common/textfile.h"
#include "config/nodelist.h"
#include "config/runstate.h"

namespace config {

common::Text255 RoutingFile;
common::Text255 DistributionFile;
bool BoxChars = true;
common::Text255 NetmailAreaPath;
common::Text255 OwnNet;
common::Text255 OwnNode;
common::Text255 OwnCity;
common::ShortText<2> OwnCode;
common::ShortText<1> OwnFlag;

std::string OwnAddress() { return OwnNet.str() + "/" + OwnNode.str(); }

std::string OwnEntryLine() { return OwnAddress() + " " + OwnCode.str() + " " + OwnFlag.str() + " " + OwnCity.str(); }

namespace {

// Every host file lies in the configuration directory, named exactly as
// ZIRARU gives it: no separator is added or taken away.
std::string InConfigPath(const std::string& name) { return ConfigPath.str() + "\\" + name; }

}  // namespace

// Parameter 1 is the mode word; the switches follow it.  Later switches
// override earlier ones, so "/R:" after "/M:" takes both files again.
void ReadSwitches() {
  RoutingFile = InConfigPath("ROUTING.BBS");
  DistributionFile = RoutingFile;
  BoxChars = true;
  for (int i = 2; i <= dos::ParameterCount(); ++i) {
    const std::string parameter = dos::CommandLineParameter(i);
    const std::string prefix = common::UpperCase(parameter.substr(0, 3));
    const std::string name = parameter.size() > 3 ? parameter.substr(3) : std::string();
    if (prefix == "/R:") {
      RoutingFile = InConfigPath(name);
      DistributionFile = RoutingFile;
    }
    if (prefix == "/M:") DistributionFile = InConfigPath(name);
    if (common::UpperCase(parameter) == "XOFF") BoxChars = false;
  }
}

namespace {

// Why the search for a host file found nothing, as the system tells it.
std::string WhyNotFound(const std::string& path) {
  const dos::EntryAccess entry = dos::LookAt(path);
  std::string why = entry.directory ? "a directory, not a file"
                    : entry.exists  ? "not an ordinary file"
                                    : std::strerror(ENOENT);
  // A host path given where a DOS path belongs is the usual slip.
  if (!entry.exists && ConfigPath.str().find('/') != std::string::npos) why += " (ZIRARU is a DOS path, e.g. C:\\BBS)";
  return why;
}

// The host's readers open these files without a check of their own, so a
// missing one must stop the run here, before anything is written.
void CheckFileExists(const std::string& path, const std::string& label) {
  if (dos::SearchDirectory(path, dos::kArchive).code != 0) {
    common::WriteFailureLine(std::string(1, common::kBell) + "Unable to find " + path);
    common::WriteExplanation(path + " is " + dos::HostPath(path) + ": " + WhyNotFound(path));
    throw common::EndRun{2};
  }
  common::WriteLine(label + path);
}

// VEVIVO.BBS: only the field after a line's first blank can name the
// netmail area, as "~" and its directory.
void FindNetmailArea() {
  NetmailAreaPath.clear();
  common::TextFile file;
  file.OpenRead(InConfigPath("VEVIVO.BBS"));
  do {
    std::string field = file.ReadLine();
    const std::size_t blank = field.find(' ');
    if (blank != std::string::npos) field.erase(0, blank);
    field = common::WithoutLeadingBlanks(field.substr(0, 80));
    if (!field.empty() && field[0] == '~') {
      const std::size_t end = field.find(' ');
      NetmailAreaPath = end == std::string::npos ? std::string() : field.substr(1, end - 1);
      common::WriteLine("Netmail message area = " + NetmailAreaPath.str());
      break;
    }
  } while (!file.AtEnd());
  file.Close();
}

// schedule.bbs: blanks anywhere are disregarded, the keywords are capitals
// only, and the last occurrence of a keyword wins.
void ReadOwnAddress() {
  common::TextFile file;
  file.OpenRead(InConfigPath("schedule.bbs"));
  do {
    std::string line = file.ReadLine();
    std::erase(line, ' ');
    const std::string value = line.substr(line.find('=') + 1);
    if (line.starts_with("NET=")) OwnNet = value;
    if (line.starts_with("NODE=")) OwnNode = value;
    if (line.starts_with("CITY=")) OwnCity = common::Replace(value, '_', ' ');
  } while (!file.AtEnd());
  file.Close();
}

// NODELIST.BBS: the first line of our address that carries a code.  The
// address is compared as text, so schedule.bbs must write it with the node
// list's leading zeros.
void FindOwnNodelistEntry() {
  OwnCode.clear();
  OwnFlag.clear();
  const std::string address = OwnAddress();
  common::TextFile file;
  file.OpenRead(InConfigPath("NODELIST.BBS"));
  do {
    const NodelistEntry entry = ParseNodelistLine(file.ReadLine());
    if (entry.Address == address) {
      OwnCode = entry.Code;
      OwnFlag = entry.Flag;
    }
  } while (OwnCode.empty() && !file.AtEnd());
  file.Close();
}

}  // namespace

void ReadHostConfiguration() {
  ReadSwitches();
  CheckFileExists(RoutingFile, "Routing Inst file    = ");
  CheckFileExists(DistributionFile, "Distribution file    = ");
  FindNetmailArea();
  ReadOwnAddress();
  FindOwnNodelistEntry();
}

void ClearHostConfiguration() {
  RoutingFile.clear();
  DistributionFile.clear();
  BoxChars = true;
  NetmailAreaPath.clear();
  OwnNet.clear();
  OwnNode.clear();
  OwnCity.clear();
  OwnCode.clear();
  OwnFlag.clear();
}

}  // namespace config
