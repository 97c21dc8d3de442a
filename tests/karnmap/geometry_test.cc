// Where things stand in the pictures, read back from the SVG itself: no two
// boxes overlap, every text lies inside the picture and crosses no box and no
// other text, every feed ends on its two boxes and crosses no box and no
// text on its way; and a level of 100 systems stays within a screen's width.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>

#include "karnmap/layout.h"
#include "karnmap_fixture.h"

namespace karnmap_test {
namespace {

// Reads a finished SVG back into rectangles and lines and measures them against one another, so
// that a collision fails with the names and coordinates of what collides. ReadSvg does the
// reading, with AttributeOf, NumberOf and PointsOf taking the tags apart; CheckGeometry runs the
// checks and returns Figures for the tests that also limit the size. The pictures come from
// karnmap, run on Karn texts put together by the small helpers further down, or are written by
// hand with one fault in them. Boxes, texts, arrowheads and steps of feeds are compared as Box
// values, with y growing downwards.
struct Box {
  double x0, y0, x1, y1;
  // The margin is the gap asked for between the two. The comparisons are strict, so shapes that
  // just touch do not overlap: with a margin of 7, a box ending at x 216 allows the next to start
  // at 223. A line of no width still counts when it runs inside a box.
  bool Overlaps(const Box& other, double margin = 0) const {
    return x0 < other.x1 + margin && other.x0 < x1 + margin && y0 < other.y1 + margin && other.y0 < y1 + margin;
  }
  // Edges may coincide; a box holds itself.
  bool Holds(const Box& inner) const { return inner.x0 >= x0 && inner.x1 <= x1 && inner.y0 >= y0 && inner.y1 <= y1; }
  std::string Text() const {
    char text[96];
    std::snprintf(text, sizeof text, "[%.1f,%.1f %.1f,%.1f]", x0, y0, x1, y1);
    return text;
  }
};

// The extent is worked out from the anchor, the font size and the text, as the SVG gives only one
// point. A text outside any system has an empty address and so must keep clear of every box.
struct SvgText {
  Box extent;
  std::string text, system;  // system: the address of the box it is drawn in, if any
};

// The points run from the feeder to the system. The class list is kept whole because the word
// "problem" in it decides how wide the line is taken to be.
struct SvgFeed {
  std::string feeder, system, classes;
  std::vector<std::pair<double, double>> points;
};

// A second box under the same address would replace the first, so the number of boxes is the
// number of different systems.
struct Svg {
  double width = 0, height = 0;
  std::map<std::string, Box> boxes;  // by address
  std::vector<SvgText> texts;
  std::vector<SvgFeed> feeds;
  std::vector<Box> arrows;
};

// The space before the name keeps "width" from matching inside "stroke-width". The start lies past
// the space, the name, the equals sign and the quote, hence the 3. A missing attribute and an
// empty one both give an empty text.
std::string AttributeOf(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const std::size_t start = at + name.size() + 3;
  return tag.substr(start, tag.find('"', start) - start);
}

// A missing number fails the test and counts as 0, so the rest of the picture is still read;
// std::stod would throw on an empty text.
double NumberOf(const std::string& tag, const std::string& name) {
  const std::string value = AttributeOf(tag, name);
  EXPECT_FALSE(value.empty()) << name << " missing in " << tag;
  return value.empty() ? 0 : std::stod(value);
}

std::string Unescaped(std::string text) {
  // The ampersand comes last: "&amp;lt;" stands for the text "&lt;" and would turn into "<" if it
  // were decoded first. Each search goes on behind the character just put in, so nothing is
  // decoded twice.
  for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, entity.size(), character);
  return text;
}

// "M34 104V118H70V128" or with "L x y" steps.
std::vector<std::pair<double, double>> PointsOf(const std::string& d) {
  // H and V give one coordinate and take the other from the point before, so a path has to begin
  // with M. "M24 76V290H60V300" gives (24,76), (24,290), (60,290) and (60,300).
  std::vector<std::pair<double, double>> points;
  std::size_t at = 0;
  const auto number = [&]() {
    std::size_t used = 0;
    const double value = std::stod(d.substr(at), &used);
    at += used;
    while (at < d.size() && d[at] == ' ') ++at;
    return value;
  };
  while (at < d.size()) {
    const char command = d[at++];
    if (command == 'M' || command == 'L') {
      // Read in a statement of its own, because C++ does not fix the order in which arguments are
      // evaluated and x and y could change places.
      const double x = number();
      points.emplace_back(x, number());
    } else if (command == 'H') {
      points.emplace_back(number(), points.back().second);
    } else if (command == 'V') {
      points.emplace_back(points.back().first, number());
    } else if (command == 'Z') {
      // Closing the path leads back to its first point.
      points.push_back(points.front());
    } else {
      // The step's length is unknown, so reading stops here and the points found so far are
      // returned.
      ADD_FAILURE() << "unexpected step " << command << " in " << d;
      break;
    }
  }
  return points;
}

// The SVG's boxes, texts and feeds, as the picture places them.
Svg ReadSvg(const std::string& svg) {
  Svg out;
  // The address of the group being read. Any "</g>" clears it, so this relies on no other group
  // being nested inside a system's.
  std::string system;
  for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    // Takes the first ">" as the end of the tag, which holds as long as attributes write that
    // character as an entity.
    const std::size_t end = svg.find('>', at);
    const std::string tag = svg.substr(at, end - at + 1);
    if (tag.starts_with("<svg ")) {
      out.width = NumberOf(tag, "width");
      out.height = NumberOf(tag, "height");
    } else if (tag.starts_with("<g class=\"system\"")) {
      // Decoded here as in the feeds, so that the addresses can be compared.
      system = Unescaped(AttributeOf(tag, "data-address"));
    } else if (tag == "</g>") {
      system.clear();
    } else if (tag.starts_with("<rect class=\"box")) {
      const double x = NumberOf(tag, "x"), y = NumberOf(tag, "y");
      out.boxes[system] = Box{x, y, x + NumberOf(tag, "width"), y + NumberOf(tag, "height")};
    } else if (tag.starts_with("<text ")) {
      const std::size_t close = svg.find("</text>", end);
      // Decoded before it is measured, since "&amp;" is drawn as one character and not five.
      const std::string text = Unescaped(svg.substr(end + 1, close - end - 1));
      const int size = static_cast<int>(NumberOf(tag, "font-size"));
      // Measured with karnmap's own function, not with a font, so the result is as exact as that
      // estimate.
      const double width = karnmap::TextWidth(text, size, AttributeOf(tag, "font-weight") == "bold");
      const std::string anchor = AttributeOf(tag, "text-anchor");
      const double x = NumberOf(tag, "x"), y = NumberOf(tag, "y");
      // For a width of 40 at x 100, "end" covers 60 to 100, "middle" 80 to 120, and no anchor 100
      // to 140.
      const double x0 = anchor == "end" ? x - width : anchor == "middle" ? x - width / 2 : x;
      out.texts.push_back(SvgText{Box{x0, karnmap::TextTop(static_cast<int>(y), size), x0 + width,
                                      karnmap::TextBottom(static_cast<int>(y), size)},
                                  text, system});
    } else if (tag.starts_with("<path class=\"feed")) {
      out.feeds.push_back(SvgFeed{Unescaped(AttributeOf(tag, "data-feeder")),
                                  Unescaped(AttributeOf(tag, "data-system")), AttributeOf(tag, "class"),
                                  PointsOf(AttributeOf(tag, "d"))});
    } else if (tag.starts_with("<path class=\"arrow")) {
      // Starts inside out, so that the first point sets all four sides.
      Box extent{1e9, 1e9, -1e9, -1e9};
      for (const auto& [x, y] : PointsOf(AttributeOf(tag, "d")))
        extent = Box{std::min(extent.x0, x), std::min(extent.y0, y), std::max(extent.x1, x), std::max(extent.y1, y)};
      out.arrows.push_back(extent);
    }
  }
  return out;
}

