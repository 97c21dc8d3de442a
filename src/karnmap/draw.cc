// The picture of one conference's tree as SVG: a box per system, a line per
// feed, every problem drawn thick, dashed and labelled so that it reads
// without colour too.  Where things stand is the layout's; this file only
// writes it out.
#include "karnmap/draw.h"

#include "karnmap/layout.h"
#include "karnmap/text.h"

namespace karnmap {

const char* const kPictureStyle =
    "text{font-family:\"DejaVu Sans\",Verdana,Arial,sans-serif}"
    "rect.background{fill:#ffffff}"
    "rect.box{fill:#ffffff;stroke:#303030;stroke-width:1.5}"
    "rect.box.sponsor{fill:#e6eef8;stroke:#1f3f6f;stroke-width:2.5}"
    "rect.box.listed{fill:#eeeeee}"
    "rect.box.problem{fill:#fbe3e1;stroke:#b3261e;stroke-width:3;stroke-dasharray:8 4}"
    "rect.badge{fill:#1f3f6f}"
    "text.badge{font-size:12px;font-weight:bold;fill:#ffffff;text-anchor:middle}"
    "text.address{font-size:13px;font-weight:bold;fill:#000000}"
    "text.code{font-size:12px;fill:#404040;text-anchor:end}"
    "text.city{font-size:12px;fill:#000000}"
    "text.note{font-size:11px;font-style:italic;fill:#404040}"
    "text.day{font-size:11px;fill:#1f3f6f}"
    "text.day.listed{font-style:italic;fill:#505050}"
    "text.day.late{fill:#b3261e}"
    "path.feed{fill:none;stroke:#303030;stroke-width:1.5}"
    "path.feed.routed{stroke-dasharray:5 3}"
    "path.feed.problem{stroke:#b3261e;stroke-width:3;stroke-dasharray:8 4}"
    "path.arrow{fill:#303030}"
    "path.arrow.problem{fill:#b3261e}"
    "text.heading{font-size:17px;font-weight:bold;fill:#000000}"
    "text.subtitle{font-size:12px;fill:#404040}"
    "text.mark{font-size:12px;font-weight:bold;fill:#b3261e}"
    "text.legend{font-size:11px;fill:#404040}"
    "text.summary{font-size:12px;font-weight:bold;fill:#000000}"
    "text.problem{font-size:12px;fill:#b3261e}";

namespace {

std::string Number(int value) { return std::to_string(value); }

// "M34 104V118H70V128": every step of a feed is straight across or down.
std::string PathData(const std::vector<Point>& points) {
  std::string d;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& at = points[i];
    if (i == 0)
      d += "M" + Number(at.x) + " " + Number(at.y);
    else if (at.x == points[i - 1].x)
      d += "V" + Number(at.y);
    else
      d += "H" + Number(at.x);
  }
  return d;
}

// A text; its size, weight and anchor are written out as well as given by
// its class, so that a reader of the file that ignores the style sheet, or
// a check of where things stand, needs nothing else.
std::string Text(int x, int y, int size, bool bold, const std::string& style, const std::string& utf8,
                 const char* anchor = nullptr) {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" font-size=\"" + Number(size) + "\"" +
         (bold ? " font-weight=\"bold\"" : "") + (anchor ? std::string(" text-anchor=\"") + anchor + "\"" : "") +
         " class=\"" + style + "\">" + XmlEscape(utf8) + "</text>\n";
}

}  // namespace

std::string FeedClass(const FeedPath& feed) {
  return std::string("feed") + (feed.tree ? "" : " routed") + (feed.problem ? " problem" : "");
}

std::string ArrowData(const FeedPath& feed) {
  const Point& end = feed.points.back();
  return "M" + Number(end.x) + " " + Number(end.y + 1) + "L" + Number(end.x - 4) + " " + Number(end.y + 9) + "H" +
         Number(end.x + 4) + "Z";
}

std::string DrawConference(const Conference& conference, int maxDelay, bool standalone) {
  const Picture picture = LayOut(conference, maxDelay);
  std::string svg;
  if (standalone) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string width = Number(picture.width), height = Number(picture.height);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height + "\" viewBox=\"0 0 " +
         width + " " + height + "\" role=\"img\" font-size=\"12\">\n";
  svg += "<title>Distribution tree of " + XmlText(conference.tag + " " + conference.title) + "</title>\n";
  svg += std::string("<style>") + kPictureStyle + "</style>\n";
  svg += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + width + "\" height=\"" + height + "\"/>\n";

  // Lines first, so that the boxes they end on stand over their ends.
  for (const FeedPath& feed : picture.feeds) {
    svg += "<path class=\"" + FeedClass(feed) + "\" data-feeder=\"" + XmlText(feed.feeder) + "\" data-system=\"" +
           XmlText(feed.system) + "\" d=\"" + PathData(feed.points) + "\"/>\n";
    if (!feed.tree)
      svg += std::string("<path class=\"arrow") + (feed.problem ? " problem" : "") + "\" d=\"" + ArrowData(feed) +
             "\"/>\n";
  }
  for (const SystemBox& box : picture.boxes) {
    svg += "<g class=\"system\" data-address=\"" + XmlText(box.address) + "\">\n";
    svg += "<rect class=\"box " + box.kind + (box.problem ? " problem" : "") + "\" x=\"" + Number(box.x) + "\" y=\"" +
           Number(box.y) + "\" width=\"" + Number(kBoxWidth) + "\" height=\"" + Number(kBoxHeight) + "\" rx=\"6\"/>\n";
    for (int line = 0; line < kBoxLines; ++line) {
      if (box.text[line].empty()) continue;
      const BoxTextPlace& place = kBoxText[line];
      const int shift = line == kCodeLine && box.badge ? kBadgeWidth : 0;
      std::string style = place.style;
      if (line == kDayLine) style += " " + box.kind + (box.late ? " late" : "");
      svg += Text(box.x + place.dx - shift, box.y + place.dy, place.size, place.bold, style, box.text[line],
                  line == kCodeLine ? "end" : nullptr);
    }
    if (box.badge) {
      svg += "<rect class=\"badge\" x=\"" + Number(box.x + kBadgeX) + "\" y=\"" + Number(box.y + kBadgeY) +
             "\" width=\"" + Number(kBadgeW) + "\" height=\"" + Number(kBadgeH) + "\" rx=\"3\"/>\n";
      svg += Text(box.x + kBadgeTextX, box.y + kBadgeTextY, 12, true, "badge", "K", "middle");
    }
    svg += "</g>\n";
  }
  for (const Label& label : picture.labels)
    svg += Text(label.x, label.y, label.size, label.bold, label.style, label.text);
  svg += "</svg>\n";
  return svg;
}

}  // namespace karnmap
