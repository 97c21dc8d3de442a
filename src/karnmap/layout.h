// Where everything of a conference's picture goes: the tree drawn as an
// indented outline, each system's children in rows under it, a wide level
// wrapped into as many rows as it needs, so that the picture grows downwards
// and never wider than a screen, whatever the fan-out.
#pragma once

#include <string>
#include <vector>

#include "karnmap/merge.h"

namespace karnmap {

// Sizes in pixels, shared by the SVG and the page's drawing.
inline constexpr int kBoxWidth = 206, kBoxHeight = 66;
inline constexpr int kStub = 14;  // where a feed leaves a box's bottom and enters a child's top, from its left side
inline constexpr int kDrop = 10;  // the length of the line down from a row's bus into a box
inline constexpr int kMaxWidth = 1600;  // what a picture stays within, for any fan-out and depth up to 30

struct Point {
  int x = 0, y = 0;
};

// The lines of text in a system's box, top to bottom.
enum BoxLine { kAddressLine, kCodeLine, kCityLine, kNoteLine, kDayLine, kBoxLines };

// A line of text in a box: its offset from the box's top left (the baseline
// for y), font size, style and whether it ends at x rather than starts.
struct BoxTextPlace {
  int dx, dy, size;
  const char* style;  // the class that gives its weight and colour
  bool bold;
};

// Where each line of a box stands; the code line stands further left when
// the box carries the "K" badge.
inline constexpr BoxTextPlace kBoxText[kBoxLines] = {
    {8, 17, 13, "address", true}, {kBoxWidth - 8, 17, 12, "code", false},  // its end
    {8, 33, 12, "city", false},   {8, 47, 11, "note", false},
    {8, 61, 11, "day", false},
};
inline constexpr int kBadgeWidth = 22;  // the badge and the gap before it

// A system's box: its top left, the texts fitted to it, what it is.
struct SystemBox {
  std::string address;  // in full, also where the box's texts cut it
  int x = 0, y = 0;
  std::string text[kBoxLines];  // UTF-8, unescaped, each fitted to the box
  std::string kind;             // "sponsor", "karns" (takes Karns) or "listed"
  bool badge = false;           // the "K" badge: it takes Karns
  bool problem = false;         // a problem is drawn at it
  bool late = false;            // its day line is a late one
  std::string feeder;           // the system it is drawn under, empty for a root
  // For the table under a picture: the day it passed the Karn on, its delay
  // and its problems, in words (UTF-8, unescaped).
  std::string dayCell, delayCell, problems;
};

// A feed's line: from the feeder's box to the system's, through its points,
// each step straight across or straight down or up.
struct FeedPath {
  std::string feeder, system;
  std::vector<Point> points;
  bool tree = false;     // the feed the system is drawn under, not one routed around the boxes
  bool problem = false;  // part of a problem: drawn thick and dashed
};

// A text outside the boxes: the heading, problem marks, the legend and the
// list of problems.  y is the baseline.
struct Label {
  int x = 0, y = 0, size = 12;
  bool bold = false;
  std::string text;   // UTF-8, unescaped
  std::string style;  // "heading", "subtitle", "mark", "legend", "summary", "problem"
};

// Where the "K" badge stands in a box: its rectangle and its letter's middle
// and baseline.
inline constexpr int kBadgeX = kBoxWidth - 24, kBadgeY = 5, kBadgeW = 16, kBadgeH = 15;
inline constexpr int kBadgeTextX = kBadgeX + kBadgeW / 2, kBadgeTextY = 17;

struct Picture {
  int width = 0, height = 0;
  std::vector<SystemBox> boxes;  // by address
  std::vector<FeedPath> feeds;   // by feeder and system
  std::vector<Label> labels;
};

// The picture of a conference; the same conference gives the same picture.
Picture LayOut(const Conference& conference, int maxDelay);

// How far a text reaches above and below its baseline, with room to spare:
// DejaVu Sans reaches 0.93 and 0.24 of its size.
inline double TextTop(int baseline, int size) { return baseline - size; }
inline double TextBottom(int baseline, int size) { return baseline + size / 4.0; }

}  // namespace karnmap