// Corners count as edge. The comparison is exact: on a box whose top is at y 300, a feed ending at
// 300 is on the edge and one ending at 295 is not.
bool OnEdge(const Box& box, double x, double y) {
  const bool acrossInside = x >= box.x0 && x <= box.x1, downInside = y >= box.y0 && y <= box.y1;
  return (acrossInside && (y == box.y0 || y == box.y1)) || (downInside && (x == box.x0 || x == box.x1));
}

// A step of a feed as the strip its line covers.
Box StepOf(std::pair<double, double> a, std::pair<double, double> b, double halfWidth) {
  // Taking the smaller and larger coordinate makes the direction of the step irrelevant. The half
  // width is added at the ends as well as at the sides.
  return Box{std::min(a.first, b.first) - halfWidth, std::min(a.second, b.second) - halfWidth,
             std::max(a.first, b.first) + halfWidth, std::max(a.second, b.second) + halfWidth};
}

// A step is one straight piece of a feed: "M24 76V290H60V300" has three.
struct Figures {
  std::size_t boxes = 0, texts = 0, feeds = 0, steps = 0;
  double width = 0, height = 0;
};

// Every check of where things stand; a failure names what and where.
Figures CheckGeometry(const std::string& svg, const std::string& name) {
  SCOPED_TRACE(name);
  const Svg picture = ReadSvg(svg);
  Figures figures{picture.boxes.size(), picture.texts.size(), picture.feeds.size(), 0, picture.width, picture.height};
  // Without a box the loops below would have nothing to check and the picture would pass.
  EXPECT_GT(picture.boxes.size(), 0u);
  const Box whole{0, 0, picture.width, picture.height};
  // A box's line reaches half its widest stroke (3) beyond its edges.
  constexpr double kStroke = 1.5;
  for (auto a = picture.boxes.begin(); a != picture.boxes.end(); ++a) {
    EXPECT_TRUE(whole.Holds(a->second)) << "box " << a->first << " " << a->second.Text() << " outside the picture";
    // Starting behind a compares each pair once. The margin is two half strokes and 4 more, so 7
    // px must lie between the edges of any two boxes.
    for (auto b = std::next(a); b != picture.boxes.end(); ++b)
      EXPECT_FALSE(a->second.Overlaps(b->second, 2 * kStroke + 4))
          << "boxes " << a->first << " " << a->second.Text() << " and " << b->first << " " << b->second.Text();
  }
  for (std::size_t i = 0; i < picture.texts.size(); ++i) {
    const SvgText& text = picture.texts[i];
    EXPECT_TRUE(whole.Holds(text.extent)) << "\"" << text.text << "\" " << text.extent.Text() << " outside the picture";
    for (const auto& [address, box] : picture.boxes) {
      if (address == text.system) {
        // The box less the inner half of its line, so a text may not touch the line either.
        const Box inside{box.x0 + kStroke, box.y0 + kStroke, box.x1 - kStroke, box.y1 - kStroke};
        EXPECT_TRUE(inside.Holds(text.extent)) << "\"" << text.text << "\" " << text.extent.Text()
                                               << " not inside its box " << address << " " << box.Text();
      } else {
        EXPECT_FALSE(text.extent.Overlaps(box, kStroke))
            << "\"" << text.text << "\" " << text.extent.Text() << " crosses the box of " << address;
      }
    }
    // Starts at the next text, so that no text is compared with itself and no pair is reported
    // twice.
    for (std::size_t j = i + 1; j < picture.texts.size(); ++j)
      EXPECT_FALSE(text.extent.Overlaps(picture.texts[j].extent))
          << "\"" << text.text << "\" " << text.extent.Text() << " and \"" << picture.texts[j].text << "\" "
          << picture.texts[j].extent.Text();
    for (const Box& arrow : picture.arrows)
      EXPECT_FALSE(text.extent.Overlaps(arrow)) << "\"" << text.text << "\" under an arrowhead";
  }
  for (const SvgFeed& feed : picture.feeds) {
    const std::string what = "feed " + feed.feeder + " -> " + feed.system + " (" + feed.classes + ")";
    // Has to come before the end points and boxes are looked up: front and back need a point, and
    // at would throw on an unknown address. The other feeds are still checked.
    if (feed.points.size() < 2 || !picture.boxes.contains(feed.feeder) || !picture.boxes.contains(feed.system)) {
      ADD_FAILURE() << what << " has no way or no boxes";
      continue;
    }
    const auto& [fx, fy] = feed.points.front();
    const auto& [sx, sy] = feed.points.back();
    EXPECT_TRUE(OnEdge(picture.boxes.at(feed.feeder), fx, fy)) << what << " does not start on its feeder's box";
    EXPECT_TRUE(OnEdge(picture.boxes.at(feed.system), sx, sy)) << what << " does not end on its system's box";
    // Half the line's width, taken as 3 px for a problem and 1.5 px otherwise.
    const double halfWidth = feed.classes.find("problem") != std::string::npos ? 1.5 : 0.75;
    for (std::size_t k = 1; k < feed.points.size(); ++k) {
      ++figures.steps;
      const auto a = feed.points[k - 1], b = feed.points[k];
      // Exact comparison works because H and V copy the coordinate they leave alone.
      EXPECT_TRUE(a.first == b.first || a.second == b.second) << what << " has a slanting step";
      // The bare line without its width, so a feed may run up to the edge of the picture or end on
      // a box.
      const Box line = StepOf(a, b, 0);
      EXPECT_TRUE(whole.Holds(line)) << what << " leaves the picture";
      for (const auto& [address, box] : picture.boxes) {
        // Inside a box, its edges left out: where a feed ends is on the edge.
        const Box interior{box.x0 + 0.5, box.y0 + 0.5, box.x1 - 0.5, box.y1 - 0.5};
        EXPECT_FALSE(line.Overlaps(interior)) << what << " runs through the box of " << address;
      }
      // For texts the width counts, as a line beside the letters may still cover part of them.
      const Box strip = StepOf(a, b, halfWidth);
      for (const SvgText& text : picture.texts)
        EXPECT_FALSE(strip.Overlaps(text.extent)) << what << " crosses \"" << text.text << "\" " << text.extent.Text();
    }
  }
  // The figures show in the log how much was compared, not only that nothing failed.
  std::printf("%s: %zu boxes, %zu texts, %zu feeds of %zu steps, %.0f x %.0f px checked\n", name.c_str(), figures.boxes,
              figures.texts, figures.feeds, figures.steps, figures.width, figures.height);
  return figures;
}

