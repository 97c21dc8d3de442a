// Taking a NODELIST.BBS line apart: the columns are the host's, and both this
// system's own entry and the downstream nodes are read through here.
#include "config/nodelist.h"

#include "common/text.h"

namespace config {

NodelistEntry ParseNodelistLine(const std::string& line) {
  NodelistEntry entry;
  entry.Address = common::Columns(line, 1, 7);
  entry.Note = common::Columns(line, 9, 12);
  entry.Code = common::Columns(line, 22, 2);
  entry.City = common::Replace(common::Columns(line, 25, 14), '_', ' ');
  // The host writes "*" and "+" for kinds of node that a report shows as C.
  entry.Flag = common::Columns(line, 39, 1);
  if (entry.Flag == "*" || entry.Flag == "+") entry.Flag = "C";
  return entry;
}

}  // namespace config
