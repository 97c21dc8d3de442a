#include "karn/report.h"

#include "common/text.h"
#include "common/version.h"
#include "karntext/form.h"

namespace karn {

std::string ReportHeader() { return karntext::HeadLine(common::kVersion); }

std::string ConnectorLine() { return std::string(karntext::kConnector); }

std::string NodeLine(const DownstreamNode& node) {
  // Fields go in exactly as held: a city or note from fixed node-list
  // columns keeps its trailing blanks, an empty field leaves two blanks.
  std::string line = std::string(karntext::kNodeLead) + node.Address.str() + " " + node.Code.str() + " " +
                     node.Flag.str() + " " + node.Mark.str() + " " + node.City.str();
  if (node.Note.str().find('*') != std::string::npos) line += " " + node.Note.str();
  return line;
}

std::string KarnName(const std::string& tag, int16_t echoDay) {
  // Four characters for the day keep the name 8.3 and every later reader's
  // fixed positions; from day 10000 on they are the day's last four digits.
  const std::string day = echoDay >= 10000 ? common::ZeroPadded(echoDay % 10000, 4) : common::Decimal(echoDay, 4);
  return "K" + day + common::Columns(tag, 5, 3) + "." + common::Columns(tag, 1, 3);
}

KarnNumbers ReadKarnName(const std::string& name) {
  const std::string minor = common::Columns(name, 6, 3);
  const std::string majorPart = common::Columns(name, 10, 3);
  return KarnNumbers{common::ReadNumber(common::Columns(name, 11, 2)), common::ReadNumber(minor),
                     majorPart + "/" + minor};
}

}  // namespace karn
