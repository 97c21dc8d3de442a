// The HTML page: a table of contents of every conference, problems first,
// and one conference's picture at a time.  The page carries each picture's
// layout as data (every text once for the whole page) and draws a picture
// when it is opened, so that a page of hundreds of large trees stays small
// and loads at once; pan, zoom and the search are plain JavaScript in the
// page, with nothing fetched.
#include <algorithm>
#include <set>
#include <tuple>

#include "karnmap/draw.h"
#include "karnmap/layout.h"
#include "karnmap/text.h"

namespace karnmap {

namespace {

// A UTF-8 text as a JSON string that is safe inside a script element.
std::string Json(std::string_view utf8) {
  // Control bytes and the three characters that matter to HTML become four-digit escapes, so a
  // text holding a closing script tag cannot end the element early, and JSON.parse turns them back
  // into the same characters. Entities would not do here, since a browser does not decode them
  // inside a script element.
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\"";
  for (char c : utf8) {
    // Where char is signed, a byte of 0x80 or more is negative: it would pass the test for control
    // bytes below and index kHex out of range. The cast keeps it in 128 to 255.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      // Bytes of a multi-byte character pass unchanged, so the result is valid only if the
      // argument already is UTF-8.
      out += c;
    }
  }
  return out + "\"";
}

// Every text of the page once, by number; and so every list of numbers: a
// system's description (the same in most conferences) and its day.
struct Numbered {
  // The map owns the texts and items points at its keys. A std::map never moves its nodes, so the
  // pointers hold while it grows, but a copy of this object would still point into the first one's
  // map.
  std::map<std::string, int> numbers;
  std::vector<const std::string*> items;
  std::string operator()(const std::string& item) {
    // A new item gets the count of items so far, which is also its place in the vector. For one
    // already known emplace inserts nothing and returns the old entry: "a", "b", "a" give 0, 1, 0.
    // The number comes back as text, ready to be joined into JSON.
    const auto [at, added] = numbers.emplace(item, static_cast<int>(items.size()));
    if (added) items.push_back(&at->first);
    return std::to_string(at->second);
  }
};

// One set serves the whole page. Descriptions and days are themselves lists of numbers into
// strings, so equal lists mean equal texts, and a system that looks the same in many conferences
// is written once.
struct Tables {
  Numbered strings, descriptions, days;
};

std::string N(int value) { return std::to_string(value); }

// One conference's picture as data.  A box is [x, y, description, day,
// feeder] and, where a problem is drawn at it, [flags, problems]: its
// description [address, the texts of its lines, kind, badge] and its day
// [table's day, table's delay] are numbers into the page's tables.  The
// feeds of the tree are drawn from each box's feeder; only those routed
// around the boxes are listed, with their way and arrowhead.
std::string PictureData(const std::string& id, const Conference& conference, int maxDelay, Tables& tables) {
  Numbered& strings = tables.strings;
  const Picture picture = LayOut(conference, maxDelay);
  // Feeds and feeders name a system by its address, while the script wants its place in the list
  // of boxes. The key is the address as the layout gives it, not its PlainText form, because
  // box.feeder and the feeds are looked up by it too.
  std::map<std::string, int> index;
  // The size is taken before the insertion, so the boxes get 0, 1, 2 in the order they are written
  // below. This relies on each address occurring once in a picture: a repeated one would add no
  // entry, and the numbers after it would no longer match the places.
  for (const SystemBox& box : picture.boxes) index.emplace(box.address, static_cast<int>(index.size()));
  // Feeds of the tree are not written out, so a problem on one has to travel with the box it leads
  // into, as flag 8.
  std::set<std::string> problemFeedInto;
  for (const FeedPath& feed : picture.feeds)
    if (feed.tree && feed.problem) problemFeedInto.insert(feed.system);
  // The id stands here as a string of its own, because the script keys its conferences by it and
  // matches it against the rows of the contents and the hash. The name is a number into the
  // strings. The one-letter keys are those the script reads.
  std::string out = "{\"id\":" + Json(id) + ",\"name\":" + strings(PlainText(conference.tag + " " + conference.title)) +
                    ",\"w\":" + N(picture.width) + ",\"h\":" + N(picture.height) + ",\"b\":[";
  // Empty before the first element and a comma from then on; it is reset for each of the three
  // lists.
  const char* comma = "";
  for (const SystemBox& box : picture.boxes) {
    out += comma;
    comma = ",";
    // The script reads this list by position: the address at 0, the lines of the box at 1 to 5,
    // the kind at 6 and the badge at 7. A line added to the box would shift the last two, so the
    // script's system() has to change with it.
    std::string description = "[" + strings(PlainText(box.address));
    for (const std::string& text : box.text) description += "," + strings(text);
    description += "," + strings(box.kind) + "," + N(box.badge ? 1 : 0) + "]";
    // Kept apart from the description because the day and delay may differ between conferences
    // where the rest is the same; joined, they would make many more distinct descriptions.
    const std::string day = "[" + strings(box.dayCell) + "," + strings(box.delayCell) + "]";
    // A box without a feeder gets -1, at which the script stops when it walks up to the sponsor. A
    // feeder that has no box in this picture makes at() throw std::out_of_range rather than yield
    // a wrong number.
    out += "[" + N(box.x) + "," + N(box.y) + "," + tables.descriptions(description) + "," + tables.days(day) + "," +
           N(box.feeder.empty() ? -1 : index.at(box.feeder));
    // The bits are the masks the script tests. A box with a problem whose feed has one as well,
    // but which is not late, gets 2 | 8 = 10.
    const int flags = (box.problem ? 2 : 0) | (box.late ? 4 : 0) | (problemFeedInto.contains(box.address) ? 8 : 0);
    // Most of the saving for an ordinary box is here: it ends after five elements, and the script
    // takes a longer one to carry flags. The problems' text goes out only together with flags, so
    // a box without any shows none in the table.
    if (flags != 0) out += "," + N(flags) + "," + strings(box.problems);
    out += "]";
  }
  out += "],\"f\":[";
  comma = "";
  for (const FeedPath& feed : picture.feeds) {
    // The script works out a tree feed from the two boxes alone: down from the feeder to kDrop
    // above the system, across, and down into it, kStub from the left edge of each. If the layout
    // ever leads tree feeds another way, the script's draw() must follow.
    if (feed.tree) continue;
    out += comma;
    comma = ",";
    std::string d;
    // Every step is written with both coordinates, where draw.cc uses only the one that changes;
    // the line is the same. Points (34,104), (34,118), (70,118) give "M34 104L34 118L70 118".
    for (std::size_t i = 0; i < feed.points.size(); ++i)
      d += (i == 0 ? "M" : "L") + N(feed.points[i].x) + " " + N(feed.points[i].y);
    // In order: the place of the feeder, the place of the system fed, 2 for a problem or 0, the
    // way, and the arrowhead. ArrowData is shared with the SVG files, so both draw the same
    // arrowhead.
    out += "[" + N(index.at(feed.feeder)) + "," + N(index.at(feed.system)) + "," + N(feed.problem ? 2 : 0) + "," +
           Json(d) + "," + Json(ArrowData(feed)) + "]";
  }
  out += "],\"l\":[";
  comma = "";
  // A label's size and weight are left out: the script sets only the class, so on the page they
  // come from kPictureStyle alone. A label style needs its size there too, not just in the layout.
  for (const Label& label : picture.labels) {
    out += comma;
    comma = ",";
    out += "[" + N(label.x) + "," + N(label.y) + "," + strings(label.text) + "," + strings(label.style) + "]";
  }
  return out + "]}";
}

// After the pictures' style sheet: a system found and its way from the
// sponsor stand out over the marks of problems as well.
const char* const kPageStyle =
    "body{font-family:\"DejaVu Sans\",Verdana,Arial,sans-serif;margin:0;color:#202020;background:#ffffff;"
    "font-size:14px}"
    "header{display:flex;flex-wrap:wrap;align-items:center;gap:8px 24px;padding:8px 16px}"
    "h1{font-size:20px;margin:0}"
    "h2{font-size:17px;margin:0}"
    "#toc{max-height:20vh;overflow:auto;margin:0 16px;border:1px solid #c8c8c8}"
    "table{border-collapse:collapse}"
    "th,td{padding:2px 10px;text-align:left;border-bottom:1px solid #e4e4e4;white-space:nowrap}"
    "th{position:sticky;top:0;background:#f0f0f0}"
    "#toc th{cursor:pointer}"
    "td.number{text-align:right}"
    "tr.open{background:#dbe7f6}"
    "tr.trouble td.problems{color:#b3261e;font-weight:bold}"
    ".bar{display:flex;flex-wrap:wrap;align-items:center;gap:6px 12px;padding:8px 16px}"
    "#status{color:#404040}"
    "#status.none{color:#b3261e}"
    "#viewer{height:68vh;margin:0 16px;border:1px solid #c8c8c8;overflow:hidden;cursor:grab;touch-action:none;"
    "background:#ffffff}"
    "#viewer.dragging{cursor:grabbing}"
    "#viewer svg{display:block;width:100%;height:100%}"
    "#systems{margin:12px 16px 32px}"
    "#systems tr.onpath{background:#fff1b8}"
    "g.system.onpath rect.box{stroke:#d96c00;stroke-width:4;stroke-dasharray:none}"
    "g.system.found rect.box{fill:#fff1b8}"
    "path.feed.onpath{stroke:#d96c00;stroke-width:4;stroke-dasharray:none}";

// The page's drawing, pan, zoom, search and table.  A hash "#ID" opens that
// conference, "#ID:TEXT" searches it for TEXT as well.
const char* const kScript = R"js(
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("karnmap-data").textContent);
  var S = data.s, G = data.g, NS = "http://www.w3.org/2000/svg";
  var conferences = {};
  data.c.forEach(function (c) { conferences[c.id] = c; });
  var viewer = document.getElementById("viewer"), heading = document.getElementById("current");
  var rowsOut = document.getElementById("systems-rows"), status = document.getElementById("status");
  var field = document.getElementById("search"), zoomShown = document.getElementById("zoom");
  var open = null, layer = null, view = { x: 0, y: 0, k: 1 };
  var boxes = [], rows = [], feedsInto = [], systems = [];
  var none = S.indexOf("");

  // A box of the data as a system: where it stands, its texts, its feeder.
  function system(box) {
    var d = data.d[box[2]], day = data.y[box[3]], flags = box.length > 5 ? box[5] : 0;
    return { x: box[0], y: box[1], address: S[d[0]], text: [S[d[1]], S[d[2]], S[d[3]], S[d[4]], S[d[5]]],
             kind: S[d[6]], badge: d[7] === 1, dayCell: S[day[0]], delayCell: S[day[1]], feeder: box[4],
             problem: (flags & 2) !== 0, late: (flags & 4) !== 0, feedProblem: (flags & 8) !== 0,
             problems: S[box.length > 6 ? box[6] : none] };
  }
  function matcher(q) {
    return function (box) {
      var d = data.d[box[2]];
      return S[d[0]].toLowerCase().indexOf(q) === 0 || S[d[3]].toLowerCase().indexOf(q) >= 0;
    };
  }

  function element(name, attributes, parent, text) {
    var made = document.createElementNS(name === "tr" || name === "td" ? "http://www.w3.org/1999/xhtml" : NS, name);
    for (var key in attributes) made.setAttribute(key, attributes[key]);
    if (text !== undefined) made.textContent = text;
    if (parent) parent.appendChild(made);
    return made;
  }

  function show() {
    layer.setAttribute("transform", "translate(" + view.x + " " + view.y + ") scale(" + view.k + ")");
    zoomShown.textContent = Math.round(view.k * 100) + "%";
  }

  function zoomAt(factor, px, py) {
    var k = Math.min(4, Math.max(0.05, view.k * factor));
    view.x = px - (px - view.x) * k / view.k;
    view.y = py - (py - view.y) * k / view.k;
    view.k = k;
    show();
  }

  // The picture's width in the viewer, but never so small that it cannot be read.
  function fitWidth() {
    view.k = Math.min(1, Math.max(0.6, (viewer.clientWidth - 2) / open.w));
    view.x = 0;
    view.y = 0;
    show();
  }

  function fitAll() {
    view.k = Math.min(1, (viewer.clientWidth - 2) / open.w, (viewer.clientHeight - 2) / open.h);
    view.x = (viewer.clientWidth - open.w * view.k) / 2;
    view.y = 0;
    show();
  }

  function draw(c) {
    viewer.textContent = "";
    var svg = element("svg", { role: "img", "aria-label": "Distribution tree of " + S[c.name] }, viewer);
    layer = element("g", {}, svg);
    element("rect", { "class": "background", x: 0, y: 0, width: c.w, height: c.h }, layer);
    systems = c.b.map(system);
    boxes = [];
    feedsInto = [];
    var feed = function (from, to, cls, d) {
      return element("path", { "class": cls, "data-feeder": from.address, "data-system": to.address, d: d }, layer);
    };
    systems.forEach(function (to, i) {
      if (to.feeder < 0) return;
      var from = systems[to.feeder], bus = to.y - G.drop;
      feedsInto[i] = feed(from, to, "feed" + (to.feedProblem ? " problem" : ""), "M" + (from.x + G.stub) + " " +
                          (from.y + G.bh) + "V" + bus + "H" + (to.x + G.stub) + "V" + to.y);
    });
    c.f.forEach(function (f) {
      var cls = f[2] & 2 ? " problem" : "";
      feed(systems[f[0]], systems[f[1]], "feed routed" + cls, f[3]);
      element("path", { "class": "arrow" + cls, d: f[4] }, layer);
    });
    systems.forEach(function (s) {
      var g = element("g", { "class": "system", "data-address": s.address }, layer);
      element("rect", { "class": "box " + s.kind + (s.problem ? " problem" : ""), x: s.x, y: s.y,
                        width: G.bw, height: G.bh, rx: 6 }, g);
      G.lines.forEach(function (line, n) {
        if (!s.text[n]) return;
        var shift = n === 1 && s.badge ? G.badge : 0;
        var cls = line[2] + (n === 4 ? " " + s.kind + (s.late ? " late" : "") : "");
        element("text", { x: s.x + line[0] - shift, y: s.y + line[1], "class": cls }, g, s.text[n]);
      });
      if (s.badge) {
        var k = G.k;
        element("rect", { "class": "badge", x: s.x + k[0], y: s.y + k[1], width: k[2], height: k[3], rx: 3 }, g);
        element("text", { "class": "badge", x: s.x + k[4], y: s.y + k[5] }, g, "K");
      }
      boxes.push(g);
    });
    c.l.forEach(function (label) {
      element("text", { x: label[0], y: label[1], "class": S[label[3]] }, layer, S[label[2]]);
    });
  }

  // The systems as a table, in the order the picture reads.
  function tabulate() {
    rowsOut.textContent = "";
    rows = [];
    var order = systems.map(function (s, i) { return i; });
    order.sort(function (i, j) { return systems[i].y - systems[j].y || systems[i].x - systems[j].x; });
    order.forEach(function (i) {
      var s = systems[i], tr = element("tr", {});
      element("td", {}, tr, s.address + " " + s.text[2]);
      element("td", {}, tr, s.feeder < 0 ? "" : systems[s.feeder].address);
      element("td", {}, tr, s.dayCell);
      element("td", {}, tr, s.delayCell);
      element("td", {}, tr, s.problems);
      rows[i] = tr;
      rowsOut.appendChild(tr);
    });
  }

  function search(text) {
    var c = open;
    [].forEach.call(viewer.querySelectorAll(".onpath, .found"), function (e) { e.classList.remove("onpath", "found"); });
    rows.forEach(function (tr) { tr.classList.remove("onpath"); });
    status.className = "";
    var q = text.trim().toLowerCase();
    if (!q) { status.textContent = ""; return; }
    var matches = matcher(q);
    var hits = [];
    c.b.forEach(function (box, i) { if (matches(box)) hits.push(i); });
    if (!hits.length) {
      var elsewhere = data.c.filter(function (other) { return other !== c && other.b.some(matches); });
      status.className = "none";
      status.textContent = "\u201c" + text.trim() + "\u201d is in no system of " + S[c.name] +
        (elsewhere.length ? "; it is in " + elsewhere.slice(0, 8).map(function (o) { return o.id; }).join(", ") +
          (elsewhere.length > 8 ? " and " + (elsewhere.length - 8) + " more" : "") : "");
      return;
    }
    // Each system found, and every system and feed on its way from the sponsor.
    var seen = {};
    hits.forEach(function (i) {
      boxes[i].classList.add("found");
      for (var at = i; at >= 0 && !seen[at]; at = systems[at].feeder) {
        seen[at] = true;
        boxes[at].classList.add("onpath");
        rows[at].classList.add("onpath");
        if (feedsInto[at]) feedsInto[at].classList.add("onpath");
      }
    });
    var first = systems[hits[0]];
    status.textContent = hits.length + (hits.length === 1 ? " system" : " systems") + " found: " +
      hits.slice(0, 5).map(function (i) { return systems[i].address + " " + systems[i].text[2]; }).join(", ") +
      (hits.length > 5 ? ", \u2026" : "") + "; the way from the sponsor is drawn thick";
    view.x = Math.min(0, viewer.clientWidth / 2 - (first.x + G.bw / 2) * view.k);
    view.y = Math.min(0, viewer.clientHeight / 2 - (first.y + G.bh / 2) * view.k);
    show();
  }

  function openConference(id, text) {
    var c = conferences[id] || conferences[document.querySelector("#toc tbody tr").getAttribute("data-id")];
    if (c !== open) {
      open = c;
      heading.textContent = S[c.name];
      [].forEach.call(document.querySelectorAll("#toc tr.open"), function (tr) { tr.classList.remove("open"); });
      var tocRow = document.querySelector("#toc tr[data-id=\"" + c.id + "\"]");
      if (tocRow) tocRow.classList.add("open");
      draw(c);
      tabulate();
      fitWidth();
    }
    if (text !== undefined) field.value = text;
    search(field.value);
  }

  function fromHash() {
    var hash = decodeURIComponent(location.hash.slice(1)), colon = hash.indexOf(":");
    if (colon < 0) openConference(hash);
    else openConference(hash.slice(0, colon), hash.slice(colon + 1));
  }

  // Pan by dragging, zoom by the wheel around the pointer or by the buttons.
  var drag = null;
  viewer.addEventListener("pointerdown", function (e) {
    drag = { x: e.clientX - view.x, y: e.clientY - view.y };
    viewer.setPointerCapture(e.pointerId);
    viewer.classList.add("dragging");
  });
  viewer.addEventListener("pointermove", function (e) {
    if (!drag) return;
    view.x = e.clientX - drag.x;
    view.y = e.clientY - drag.y;
    show();
  });
  var stop = function () { drag = null; viewer.classList.remove("dragging"); };
  viewer.addEventListener("pointerup", stop);
  viewer.addEventListener("pointercancel", stop);
  viewer.addEventListener("wheel", function (e) {
    e.preventDefault();
    var r = viewer.getBoundingClientRect();
    zoomAt(e.deltaY < 0 ? 1.15 : 1 / 1.15, e.clientX - r.left, e.clientY - r.top);
  }, { passive: false });
  document.getElementById("zoom-in").addEventListener("click", function () {
    zoomAt(1.25, viewer.clientWidth / 2, viewer.clientHeight / 2);
  });
  document.getElementById("zoom-out").addEventListener("click", function () {
    zoomAt(1 / 1.25, viewer.clientWidth / 2, viewer.clientHeight / 2);
  });
  document.getElementById("fit-width").addEventListener("click", fitWidth);
  document.getElementById("fit-all").addEventListener("click", fitAll);
  field.addEventListener("input", function () { search(field.value); });

  // The table of contents sorts by a column when its heading is clicked.
  [].forEach.call(document.querySelectorAll("#toc th"), function (th) {
    th.addEventListener("click", function () {
      var key = th.getAttribute("data-key"), body = document.querySelector("#toc tbody");
      var down = th.getAttribute("data-down") !== "1";
      th.setAttribute("data-down", down ? "1" : "0");
      var list = [].slice.call(body.rows);
      list.sort(function (a, b) {
        var x = a.getAttribute("data-" + key), y = b.getAttribute("data-" + key);
        var order = key === "tag" || key === "title" ? (x < y ? -1 : x > y ? 1 : 0) : Number(x) - Number(y);
        return down ? -order : order;
      });
      list.forEach(function (tr) { body.appendChild(tr); });
    });
  });

  window.addEventListener("hashchange", fromHash);
  fromHash();
})();
)js";

}  // namespace

