// The picture's layout: an outline from the sponsor at the top left, each
// system's children in rows under it and indented from it, the leaves of a
// wide level wrapped into rows, every feed the tree does not draw routed
// around the boxes through lanes of its own.
//
// Each row is a band of the picture that holds only its own boxes: a bus line
// above them (the feeder's trunk comes down on the left and the bus carries
// it across), the boxes, the problem marks under them, then the lanes that
// the routed feeds run along.  A routed feed leaves its feeder's box at the
// bottom right, runs along a lane of the feeder's row out to a channel of its
// own right of every row, along it to a lane of the system's row and up into
// the system's box; so it crosses lines only, never a box or a text.
#include "karnmap/layout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>

#include "karnmap/text.h"

namespace karnmap {

namespace {

constexpr int kMargin = 20;
constexpr int kIndent = 36;             // a child row's left from its feeder's left
constexpr int kSlot = 220;              // from one box's left to the next one's in a row
constexpr int kTop = 66;                // the first row's top, under the heading
constexpr int kBusSpace = 18;           // from a row's top to its boxes
constexpr int kMarkLine = 15;           // a problem mark's line
constexpr int kMarkIndent = 24;         // a problem mark's left from its box's, right of the trunk
constexpr int kLaneSpace = 6;           // between lanes
constexpr int kChannelSpace = 8;        // between channels
constexpr int kExit = kBoxWidth - 10;   // where a routed feed leaves its feeder's box
constexpr int kEntry = kBoxWidth - 22;  // where it enters its system's box
constexpr int kMinWidth = 700;
const char* const kDot = " \xC2\xB7 ";  // a middle dot between blanks, in UTF-8

std::string Days(int days) { return std::to_string(days) + (days == 1 ? " day" : " days"); }

// What is wrong where: the marks under the systems, the feeds and boxes drawn
// as problems, the systems late.
struct Marks {
  std::map<std::string, std::vector<std::string>> names;
  std::set<std::string> boxes;
  std::set<std::pair<std::string, std::string>> feeds;
  std::set<std::string> late;
};

// Each problem is marked once, at the system it is drawn at first; a loop's
// systems and feeds, and a system's feeds from two feeders, are drawn as
// problems too.
Marks FindMarks(const Conference& conference) {
  Marks marks;
  for (const Problem& problem : conference.problems) {
    const std::vector<std::string>& at = problem.addresses;
    if (at.empty()) continue;
    marks.names[at[0]].push_back(ProblemName(problem.kind));
    marks.boxes.insert(at[0]);
    if (problem.kind == ProblemKind::kLoop)
      for (std::size_t i = 0; i < at.size(); ++i) {
        marks.boxes.insert(at[i]);
        marks.feeds.insert({at[i], i + 1 < at.size() ? at[i + 1] : at[0]});
      }
    if (problem.kind == ProblemKind::kTwoFeeders)
      for (std::size_t i = 1; i < at.size(); ++i) marks.feeds.insert({at[i], at[0]});
    if (problem.kind == ProblemKind::kLate) marks.late.insert(at[0]);
  }
  for (auto& [address, names] : marks.names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  }
  return marks;
}

// A row of boxes and the band of the picture it takes.
struct Row {
  bool bus = false;  // fed from above: every row but a tree's first
  int left = 0;
  std::vector<std::string> cells;
  int marks = 0;  // lines of problem marks under its boxes
  int lanes = 0;  // routed feeds running along it
  bool treeStart = false;
  int top = 0, boxTop = 0, lanesTop = 0, bottom = 0;
  int LaneY(int lane) const { return lanesTop + kLaneSpace * (lane + 1); }
};

// How many boxes a row that starts at `left` holds.
int Columns(int left, int right) { return std::max(1, 1 + (right - left - kBoxWidth) / kSlot); }

struct Tree {
  std::map<std::string, std::string> parent;
  std::map<std::string, std::vector<std::string>> children;
  std::vector<std::string> roots;
};

// Each system under the first feeder that reaches it going down from the
// sponsor, then from the systems that nothing feeds; a loop that nothing
// reaches starts at its lowest address.
Tree FindTree(const Conference& conference) {
  Tree tree;
  std::map<std::string, std::vector<std::string>> fed;
  std::set<std::string> hasFeeder;
  for (const auto& [key, feed] : conference.feeds) {
    fed[feed.feeder].push_back(feed.system);
    hasFeeder.insert(feed.system);
  }
  std::vector<std::string> starts;
  if (conference.systems.contains(conference.sponsor)) starts.push_back(conference.sponsor);
  for (const auto& [address, system] : conference.systems)
    if (!hasFeeder.contains(address) && address != conference.sponsor) starts.push_back(address);
  std::set<std::string> seen;
  auto visit = [&](const std::string& root) {
    tree.roots.push_back(root);
    seen.insert(root);
    std::deque<std::string> queue{root};
    while (!queue.empty()) {
      const std::string at = queue.front();
      queue.pop_front();
      for (const std::string& child : fed[at]) {
        if (!seen.insert(child).second) continue;
        tree.parent[child] = at;
        tree.children[at].push_back(child);
        queue.push_back(child);
      }
    }
  };
  for (const std::string& root : starts) visit(root);
  for (const auto& [address, system] : conference.systems)
    if (!seen.contains(address)) visit(address);
  return tree;
}

// The rows top to bottom, each box's left: a system's leaves first, wrapped
// into rows, then each child with children of its own in a row of its own
// followed by its rows.  Iterative, so a long chain cannot exhaust the stack.
std::vector<Row> FindRows(const Tree& tree, int right, std::map<std::string, int>& left) {
  std::vector<Row> rows;
  const auto childrenOf = [&](const std::string& address) -> const std::vector<std::string>& {
    static const std::vector<std::string> kNone;
    const auto found = tree.children.find(address);
    return found == tree.children.end() ? kNone : found->second;
  };
  const auto hasChildren = [&](const std::string& address) { return !childrenOf(address).empty(); };
  const auto leafRows = [&](const std::string& feeder) {
    const int start = left[feeder] + kIndent;
    const auto columns = static_cast<std::size_t>(Columns(start, right));
    bool open = false;
    for (const std::string& child : childrenOf(feeder)) {
      if (hasChildren(child)) continue;
      if (!open || rows.back().cells.size() == columns) rows.push_back(Row{true, start, {}});
      open = true;
      left[child] = start + static_cast<int>(rows.back().cells.size()) * kSlot;
      rows.back().cells.push_back(child);
    }
  };
  struct Frame {
    std::string address;
    std::size_t next;
  };
  for (const std::string& root : tree.roots) {
    left[root] = kMargin;
    rows.push_back(Row{false, kMargin, {root}});
    rows.back().treeStart = true;
    std::vector<Frame> stack{{root, 0}};
    leafRows(root);
    while (!stack.empty()) {
      const std::vector<std::string>& children = childrenOf(stack.back().address);
      std::size_t& next = stack.back().next;
      while (next < children.size() && !hasChildren(children[next])) ++next;
      if (next == children.size()) {
        stack.pop_back();
        continue;
      }
      const std::string& child = children[next++];
      left[child] = left[stack.back().address] + kIndent;
      rows.push_back(Row{true, left[child], {child}});
      leafRows(child);
      stack.push_back({child, 0});
    }
  }
  return rows;
}

// "E1886 · 1 Mar 1992"
std::string DayAndDate(int day) { return "E" + std::to_string(day) + kDot + DayDate(day); }

// The texts of a system's box, fitted to it.
SystemBox BoxOf(const Conference& conference, const MapSystem& system, const std::string& address, const Marks& marks) {
  SystemBox box;
  box.address = address;
  box.kind = system.sponsor ? "sponsor" : system.takesKarns ? "karns" : "listed";
  box.badge = system.sponsor || system.takesKarns;
  box.problem = marks.boxes.contains(address);
  box.late = marks.late.contains(address);
  std::string code = system.entry.code;
  if (!system.entry.flag.empty()) code += (code.empty() ? "" : " ") + system.entry.flag;
  const int codeRight = kBoxWidth - 8 - (box.badge ? kBadgeWidth : 0);
  const auto fit = [&](BoxLine line, const std::string& text, double width) {
    box.text[line] = FitText(text, kBoxText[line].size, kBoxText[line].bold, width);
  };
  fit(kCodeLine, PlainText(code), 60);
  const double codeWidth = TextWidth(box.text[kCodeLine], kBoxText[kCodeLine].size, false);
  fit(kAddressLine, PlainText(address), codeRight - codeWidth - 6 - kBoxText[kAddressLine].dx);
  const double lineWidth = kBoxWidth - 16;
  fit(kCityLine, system.entry.city.empty() ? "(city unknown)" : PlainText(system.entry.city), lineWidth);
  // The sponsor says so where a node's note stands: its day line is full.
  std::string note = PlainText(system.note);
  if (system.sponsor) note = note.empty() ? "sponsor" : "sponsor" + std::string(kDot) + note;
  fit(kNoteLine, note, lineWidth);
  std::string day;
  if (system.sponsor) {
    day = DayAndDate(conference.sponsorDay);
    box.dayCell = DayAndDate(conference.sponsorDay);
    box.delayCell = "sponsor";
  } else if (system.relayed) {
    day = DayAndDate(system.day) + kDot + Days(system.delay);
    box.dayCell = DayAndDate(system.day);
    box.delayCell = Days(system.delay);
  } else {
    day = system.takesKarns ? "takes Karns" : "no Karns";
    box.dayCell = system.takesKarns ? "listed by its feeder, takes Karns" : "listed by its feeder, gets no Karns";
  }
  fit(kDayLine, day, lineWidth);
  const auto found = marks.names.find(address);
  if (found != marks.names.end())
    for (const std::string& name : found->second) box.problems += (box.problems.empty() ? "" : ", ") + name;
  return box;
}

// A text broken at blanks into lines no wider than `width`.
std::vector<std::string> Wrapped(const std::string& text, int size, bool bold, double width) {
  std::vector<std::string> lines{""};
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    std::string& line = lines.back();
    if (line.empty())
      line = word;
    else if (TextWidth(line + " " + word, size, bold) <= width)
      line += " " + word;
    else
      lines.push_back(word);
    at = end + 1;
  }
  for (std::string& line : lines) line = FitText(line, size, bold, width);
  return lines;
}

}  // namespace