// The checks themselves catch each fault: a small picture with one thing
// wrong in it fails with the words that name it.
TEST(Geometry, TheChecksFindEachFault) {
  // Box 1/1 covers x 10 to 216 and y 10 to 76, box 1/2 x 46 to 252 and y 300 to 366; the faults
  // below are placed against these numbers.
  const auto picture = [](const std::string& inside) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"400\">\n"
           "<g class=\"system\" data-address=\"1/1\">\n<rect class=\"box\" x=\"10\" y=\"10\" width=\"206\" "
           "height=\"66\"/>\n<text x=\"18\" y=\"27\" font-size=\"13\">1/1</text>\n</g>\n"
           "<g class=\"system\" data-address=\"1/2\">\n<rect class=\"box\" x=\"46\" y=\"300\" width=\"206\" "
           "height=\"66\"/>\n</g>\n" +
           inside + "</svg>\n";
  };
  // Leaves 1/1 at its lower edge (24,76), goes down to 290, across to 60 and ends on the upper
  // edge of 1/2 at (60,300).
  const std::string fine = "<path class=\"feed\" data-feeder=\"1/1\" data-system=\"1/2\" d=\"M24 76V290H60V300\"/>\n";
  CheckGeometry(picture(fine), "a fine picture");
  // Each entry may break one rule only. The feed through 1/2, for instance, crosses it at y 330,
  // goes on to x 300 and comes back to the right edge at 252, so that its end is still in order.
  const struct {
    std::string inside, words;
  } faults[] = {
      {"<g class=\"system\" data-address=\"1/3\">\n<rect class=\"box\" x=\"150\" y=\"40\" width=\"206\" "
       "height=\"66\"/>\n</g>\n",
       "boxes 1/1"},
      {"<text x=\"100\" y=\"320\" font-size=\"12\">a label</text>\n", "crosses the box of 1/2"},
      {"<text x=\"560\" y=\"200\" font-size=\"12\">a label too long</text>\n", "outside the picture"},
      {"<text x=\"300\" y=\"200\" font-size=\"12\">one</text>\n<text x=\"310\" y=\"205\" "
       "font-size=\"12\">two</text>\n",
       "\"one\""},
      {"<path class=\"feed\" data-feeder=\"1/1\" data-system=\"1/2\" d=\"M24 76V290H60V295\"/>\n",
       "does not end on its system's box"},
      {"<path class=\"feed\" data-feeder=\"1/1\" data-system=\"1/2\" d=\"M24 80V290H60V300\"/>\n",
       "does not start on its feeder's box"},
      {"<path class=\"feed\" data-feeder=\"1/1\" data-system=\"1/2\" d=\"M24 76V330H300H252\"/>\n",
       "runs through the box of 1/2"},
      {fine + "<text x=\"10\" y=\"200\" font-size=\"12\">in the way</text>\n", "crosses \"in the way\""},
      {"<path class=\"feed\" data-feeder=\"1/1\" data-system=\"1/2\" d=\"M24 76L60 300\"/>\n", "slanting"},
  };
  for (const auto& [inside, words] : faults) {
    SCOPED_TRACE(words);
    // Passes only if there is exactly one failure and its message contains the words, so a check
    // that stops working and one that fires needlessly are both noticed.
    EXPECT_NONFATAL_FAILURE(CheckGeometry(picture(inside), "a faulty picture"), words);
  }
}

