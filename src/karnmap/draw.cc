// The picture of one conference's tree: laid out top-down from the sponsor,
// a box per system, a line per feed, every problem drawn thick, dashed and
// labelled so that it reads without colour too.
#include <algorithm>
#include <deque>

#include "karnmap/draw.h"
#include "karnmap/text.h"

namespace karnmap {

namespace {

// Sizes in pixels.
constexpr int kBoxWidth = 196, kBoxHeight = 58, kSlot = 220, kMargin = 20, kTop = 76, kGap = 62, kLine = 14;

const char* const kFont = "font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\"";
const char* const kInk = "#303030";
const char* const kProblemInk = "#b3261e";  // a dark red: dark in grey as well, and always dashed and labelled
const char* const kDot = "\xC2\xB7";        // the middle dot, in UTF-8

// A quote would end the double-quoted value and a bare ampersand would begin an entity, so both
// become entities: A"B gives A&quot;B.
std::string Attribute(std::string_view ascii) {
  std::string text;
  for (char c : ascii) text += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
  return text;
}

// Filled in two passes: LayOut() sets the depth while it walks the feeds, PlaceSubtree() the x
// once all children are known.
struct Place {
  int x = 0;  // centre
  int depth = 0;
};

// The feeds that are not in parent are the ones DrawConference() draws as curves. A root has no
// entry in parent, and levelTop is indexed by Place::depth.
struct Layout {
  std::map<std::string, std::string> parent;  // the feed each system is drawn under
  std::map<std::string, std::vector<std::string>> children;
  std::vector<std::string> roots;
  std::map<std::string, Place> places;
  std::vector<int> levelTop;
  // Leaves placed so far, counted on across all roots, so that the trees stand side by side and
  // the total gives the picture's width.
  int slots = 0;
};

// Slots from the left: a leaf takes one, a system stands above the middle of
// its children.  Iterative, so a long chain cannot exhaust the stack.
void PlaceSubtree(Layout& layout, const std::string& root) {
  struct Step {
    std::string address;
    bool done;
  };
  // Each system with children is popped twice: first to push itself back as done with its children
  // above it, then, when they all have their x, to be placed over them.
  std::vector<Step> stack{{root, false}};
  while (!stack.empty()) {
    Step step = stack.back();
    stack.pop_back();
    // For a leaf this lookup adds an empty list. Adding to a std::map moves no other entry, so the
    // reference holds.
    const std::vector<std::string>& below = layout.children[step.address];
    if (below.empty()) {
      // The first leaf gets 20 + 0 * 220 + 110 = 130, the second 350; a parent of just these two
      // then stands at 240.
      layout.places[step.address].x = kMargin + layout.slots++ * kSlot + kSlot / 2;
    } else if (step.done) {
      layout.places[step.address].x = (layout.places[below.front()].x + layout.places[below.back()].x) / 2;
    } else {
      stack.push_back({step.address, true});
      // Pushed from last to first, so that the first child is popped first and gets the leftmost
      // slots.
      for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back({*it, false});
    }
  }
}

// Each system under the first feeder that reaches it going down from the
// sponsor, then from the other systems that nothing feeds; a loop that
// nothing reaches starts at its lowest address.
Layout LayOut(const Conference& conference, const std::map<std::string, int>& labelCount) {
  // The order matters: the walk fixes parents and depths, then the x positions follow from the
  // finished child lists, and last the level heights from the deepest level and the label counts.
  Layout layout;
  std::map<std::string, std::vector<std::string>> fed;
  std::set<std::string> hasFeeder;
  for (const auto& [key, feed] : conference.feeds) {
    fed[feed.feeder].push_back(feed.system);
    hasFeeder.insert(feed.system);
  }
  std::vector<std::string> starts;
  // The sponsor goes first even if something feeds it, so that its tree claims every system it
  // reaches and stands at the left.
  if (conference.systems.contains(conference.sponsor)) starts.push_back(conference.sponsor);
  for (const auto& [address, system] : conference.systems)
    if (!hasFeeder.contains(address) && address != conference.sponsor) starts.push_back(address);
  std::set<std::string> seen;
  // Breadth first: a system is drawn at the fewest feeds from its root. The root is not checked
  // against seen, so callers pass only systems not yet visited.
  auto visit = [&](const std::string& root) {
    layout.roots.push_back(root);
    seen.insert(root);
    layout.places[root].depth = 0;
    std::deque<std::string> queue{root};
    while (!queue.empty()) {
      const std::string at = queue.front();
      queue.pop_front();
      for (const std::string& child : fed[at]) {
        // A system already placed keeps its first parent. With feeds 1 to 2, 1 to 3 and 3 to 2,
        // system 2 hangs under 1 and the feed from 3 stays out of the tree. This also ends the
        // walk of a loop.
        if (!seen.insert(child).second) continue;
        layout.parent[child] = at;
        layout.children[at].push_back(child);
        layout.places[child].depth = layout.places[at].depth + 1;
        queue.push_back(child);
      }
    }
  };
  // No check of seen is needed here: apart from the sponsor, which comes first, nothing feeds
  // these systems, so no earlier walk can have reached them.
  for (const std::string& root : starts) visit(root);
  // What is left lies in a loop or below one. Each visit marks all it reaches, so a loop gets no
  // second root.
  for (const auto& [address, system] : conference.systems)
    if (!seen.contains(address)) visit(address);
  for (const std::string& root : layout.roots) PlaceSubtree(layout, root);
  int depth = 0;
  for (const auto& [address, place] : layout.places) depth = std::max(depth, place.depth);
  // Depths are small and never negative: they index the levels directly.
  const auto level = [](int d) { return static_cast<std::size_t>(d); };
  // The system with the most labels decides the room for its whole level, because all boxes of a
  // level share one top.
  std::vector<int> labels(level(depth) + 1, 0);
  for (const auto& [address, count] : labelCount) {
    int& labelsOfLevel = labels[level(layout.places[address].depth)];
    labelsOfLevel = std::max(labelsOfLevel, count);
  }
  // Without labels level 1 begins at 76 + 58 + 62 = 196; two labels under a box of level 0 move it
  // to 224. Labels of the deepest level shift no box and count only in the picture's height.
  layout.levelTop.push_back(kTop);
  for (std::size_t d = 0; d < level(depth); ++d)
    layout.levelTop.push_back(layout.levelTop[d] + kBoxHeight + labels[d] * kLine + kGap);
  return layout;
}

// Usable only once LayOut() has filled levelTop; an address without a place makes at() throw.
int TopOf(const Layout& layout, const std::string& address) {
  return layout.levelTop[static_cast<std::size_t>(layout.places.at(address).depth)];
}

// The text goes in as it stands, so markup characters have to be escaped before the call. The y is
// the baseline of the letters, not their top.
std::string Text(int x, int y, const std::string& text, const std::string& style) {
  return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" " + style + ">" + text + "</text>\n";
}

}  // namespace

// Problems are sorted out before the layout, because the label counts set the level heights, and
// the size is worked out before the first tag, which carries it. SVG paints in document order, so
// the feeds are written before the boxes that cover their ends.
std::string DrawConference(const Conference& conference, int maxDelay, bool standalone) {
  // What is wrong where: labels under the systems, feeds drawn as problems.
  std::map<std::string, std::vector<std::string>> labels;
  // Pairs of feeder and system, in the same order as the keys of conference.feeds, which are
  // looked up here later.
  std::set<std::pair<std::string, std::string>> badFeeds;
  std::map<std::pair<std::string, std::string>, std::string> feedLabels;
  std::set<std::string> late;
  for (const Problem& problem : conference.problems) {
    const std::string name = ProblemName(problem.kind);
    const std::vector<std::string>& at = problem.addresses;
    if (problem.kind == ProblemKind::kLoop) {
      // Each member feeds the next and the last feeds the first: A, B, C marks A to B, B to C and
      // C to A. A loop of one marks the feed from the system to itself.
      for (std::size_t i = 0; i < at.size(); ++i) {
        labels[at[i]].push_back(name);
        const std::pair<std::string, std::string> feed{at[i], i + 1 < at.size() ? at[i + 1] : at[0]};
        badFeeds.insert(feed);
        feedLabels[feed] = name;
      }
      continue;
    }
    // The other kinds name the system at fault first, so their address list must not be empty.
    labels[at[0]].push_back(name);
    if (problem.kind == ProblemKind::kTwoFeeders)
      for (std::size_t i = 1; i < at.size(); ++i) {
        badFeeds.insert({at[i], at[0]});
        // The name of a loop wins on a feed that is in both problems: it is not replaced here, and
        // the loop branch overwrites whatever it finds.
        if (!feedLabels.contains({at[i], at[0]})) feedLabels[{at[i], at[0]}] = name;
      }
    if (problem.kind == ProblemKind::kLate) late.insert(at[0]);
  }
  for (auto& [address, names] : labels) {
    // std::unique drops only neighbours that are equal, hence the sort. A system in two loops then
    // gets one label and takes up one line.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  }
  std::map<std::string, int> labelCount;
  for (const auto& [address, names] : labels) labelCount[address] = static_cast<int>(names.size());
  const Layout layout = LayOut(conference, labelCount);

  int bottom = kTop;
  // Takes in the labels below each box, so that the legend starts under the lowest of them; a
  // system without labels counts as 0.
  for (const auto& [address, place] : layout.places)
    bottom = std::max(bottom, TopOf(layout, address) + kBoxHeight + labelCount[address] * kLine);
  std::vector<std::string> footer;
  // The first line is the headline and the problems follow it; the colouring at the end relies on
  // that order.
  footer.push_back(conference.problems.empty() ? "No problem found."
                                                : "Problems (" + std::to_string(conference.problems.size()) + "):");
  for (const Problem& problem : conference.problems)
    footer.push_back(std::string("! ") + ProblemName(problem.kind) + ": " + problem.text);
  const std::vector<std::string> legend{
      std::string("K: takes Karns ") + kDot + " grey box: listed by its feeder, gets no Karns " + kDot +
          " on a feed: the day the relay passed the Karn on, and the days after the sponsor",
      "! and a thick dashed line: a problem (a delay is one from " + std::to_string(maxDelay + 1) + " days on)"};
  // SVG text does not wrap, so the width is estimated at 7 pixels a byte. The legend's smaller
  // type is scaled by 6/7: 140 bytes count as 120 and ask for 840 pixels plus the margins.
  std::size_t longest = 0;
  for (const std::string& line : footer) longest = std::max(longest, line.size());
  for (const std::string& line : legend) longest = std::max(longest, line.size() * 6 / 7);
  // Three slots make 3 * 220 + 40 = 700, just the minimum; a fourth widens the picture to 920
  // unless a line of text needs more.
  const int width = std::max({layout.slots * kSlot + 2 * kMargin, 700, static_cast<int>(longest) * 7 + 2 * kMargin});
  const int legendTop = bottom + 34;
  // Must match the steps of y in the last two loops, or the lowest lines fall outside the picture.
  const int height = legendTop + static_cast<int>(legend.size()) * kLine + 12 +
                     static_cast<int>(footer.size()) * (kLine + 4) + kMargin;

  const std::string heading = XmlText(conference.tag + " " + conference.title);
  std::string svg;
  if (standalone) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
         "\" role=\"img\" " + kFont + " font-size=\"12\">\n";
  svg += "<title>Distribution tree of " + heading + "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
         "\" fill=\"#ffffff\"/>\n";
  svg += Text(kMargin, 28, heading, "font-size=\"17\" font-weight=\"bold\" fill=\"#000000\"");
  // Null when the sponsor is not among the systems; the subtitle then only lacks the city.
  const MapSystem* sponsor =
      conference.systems.contains(conference.sponsor) ? &conference.systems.at(conference.sponsor) : nullptr;
  std::string subtitle = "Sponsor " + conference.sponsor;
  if (sponsor && !sponsor->entry.city.empty()) subtitle += " " + XmlText(sponsor->entry.city);
  subtitle += ", newest Karn E" + std::to_string(conference.sponsorDay) + " (" + DayDate(conference.sponsorDay) + ")";
  if (!conference.sponsorTime.empty()) subtitle += " " + conference.sponsorTime;
  subtitle += "; " + std::to_string(conference.systems.size()) + " systems, " +
              std::to_string(conference.feeds.size()) + " feeds, from " + std::to_string(conference.sources.size()) +
              (conference.sources.size() == 1 ? " Karn" : " Karns");
  svg += Text(kMargin, 48, subtitle, "fill=\"#404040\"");

  // The feeds: the drawn tree's as lines with a bend, the others (a second
  // feeder, a loop's way back) as dashed curves.
  for (const auto& [key, feed] : conference.feeds) {
    const bool bad = badFeeds.contains(key);
    const std::string stroke = bad ? std::string("stroke=\"") + kProblemInk +
                                         "\" stroke-width=\"3\" stroke-dasharray=\"8 4\""
                                   : std::string("stroke=\"") + kInk + "\" stroke-width=\"1.5\"";
    const int fx = layout.places.at(feed.feeder).x, fy = TopOf(layout, feed.feeder) + kBoxHeight;
    const int cx = layout.places.at(feed.system).x, cy = TopOf(layout, feed.system);
    // The second test tells the drawn feed from that of a further feeder, whose system has a
    // parent too, but another one.
    const bool drawn = layout.parent.contains(feed.system) && layout.parent.at(feed.system) == feed.feeder;
    std::string path;
    int labelX = 0, labelY = 0;
    if (drawn) {
      // The bend is measured from the child, so the children of one feeder share one horizontal
      // line. The gap of 62 keeps it at least 32 pixels below the feeder's box.
      const int bend = cy - 30;
      path = "M" + std::to_string(fx) + " " + std::to_string(fy) + " V" + std::to_string(bend) + " H" +
             std::to_string(cx) + " V" + std::to_string(cy);
      labelX = cx;
      labelY = cy - 36;
    } else {
      // The curve leaves downwards and arrives from above even if its target stands higher. It
      // ends a quarter of a box, 49 pixels, right of the centre, clear of the drawn feed's line.
      const int pull = 70;
      path = "M" + std::to_string(fx) + " " + std::to_string(fy) + " C" + std::to_string(fx) + " " +
             std::to_string(fy + pull) + " " + std::to_string(cx + kBoxWidth / 4) + " " + std::to_string(cy - pull) +
             " " + std::to_string(cx + kBoxWidth / 4) + " " + std::to_string(cy);
      // The curve's point at half its parameter, (P0 + 3 P1 + 3 P2 + P3) / 8. From fx 130 to cx
      // 350 the end is at 399, which puts the label at 2116 / 8 = 264.
      labelX = (fx + 3 * fx + 3 * (cx + kBoxWidth / 4) + cx + kBoxWidth / 4) / 8;
      labelY = (fy + 3 * (fy + pull) + 3 * (cy - pull) + cy) / 8;
    }
    svg += "<path class=\"feed\" data-feeder=\"" + Attribute(feed.feeder) + "\" data-system=\"" +
           Attribute(feed.system) + "\" d=\"" + path + "\" fill=\"none\" " + stroke + "/>\n";
    if (bad && feedLabels.contains(key))
      svg += Text(labelX + 4, labelY, "! " + feedLabels.at(key),
                  std::string("fill=\"") + kProblemInk + "\" font-weight=\"bold\"");
    // The day a relay passed the Karn on and how long after the sponsor,
    // beside the last stretch of the line into it.
    const MapSystem& system = conference.systems.at(feed.system);
    // Only beside the drawn feed, so that a system with two feeders shows its day once.
    if (drawn && system.relayed) {
      const bool slow = late.contains(feed.system);
      std::string text = "E" + std::to_string(system.day) + " " + kDot + " " + std::to_string(system.delay) +
                         (system.delay == 1 ? " day" : " days");
      if (slow) text += " " + std::string(kDot) + " ! late";
      svg += Text(cx + 6, cy - 8, text,
                  slow ? std::string("fill=\"") + kProblemInk + "\" font-weight=\"bold\"" : "fill=\"#1f3f6f\"");
    }
  }

  // The boxes.
  for (const auto& [address, system] : conference.systems) {
    const int x = layout.places.at(address).x - kBoxWidth / 2, y = TopOf(layout, address);
    const bool bad = labels.contains(address);
    // The sponsor's colours go before those of a system that takes Karns, and a problem replaces
    // both below.
    std::string fill = system.sponsor ? "#e6eef8" : system.takesKarns ? "#ffffff" : "#eeeeee";
    std::string stroke = system.sponsor ? "stroke=\"#1f3f6f\" stroke-width=\"2.5\""
                                        : std::string("stroke=\"") + kInk + "\" stroke-width=\"1.5\"";
    if (bad) {
      fill = "#fbe3e1";
      stroke = std::string("stroke=\"") + kProblemInk + "\" stroke-width=\"3\" stroke-dasharray=\"8 4\"";
    }
    svg += "<g class=\"system\" data-address=\"" + Attribute(address) + "\">\n";
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(kBoxWidth) + "\" height=\"" + std::to_string(kBoxHeight) + "\" rx=\"6\" fill=\"" + fill +
           "\" " + stroke + "/>\n";
    svg += Text(x + 8, y + 17, XmlText(address), "font-weight=\"bold\" font-size=\"13\" fill=\"#000000\"");
    std::string codeFlag = system.entry.code;
    if (!system.entry.flag.empty()) codeFlag += (codeFlag.empty() ? "" : " ") + system.entry.flag;
    if (!codeFlag.empty()) svg += Text(x + kBoxWidth - 8, y + 17, XmlText(codeFlag), "text-anchor=\"end\" fill=\"#404040\"");
    svg += Text(x + 8, y + 33, XmlText(system.entry.city.empty() ? "(city unknown)" : system.entry.city),
                "fill=\"#000000\"");
    if (!system.note.empty())
      svg += Text(x + kBoxWidth - 8, y + 33, XmlText(system.note),
                  "text-anchor=\"end\" font-style=\"italic\" font-size=\"11\" fill=\"#404040\"");
    std::string role = system.sponsor ? "sponsor" : system.takesKarns ? "takes Karns" : "no Karns";
    if (system.sponsor) role += " " + std::string(kDot) + " E" + std::to_string(conference.sponsorDay);
    svg += Text(x + 8, y + 50, role, system.takesKarns || system.sponsor ? "fill=\"#1f3f6f\"" : "fill=\"#505050\" font-style=\"italic\"");
    if (system.takesKarns || system.sponsor) {
      svg += "<rect x=\"" + std::to_string(x + kBoxWidth - 24) + "\" y=\"" + std::to_string(y + 38) +
             "\" width=\"16\" height=\"15\" rx=\"3\" fill=\"#1f3f6f\"/>\n";
      svg += Text(x + kBoxWidth - 16, y + 50, "K", "text-anchor=\"middle\" font-weight=\"bold\" fill=\"#ffffff\"");
    }
    // One line of 14 pixels for each label, in the space that LayOut() and bottom have set aside
    // from the same counts.
    int labelY = y + kBoxHeight + kLine;
    for (const std::string& name : labels[address]) {
      svg += Text(x + 4, labelY, "! " + name, std::string("fill=\"") + kProblemInk + "\" font-weight=\"bold\"");
      labelY += kLine;
    }
    svg += "</g>\n";
  }

  // The legend and the problems in words.
  int y = legendTop;
  for (const std::string& line : legend) {
    svg += Text(kMargin, y, line, "fill=\"#404040\" font-size=\"11\"");
    y += kLine;
  }
  y += 12;
  for (std::size_t i = 0; i < footer.size(); ++i) {
    const bool problem = i > 0;
    // Escaped only now, since the problem texts were put into the footer raw.
    svg += Text(kMargin, y, XmlText(footer[i]),
                problem ? std::string("fill=\"") + kProblemInk + "\"" : std::string("font-weight=\"bold\" fill=\"#000000\""));
    y += kLine + 4;
  }
  svg += "</svg>\n";
  return svg;
}

// The contents and the sections both derive the anchor from FileStem(tag); changed in one loop
// alone, the links would lead nowhere. The pictures go in without the XML declaration, which has
// no place inside HTML.
std::string HtmlPage(const std::map<std::string, Conference>& conferences, int maxDelay) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Distribution trees</title>\n"
      "<style>body{font-family:\"DejaVu Sans\",Verdana,Arial,sans-serif;margin:2em;color:#202020;background:#ffffff}"
      "section{margin:2em 0}svg{max-width:100%;height:auto;border:1px solid #d0d0d0}</style>\n"
      "</head>\n<body>\n<h1>Distribution trees</h1>\n<nav>\n<ul>\n";
  for (const auto& [tag, conference] : conferences) {
    const std::size_t count = conference.problems.size();
    page += "<li><a href=\"#" + FileStem(tag) + "\">" + XmlText(tag + " " + conference.title) + "</a> (" +
            std::to_string(conference.systems.size()) + " systems, " +
            (count == 0 ? std::string("no problem") : std::to_string(count) + (count == 1 ? " problem" : " problems")) +
            ")</li>\n";
  }
  page += "</ul>\n</nav>\n";
  for (const auto& [tag, conference] : conferences) {
    page += "<section id=\"" + FileStem(tag) + "\">\n<h2>" + XmlText(tag + " " + conference.title) + "</h2>\n";
    page += DrawConference(conference, maxDelay, false);
    page += "</section>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace karnmap