Picture LayOut(const Conference& conference, int maxDelay) {
  const Marks marks = FindMarks(conference);
  const Tree tree = FindTree(conference);

  // The feeds the tree does not draw, each routed through a channel of its
  // own: the rows keep clear of the channels.
  std::vector<std::pair<std::string, std::string>> routed;
  for (const auto& [key, feed] : conference.feeds) {
    const auto parent = tree.parent.find(feed.system);
    if (parent == tree.parent.end() || parent->second != feed.feeder) routed.push_back(key);
  }
  const int right = kMaxWidth - kMargin - 14 - kChannelSpace * static_cast<int>(routed.size());
  std::map<std::string, int> left;
  std::vector<Row> rows = FindRows(tree, std::max(right, kMargin + kIndent * 2 + kBoxWidth), left);
  std::map<std::string, std::size_t> rowOf;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (const std::string& address : rows[r].cells) {
      rowOf[address] = r;
      const auto found = marks.names.find(address);
      if (found != marks.names.end()) rows[r].marks = std::max(rows[r].marks, static_cast<int>(found->second.size()));
    }
  struct Route {
    std::size_t feederRow, systemRow;
    int feederLane, systemLane;
  };
  std::vector<Route> routes;
  for (const auto& [feeder, system] : routed) {
    Route route{rowOf.at(feeder), rowOf.at(system), 0, 0};
    route.feederLane = rows[route.feederRow].lanes++;
    route.systemLane = route.systemRow == route.feederRow ? route.feederLane : rows[route.systemRow].lanes++;
    routes.push_back(route);
  }

  // Top to bottom.
  int y = kTop;
  int contentRight = 0;
  for (Row& row : rows) {
    if (row.treeStart && &row != &rows.front()) y += 20;
    row.top = y;
    row.boxTop = y + (row.bus ? kBusSpace : 0);
    row.lanesTop = row.boxTop + kBoxHeight + (row.marks > 0 ? 3 + kMarkLine * row.marks : 0);
    row.bottom = row.lanesTop + kLaneSpace * row.lanes + 10;
    y = row.bottom;
    contentRight = std::max(contentRight, row.left + static_cast<int>(row.cells.size() - 1) * kSlot + kBoxWidth);
  }
  const int treeBottom = y;

  Picture picture;
  for (const auto& [address, system] : conference.systems) {
    SystemBox box = BoxOf(conference, system, address, marks);
    const Row& row = rows[rowOf.at(address)];
    box.x = left.at(address);
    box.y = row.boxTop;
    const auto parent = tree.parent.find(address);
    if (parent != tree.parent.end()) box.feeder = parent->second;
    const auto names = marks.names.find(address);
    if (names != marks.names.end()) {
      int markY = box.y + kBoxHeight + kMarkLine;
      for (const std::string& name : names->second) {
        picture.labels.push_back(Label{box.x + kMarkIndent, markY, 12, true, "! " + name, "mark"});
        markY += kMarkLine;
      }
    }
    picture.boxes.push_back(std::move(box));
  }
  const auto boxAt = [&](const std::string& address) -> const SystemBox& {
    const auto found = std::lower_bound(picture.boxes.begin(), picture.boxes.end(), address,
                                        [](const SystemBox& box, const std::string& a) { return box.address < a; });
    return *found;
  };

  std::size_t routeIndex = 0;
  int channels = 0;
  for (const auto& [key, feed] : conference.feeds) {
    FeedPath path{feed.feeder, feed.system, {}, false, marks.feeds.contains(key)};
    const SystemBox& from = boxAt(feed.feeder);
    const SystemBox& to = boxAt(feed.system);
    const auto parent = tree.parent.find(feed.system);
    if (parent != tree.parent.end() && parent->second == feed.feeder) {
      path.tree = true;
      const int bus = to.y - kDrop;
      path.points = {
          {from.x + kStub, from.y + kBoxHeight}, {from.x + kStub, bus}, {to.x + kStub, bus}, {to.x + kStub, to.y}};
    } else {
      const Route& route = routes[routeIndex++];
      const int exitX = from.x + kExit, entryX = to.x + kEntry, bottom = kBoxHeight;
      const int feederLane = rows[route.feederRow].LaneY(route.feederLane);
      if (route.feederRow == route.systemRow) {
        path.points = {{exitX, from.y + bottom}, {exitX, feederLane}, {entryX, feederLane}, {entryX, to.y + bottom}};
      } else {
        const int channel = contentRight + 14 + kChannelSpace * channels++;
        const int systemLane = rows[route.systemRow].LaneY(route.systemLane);
        path.points = {{exitX, from.y + bottom}, {exitX, feederLane},  {channel, feederLane},
                       {channel, systemLane},    {entryX, systemLane}, {entryX, to.y + bottom}};
      }
    }
    picture.feeds.push_back(std::move(path));
  }
  const int drawnRight = contentRight + (channels > 0 ? 14 + kChannelSpace * (channels - 1) + 4 : 0);

  // The heading, and under the tree the legend and the problems in words.
  const MapSystem* sponsor =
      conference.systems.contains(conference.sponsor) ? &conference.systems.at(conference.sponsor) : nullptr;
  const std::string heading = PlainText(conference.tag + " " + conference.title);
  std::string subtitle = "Sponsor " + PlainText(conference.sponsor);
  if (sponsor && !sponsor->entry.city.empty()) subtitle += " " + PlainText(sponsor->entry.city);
  subtitle += ", newest Karn E" + std::to_string(conference.sponsorDay) + " (" + DayDate(conference.sponsorDay) + ")";
  if (!conference.sponsorTime.empty()) subtitle += " " + conference.sponsorTime;
  subtitle += "; " + std::to_string(conference.systems.size()) + " systems, " +
              std::to_string(conference.feeds.size()) + " feeds, from " + std::to_string(conference.sources.size()) +
              (conference.sources.size() == 1 ? " Karn" : " Karns");
  const auto widthOf = [](const std::string& text, int size, bool bold) {
    return std::min(kMaxWidth, static_cast<int>(std::ceil(TextWidth(text, size, bold))) + 2 * kMargin);
  };
  picture.width = std::max({kMinWidth, drawnRight + kMargin, widthOf(subtitle, 12, false), widthOf(heading, 17, true)});
  const double textWidth = picture.width - 2 * kMargin;
  picture.labels.push_back(Label{kMargin, 28, 17, true, FitText(heading, 17, true, textWidth), "heading"});
  picture.labels.push_back(Label{kMargin, 48, 12, false, FitText(subtitle, 12, false, textWidth), "subtitle"});

  int baseline = treeBottom + 24;
  const auto addLine = [&](const std::string& line, int size, bool bold, const char* style, int step) {
    picture.labels.push_back(Label{kMargin, baseline, size, bold, line, style});
    picture.height = baseline + size / 4 + kMargin;
    baseline += step;
  };
  const std::vector<std::string> legend{
      "K: takes Karns" + std::string(kDot) + "grey box: listed by its feeder, gets no Karns" + kDot +
          "last line: the day the system passed the Karn on, its date, and the days after the sponsor",
      "! and a thick dashed line: a problem (a delay is one from " + Days(maxDelay + 1) +
          " on); a dashed line with an arrow: a feed the tree does not draw, routed around the boxes"};
  for (const std::string& text : legend)
    for (const std::string& line : Wrapped(text, 11, false, textWidth)) addLine(line, 11, false, "legend", 14);
  baseline += 12;
  addLine(conference.problems.empty() ? "No problem found."
                                      : "Problems (" + std::to_string(conference.problems.size()) + "):",
          12, true, "summary", 18);
  for (const Problem& problem : conference.problems)
    for (const std::string& line :
         Wrapped(std::string("! ") + ProblemName(problem.kind) + ": " + PlainText(problem.text), 12, false, textWidth))
      addLine(line, 12, false, "problem", 18);
  return picture;
}

}  // namespace karnmap