// Karn texts as karn writes them, with box characters and CR LF.
const std::string kHeader = "Echomail routing report generated by KARN  2.1\r\n\r\n";
const std::string kConnector = "   \xBA\r\n";

// Three digits on both sides, as the pictures carry them: 10 and 5 give "010/005".
std::string Address(int net, int node) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d/%03d", net, node);
  return text;
}

std::string NodeLine(const std::string& address, const std::string& city, bool karns = true) {
  std::string padded = city;
  // Fills the city up to 14 characters or cuts it there, so the line keeps its columns.
  padded.resize(14, ' ');
  return "   \xC7\xC4\xC4\xC4 " + address + " AB C " + (karns ? "K" : " ") + " " + padded + "\r\n";
}

std::string SponsorLine(const std::string& address, int day) {
  return address + " AB C Riverton (Sponsor) E" + std::to_string(day) + "  2:5\r\n";
}

std::string RelayLine(const std::string& address, const std::string& city, int day, const std::string& sponsor) {
  // Begins and ends with a connector, so node lines or a further relay can follow directly. The
  // name behind the sponsor's address is Riverton even when another address is passed.
  return kConnector + address + " CD C " + city + " E" + std::to_string(day) + "  \x18 " + sponsor + " Riverton\r\n" +
         kConnector;
}