// The ids come first, since the contents, the links and the picture data all use them. Then the
// contents are written, every picture is turned into data, and only after that are the shared
// tables written, because each picture may still add to them.
std::string HtmlPage(const std::map<std::string, Conference>& conferences, int maxDelay) {
  // Problems first, then by tag.
  std::vector<const Conference*> order;
  // The pointers lead into the caller's map, whose elements stay put, and they serve as keys of
  // ids below as well.
  for (const auto& [tag, conference] : conferences) order.push_back(&conference);
  // The sort has to be stable: the list arrives in the map's order of tags, and conferences with
  // equally many problems keep it. With A 0, B 2, C 0, D 2 the result is B, D, A, C.
  std::stable_sort(order.begin(), order.end(),
                   [](const Conference* a, const Conference* b) { return a->problems.size() > b->problems.size(); });
  // An id for each: its file name, made unique where two tags give the same.
  std::map<const Conference*, std::string> ids;
  // Ids are given in the order of tags, not of problems, so a conference's id does not depend on
  // how many problems it has.
  std::set<std::string> taken;
  for (const auto& [tag, conference] : conferences) {
    std::string id = FileStem(tag);
    // The first tag with a stem keeps it plain and later ones count from 2: three tags with the
    // stem "x" become x, x-2 and x-3. Each candidate is checked against all ids given so far, so a
    // tag whose own stem was x-2 is stepped over.
    for (int n = 2; taken.contains(id); ++n) id = FileStem(tag) + "-" + std::to_string(n);
    taken.insert(id);
    ids[&conference] = id;
  }

  // Each data-key names the data- attribute of the rows that a click on that heading sorts by. The
  // script compares tag and title as text and any other key as a number, so a new column of text
  // needs a change there as well.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Distribution trees</title>\n<style>" +
      std::string(kPictureStyle) + kPageStyle +
      "</style>\n</head>\n<body>\n<header>\n<h1>Distribution trees</h1>\n"
      "<span>" +
      std::to_string(conferences.size()) + (conferences.size() == 1 ? " conference" : " conferences") +
      ", those with problems first; click a heading to sort, a conference to open it</span>\n"
      "</header>\n<nav id=\"toc\">\n<table>\n<thead><tr><th data-key=\"tag\">Conference</th><th "
      "data-key=\"title\">Title</th><th data-key=\"systems\">Systems</th><th data-key=\"problems\">Problems</th><th "
      "data-key=\"day\">Newest Karn</th></tr></thead>\n<tbody>\n";
  // Without a hash that names a conference, the script opens the one in the first row, which is at
  // first the one with the most problems.
  for (const Conference* conference : order) {
    const std::string& id = ids.at(conference);
    const std::size_t count = conference->problems.size();
    // The attributes hold plain values for sorting where the cells hold words: a count of 0 is
    // shown as "none", and a day with its E and its date. The link's hash is the id, which the
    // script splits at the first colon, so an id containing a colon could not be opened this way.
    page += "<tr data-id=\"" + id + "\" data-tag=\"" + XmlText(conference->tag) + "\" data-title=\"" +
            XmlText(conference->title) + "\" data-systems=\"" + std::to_string(conference->systems.size()) +
            "\" data-problems=\"" + std::to_string(count) + "\" data-day=\"" + std::to_string(conference->sponsorDay) +
            "\"" + (count > 0 ? " class=\"trouble\"" : "") + "><td><a href=\"#" + id + "\">" +
            XmlText(conference->tag) + "</a></td><td>" + XmlText(conference->title) + "</td><td class=\"number\">" +
            std::to_string(conference->systems.size()) + "</td><td class=\"number problems\">" +
            (count == 0 ? std::string("none") : std::to_string(count)) + "</td><td>E" +
            std::to_string(conference->sponsorDay) + " (" + DayDate(conference->sponsorDay) + ")</td></tr>\n";
  }
  // The script finds these elements by their ids, and its tabulate() fills the table's five
  // columns in the order of the headings here.
  page +=
      "</tbody>\n</table>\n</nav>\n<div class=\"bar\">\n<h2 id=\"current\"></h2>\n"
      "<label>Find a system by address or city: <input id=\"search\" type=\"search\" size=\"18\"></label>\n"
      "<span><button id=\"zoom-out\" type=\"button\">\xE2\x88\x92</button> <span id=\"zoom\">100%</span> "
      "<button id=\"zoom-in\" type=\"button\">+</button> <button id=\"fit-width\" type=\"button\">Fit width</button> "
      "<button id=\"fit-all\" type=\"button\">Whole tree</button></span>\n"
      "<span id=\"status\"></span>\n</div>\n<div id=\"viewer\"></div>\n"
      "<table id=\"systems\">\n<thead><tr><th>System</th><th>Feeder</th><th>Passed the Karn on</th><th>Delay</th>"
      "<th>Problems</th></tr></thead>\n<tbody id=\"systems-rows\"></tbody>\n</table>\n"
      "<noscript><p>The pictures are drawn by the page's script; the SVG files karnmap writes without --html show them "
      "without one.</p></noscript>\n";

  Tables tables;
  std::string pictures;
  // The order of tags here differs from that of the contents, which does no harm because the two
  // are joined by id. It is the order in which a search names the other conferences that hold a
  // system.
  for (const auto& [tag, conference] : conferences) {
    pictures += pictures.empty() ? "\n" : ",\n";
    pictures += PictureData(ids.at(&conference), conference, maxDelay, tables);
  }
  // This must come before the strings are written. The script looks up this text's number once at
  // the start and uses it for each box that came without a problems entry. If the text is known
  // already, the call changes nothing.
  tables.strings("");  // what a box without problems has in words
  // The script takes the measures from here instead of repeating them, so a change to these
  // constants reaches the page by itself. The six numbers under "k" are read by position: the
  // badge's x, y, width and height, then the x and y of its letter.
  std::string geometry = "{\"bw\":" + N(kBoxWidth) + ",\"bh\":" + N(kBoxHeight) + ",\"stub\":" + N(kStub) +
                         ",\"drop\":" + N(kDrop) + ",\"badge\":" + N(kBadgeWidth) + ",\"k\":[" + N(kBadgeX) + "," +
                         N(kBadgeY) + "," + N(kBadgeW) + "," + N(kBadgeH) + "," + N(kBadgeTextX) + "," +
                         N(kBadgeTextY) + "],\"lines\":[";
  // Each line gives its offset and class; size and weight again come from the style sheet. The
  // script knows the code line as 1 and the day line as 4 by fixed numbers, where draw.cc uses
  // kCodeLine and kDayLine, so reordering the lines means changing the script too.
  for (int line = 0; line < kBoxLines; ++line)
    geometry += std::string(line ? "," : "") + "[" + N(kBoxText[line].dx) + "," + N(kBoxText[line].dy) + "," +
                Json(kBoxText[line].style) + "]";
  geometry += "]}";
  // A browser does not run a script element of this type; it only holds the text that the page's
  // script parses.
  page += "<script type=\"application/json\" id=\"karnmap-data\">\n{\"g\":" + geometry + ",\n\"s\":[";
  // Written in the order of their numbers, so that a number is the index into the array.
  for (std::size_t i = 0; i < tables.strings.items.size(); ++i) page += (i ? "," : "") + Json(*tables.strings.items[i]);
  page += "],\n\"d\":[";
  // Descriptions, like the days below, are already JSON lists of numbers and go out as they are;
  // Json() would turn them into strings.
  for (std::size_t i = 0; i < tables.descriptions.items.size(); ++i)
    page += (i ? "," : "") + *tables.descriptions.items[i];
  page += "],\n\"y\":[";
  for (std::size_t i = 0; i < tables.days.items.size(); ++i) page += (i ? "," : "") + *tables.days.items[i];
  // The script comes last because it runs as soon as it is read and at once looks up the data and
  // the elements above it. It is inserted without escaping, so kScript itself must not contain a
  // closing script tag.
  page += "],\n\"c\":[" + pictures + "]}\n</script>\n<script>" + kScript + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace karnmap