// A body made of node lines hangs under the sponsor until a relay line comes; the node lines after
// that belong to the relay.
std::string Karn(const std::string& body, int day = 1886, const std::string& sponsor = "001/001") {
  return kHeader + "E01/001 Geometry\r\n\r\n" + SponsorLine(sponsor, day) + kConnector + body;
}

// The SVG karnmap writes for the Karns given, each file in a directory of its own.
std::string Drawn(const std::vector<std::string>& karns, int expectedCode) {
  ScratchDir dir;
  // The Karns share one file name, so each needs a directory of its own. Their common tag E01/001
  // gives the name of the picture read at the end.
  for (std::size_t i = 0; i < karns.size(); ++i)
    WriteBytes(dir / ("in/" + std::to_string(i) + "/K1886001.E01"), karns[i]);
  // The exit code is checked along with the drawing: 0 for a network in order, kProblems when
  // something in it is marked.
  const RunResult run = RunKarnmap({"-o", dir / "out", dir / "in"});
  EXPECT_EQ(run.code, expectedCode) << run.out << run.err;
  return ReadBytes(dir / "out/E01-001.svg");
}

std::string Leaves(int net, int count) {
  std::string lines;
  // Numbers start at 1 on each call, so two groups in one picture need different nets, or the same
  // system would be listed twice.
  for (int i = 1; i <= count; ++i) lines += NodeLine(Address(net, i), "City " + std::to_string(i));
  return lines;
}

TEST(Geometry, TheSampleNetworksPicturesKeepClear) {
  ScratchDir dir;
  ASSERT_EQ(RunKarnmap({"-o", dir / "out", kSampleNet}).code, 0);
  for (const char* name : {"E05-012.svg", "E11-100.svg"})
    CheckGeometry(ReadBytes(dir / ("out/" + std::string(name))), name);
}

TEST(Geometry, AHundredNodesAtTheSponsorOrAtAHubStayWithinAScreensWidthAndGrowDownwards) {
  const std::string atSponsor = Drawn({Karn(Leaves(2, 100))}, 0);
  const Figures sponsor = CheckGeometry(atSponsor, "100 nodes at the sponsor");
  // Both: the sponsor's 99 nodes and a hub with 100 of its own, as the
  // benchmark's network has them.
  const std::string hub = Karn(Leaves(2, 99) + NodeLine("001/002", "Lakeside")) +
                          RelayLine("001/002", "Lakeside", 1886, "001/001") + Leaves(3, 100);
  // Two Karns are merged here, the sponsor's own and the one passed on by the hub 001/002; the 99
  // nodes they share must be drawn once.
  const Figures both = CheckGeometry(Drawn({Karn(Leaves(2, 99) + NodeLine("001/002", "Lakeside")), hub}, 0),
                                     "99 nodes at the sponsor, 100 at its hub");
  const Figures atHub = CheckGeometry(Drawn({Karn(NodeLine("001/002", "Lakeside")) +
                                             RelayLine("001/002", "Lakeside", 1886, "001/001") + Leaves(3, 100)},
                                            0),
                                      "100 nodes at a hub");
  for (const Figures& figures : {sponsor, both, atHub}) {
    EXPECT_LT(figures.width, 1600);
    EXPECT_GT(figures.height, figures.width);  // rows of boxes, not one long row
  }
  // The sponsor, its 99 nodes, the hub and the hub's 100.
  EXPECT_EQ(both.boxes, 201u);
}

TEST(Geometry, AChainThirtyDeepStaysWithinAScreensWidth) {
  // Each turn adds a relay behind the one before it and hangs one leaf, without Karns, on it. All
  // relays carry the sponsor's day, so the depth causes no lateness.
  std::string body;
  for (int depth = 1; depth <= 30; ++depth)
    body += RelayLine(Address(10, depth), "Hop " + std::to_string(depth), 1886, "001/001") +
            NodeLine(Address(20, depth), "Leaf " + std::to_string(depth), false);
  const Figures chain = CheckGeometry(Drawn({Karn(body)}, 0), "a chain 30 deep");
  // The sponsor, 30 relays and 30 leaves.
  EXPECT_EQ(chain.boxes, 61u);
  EXPECT_LT(chain.width, 1600);
}

// Each problem the pictures draw, alone and all at once at one system.
TEST(Geometry, EveryProblemDrawingKeepsClearOfBoxesAndTexts) {
  // Dated as the sponsor's line, so this relay brings no problem of its own and the cases can
  // build on it.
  const std::string lakeside = RelayLine("001/003", "Lakeside", 1886, "001/001");
  // The cases depart from a network in order by what their name says: a relay at E1885 behind the
  // sponsor's E1886 for days out of order, E1896 for late, 001/099 in place of 001/001 for another
  // sponsor. In the loop nothing reaches, 030/001 and 030/002 list each other and neither hangs
  // under 001/001.
  const struct {
    const char* name;
    std::vector<std::string> karns;
  } cases[] = {
      {"two feeders",
       {Karn(NodeLine("001/003", "Lakeside") + NodeLine("001/007", "Seaview")),
        Karn(NodeLine("001/005", "Harbour")) + lakeside + NodeLine("001/007", "Seaview")}},
      {"three feeders, the system far below one of them",
       {Karn(Leaves(4, 12) + NodeLine("001/007", "Seaview")), Karn("") + lakeside + Leaves(5, 14) +
                                                                  RelayLine("001/009", "Hill Top", 1887, "001/001") +
                                                                  NodeLine("001/007", "Seaview")}},
      {"a loop through the sponsor", {Karn("") + lakeside + NodeLine("001/001", "Riverton")}},
      {"a system listing itself", {Karn(Leaves(4, 3)) + lakeside + NodeLine("001/003", "Lakeside")}},
      {"a loop nothing reaches",
       {Karn(Leaves(4, 2)), Karn(NodeLine("030/002", "Far"), 1880, "030/001") +
                                RelayLine("030/002", "Far", 1880, "030/001") + NodeLine("030/001", "Away")}},
      {"another sponsor", {Karn("") + RelayLine("001/003", "Lakeside", 1886, "001/099")}},
      {"days out of order", {Karn("") + lakeside + RelayLine("001/004", "Dale", 1885, "001/001")}},
      {"late", {Karn(Leaves(4, 8)) + RelayLine("001/003", "Lakeside", 1896, "001/001") + Leaves(5, 3)}},
      {"every problem at one system",
       {Karn(Leaves(4, 6) + NodeLine("001/004", "Dale")),
        Karn("") + lakeside + RelayLine("001/004", "Dale", 1885, "001/099") + NodeLine("001/004", "Dale"),
        Karn("") + RelayLine("001/009", "Hill Top", 1896, "001/001") + NodeLine("001/004", "Dale")}},
  };
  for (const auto& [name, karns] : cases) {
    const std::string svg = Drawn(karns, karnmap::kProblems);
    CheckGeometry(svg, name);
    // Makes sure the case really drew its problem; otherwise the checks above would have measured
    // an ordinary picture.
    EXPECT_NE(svg.find("class=\"mark\""), std::string::npos) << name << ": no problem mark";
  }
}

// Each problem's mark stands once: a late relay is marked under its box,
// and its day line, in the colour of problems, does not say it again.
TEST(Geometry, EachProblemIsMarkedOnceAtTheSystemItConcerns) {
  // 001/003 relays at E1896, ten days after the sponsor's E1886, and 001/007 is listed under both
  // 001/001 and 001/003.
  const std::string svg =
      Drawn({Karn(NodeLine("001/003", "Lakeside") + NodeLine("001/007", "Seaview")),
             Karn("") + RelayLine("001/003", "Lakeside", 1896, "001/001") + NodeLine("001/007", "Seaview")},
            karnmap::kProblems);
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(">! late</text>"), 1u);
  EXPECT_EQ(count(">! two feeders</text>"), 1u);
  // The day line gives the delay in days and carries the class "late", but not the word "late" as
  // text.
  EXPECT_EQ(count("class=\"day karns late\">E1896 \xC2\xB7 11 Mar 1992 \xC2\xB7 10 days</text>"), 1u);
  EXPECT_EQ(count("class=\"feed routed problem\""), 1u);  // 001/007 from its second feeder
  EXPECT_EQ(count("class=\"feed problem\""), 1u);         // and from its first
}

}  // namespace
}  // namespace karnmap_test
