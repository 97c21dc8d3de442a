// The pictures: well-formed XML, a box per system and a line per feed,
// problems labelled, the same bytes on every run, no box characters.
#include <gtest/gtest.h>

#include <cstdio>

#include "karnmap_fixture.h"

namespace karnmap_test {
namespace {

// Whether a text is well-formed XML: one root element, every element closed
// in order, attributes quoted and not repeated, every "&" an entity, valid
// UTF-8.  The empty text on success, else what is wrong and where.
std::string XmlFault(const std::string& xml) {
  // The start of the character or tag being read. The lambda below captures it by reference, so a
  // fault inside a tag is reported at the tag's "<", while i runs ahead through its name and
  // attributes.
  std::size_t at = 0;
  auto fault = [&](const std::string& what) { return what + " at byte " + std::to_string(at); };
  auto entityAt = [&](std::size_t i) {  // &amp; &lt; &gt; &quot; &apos; &#NN; &#xHH;
    const std::size_t end = xml.find(';', i);
    // The limit keeps a stray "&" from pairing with a semicolon far along in the text. The longest
    // forms still fit: in "&#x10FFFF;" the semicolon stands 9 bytes after the "&".
    if (end == std::string::npos || end - i > 10) return false;
    const std::string name = xml.substr(i + 1, end - i - 1);
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") return true;
    const bool hex = name.starts_with("#x");
    const std::string digits = name.substr(hex ? 2 : 1);
    if (!name.starts_with("#") || digits.empty()) return false;
    for (char c : digits)
      if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
        return false;
    return true;
  };
  // Runs over the whole text before any markup is read, so the scan below can go byte by byte; it
  // reports its own position, as the cursor has not moved yet.
  for (std::size_t i = 0; i < xml.size();) {  // UTF-8
    const unsigned char c = static_cast<unsigned char>(xml[i]);
    // The lead byte tells how many bytes follow: 0xC2 takes one, 0xE2 two. A byte such as 0xBA,
    // which can only continue a character, gives -1 and is a fault.
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || (c < 0x20 && c != '\n' && c != '\t' && c != '\r')) return "bad byte at " + std::to_string(i);
    // The length is tested before the byte is read, so a character cut off by the end of the text
    // is a fault too.
    for (int k = 1; k <= extra; ++k)
      if (i + k >= xml.size() || (static_cast<unsigned char>(xml[i + k]) & 0xC0) != 0x80)
        return "bad UTF-8 at " + std::to_string(i);
    i += 1 + extra;
  }
  // The declaration may be absent; when present it is stepped over, not checked. Comments and
  // DOCTYPE are not known here: "<!" ends as an element without a name.
  if (xml.starts_with("<?xml")) {
    at = xml.find("?>");
    if (at == std::string::npos) return "unended declaration";
    at += 2;
  }
  // The names of the elements not yet closed, innermost last. Once the root closes the stack is
  // empty again, and only rootSeen then tells a second root from the first.
  std::vector<std::string> open;
  bool rootSeen = false;
  auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':'; };
  while (at < xml.size()) {
    if (xml[at] != '<') {
      if (open.empty() && !std::isspace(static_cast<unsigned char>(xml[at]))) return fault("text outside the root");
      if (xml[at] == '&' && !entityAt(at)) return fault("bare &");
      // Stricter than XML, which lets a lone ">" stand in text: the pictures have to write it as
      // "&gt;".
      if (xml[at] == '>') return fault("bare >");
      ++at;
      continue;
    }
    const bool closing = at + 1 < xml.size() && xml[at + 1] == '/';
    std::size_t i = at + (closing ? 2 : 1);
    const std::size_t nameStart = i;
    while (i < xml.size() && isName(xml[i])) ++i;
    const std::string name = xml.substr(nameStart, i - nameStart);
    if (name.empty()) return fault("element without a name");
    if (closing) {
      // Only the innermost open element may close, so "<svg><g></svg></g>" fails at "</svg>",
      // where g is on top.
      if (open.empty() || open.back() != name) return fault("</" + name + "> closes nothing open");
      open.pop_back();
      if (i >= xml.size() || xml[i] != '>') return fault("unended closing tag");
      at = i + 1;
      continue;
    }
    if (open.empty() && rootSeen) return fault("a second root");
    rootSeen = true;
    // Made afresh for each element, since a name may be repeated only in different elements.
    std::set<std::string> attributes;
    for (;;) {
      while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) ++i;
      if (i >= xml.size()) return fault("unended tag");
      // Leaves i on the ">" or on the "/", which is how the end of the tag is told apart below. At
      // the last byte compare sees one character only and does not match.
      if (xml[i] == '>' || xml.compare(i, 2, "/>") == 0) break;
      const std::size_t attributeStart = i;
      while (i < xml.size() && isName(xml[i])) ++i;
      const std::string attribute = xml.substr(attributeStart, i - attributeStart);
      // The position after the name is tested before two characters are read there. Single quotes
      // and spaces around "=" are refused, though XML allows both.
      if (attribute.empty() || i + 1 >= xml.size() || xml[i] != '=' || xml[i + 1] != '"')
        return fault("bad attribute in <" + name + ">");
      if (!attributes.insert(attribute).second) return fault("repeated attribute " + attribute);
      // Starts past the equals sign and the opening quote and stops on the closing one. If that is
      // missing, i runs off the end and the next turn of the loop reports an unended tag.
      for (i += 2; i < xml.size() && xml[i] != '"'; ++i) {
        if (xml[i] == '<') return fault("< in an attribute");
        if (xml[i] == '&' && !entityAt(i)) return fault("bare & in an attribute");
      }
      ++i;
    }
    // Only a tag ending in ">" waits for its closing tag; "/>" is two bytes long and leaves
    // nothing on the stack.
    if (xml[i] == '>') {
      open.push_back(name);
      at = i + 1;
    } else {
      at = i + 2;
    }
  }
  if (!open.empty()) return "<" + open.back() + "> never closed";
  return rootSeen ? "" : "no root element";
}

// The first text has to pass, with its declaration, an entity by name and one by number, and a
// self-closed element. The others must give some fault; which one is not compared.
TEST(XmlFault, FindsWhatIsNotWellFormed) {
  EXPECT_EQ(XmlFault("<?xml version=\"1.0\"?>\n<svg a=\"1\"><g><text>&amp;&#39;</text></g><rect/></svg>\n"), "");
  EXPECT_NE(XmlFault("<svg><g></svg></g>"), "");
  EXPECT_NE(XmlFault("<svg><text>a & b</text></svg>"), "");
  EXPECT_NE(XmlFault("<svg><text>&nbsp; &#x; &#12a;</text></svg>"), "");
  EXPECT_NE(XmlFault("<svg a=\"1\" a=\"2\"/>"), "");
  EXPECT_NE(XmlFault("<svg/><svg/>"), "");
  EXPECT_NE(XmlFault("<svg><text>\xBA</text></svg>"), "");
  EXPECT_NE(XmlFault("<svg>"), "");
}

// A class cut off before its closing quote counts the longer class lists as well: "<path
// class=\"feed" also finds "feed routed problem", while "<path class=\"feed\"" finds plain feeds
// alone.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// xmllint, where it is installed, as a second opinion.
void CheckWithXmllint(const std::string& path) {
  // A machine without xmllint does not fail or skip the test, since XmlFault has already judged
  // the same picture.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
    std::printf("xmllint is not installed: only the test's own XML check ran\n");
    return;
  }
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << path;
}

TEST(Pictures, TheSampleNetworksTreesAreWellFormedWithABoxPerSystemAndALinePerFeed) {
  ScratchDir dir;
  ASSERT_EQ(RunKarnmap({"-o", dir / "out", kSampleNet}).code, 0);
  // The expected numbers come from merging the sample's Karns here, apart from the program run. A
  // change to the sample therefore alters them by itself, except for the texts quoted at the end
  // of this test.
  const auto trees = karnmap::MergeKarns(SampleKarns(), 2);
  for (const auto& [tag, conference] : trees) {
    const std::string path = dir / ("out/" + karnmap::FileStem(tag) + ".svg");
    const std::string svg = ReadBytes(path);
    EXPECT_EQ(XmlFault(svg), "") << path;
    CheckWithXmllint(path);
    EXPECT_TRUE(
        svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_EQ(Count(svg, "<g class=\"system\""), conference.systems.size());
    EXPECT_EQ(Count(svg, "<path class=\"feed\""), conference.feeds.size());
    for (const auto& [address, system] : conference.systems)
      EXPECT_EQ(Count(svg, "data-address=\"" + address + "\""), 1u) << address;
    // Together with the total above, once per pair means that no feed is missing and none stands
    // in for another.
    for (const auto& [key, feed] : conference.feeds)
      EXPECT_EQ(Count(svg, "data-feeder=\"" + feed.feeder + "\" data-system=\"" + feed.system + "\""), 1u);
    EXPECT_EQ(Count(svg, "No problem found."), 1u);
    // Nothing drawn as a problem.
    EXPECT_EQ(Count(svg, " problem\""), 0u);
    EXPECT_EQ(Count(svg, "class=\"mark\""), 0u);
    // No box-drawing character (U+2500 to U+257F) and none of code page 437.
    EXPECT_EQ(Count(svg, "\xE2\x94"), 0u);
    // In UTF-8, U+2500 to U+253F begin with E2 94 and U+2540 to U+257F with E2 95, so these two
    // prefixes cover the whole range.
    EXPECT_EQ(Count(svg, "\xE2\x95"), 0u);
    EXPECT_EQ(Count(svg, "\xBA"), 0u);
  }
  const std::string news = ReadBytes(dir / "out/E11-100.svg");
  EXPECT_NE(news.find("<title>Distribution tree of E11/100 Net News</title>"), std::string::npos);
  EXPECT_NE(news.find(">E1886 \xC2\xB7 1 Mar 1992 \xC2\xB7 0 days</text>"), std::string::npos);
  const std::string chat = ReadBytes(dir / "out/E05-012.svg");
  EXPECT_NE(chat.find(">Harbour Light</text>"), std::string::npos);
  EXPECT_NE(chat.find(">*Night only*</text>"), std::string::npos);
  EXPECT_EQ(Count(chat, ">no Karns</text>"), 2u);  // Seaview and Harbour Light
}

TEST(Pictures, AreTheSameBytesOnEveryRunWhateverTheOrderOfTheInputs) {
  ScratchDir dir;
  const std::vector<std::string> systems{kSampleNet + "/sponsor", kSampleNet + "/hub", kSampleNet + "/leaf1",
                                         kSampleNet + "/leaf2"};
  std::vector<std::string> first{"-o", dir / "first"}, second{"-o", dir / "second"}, page{"--html", "-o", dir / "page"};
  // The same four directories, forwards for the first run and backwards for the second.
  first.insert(first.end(), systems.begin(), systems.end());
  second.insert(second.end(), systems.rbegin(), systems.rend());
  ASSERT_EQ(RunKarnmap(first).code, 0);
  ASSERT_EQ(RunKarnmap(second).code, 0);
  for (const char* name : {"E05-012.svg", "E11-100.svg"}) {
    const std::string bytes = ReadBytes(dir / ("first/" + std::string(name)));
    // Two empty texts would compare equal and prove nothing.
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, ReadBytes(dir / ("second/" + std::string(name)))) << name;
  }
  page.insert(page.end(), systems.begin(), systems.end());
  ASSERT_EQ(RunKarnmap(page).code, 0);
  const std::string html = ReadBytes(dir / "page/karnmap.html");
  // The third argument is the output directory, after "--html" and "-o"; the inputs behind it stay
  // as they are.
  page[2] = dir / "page2";
  ASSERT_EQ(RunKarnmap(page).code, 0);
  EXPECT_EQ(html, ReadBytes(dir / "page2/karnmap.html"));
  EXPECT_FALSE(fs::exists(dir / "page/E05-012.svg"));
  // Each conference in the table of contents and once as data for its
  // drawing; no picture drawn in the page's text.
  EXPECT_NE(html.find("<td><a href=\"#E05-012\">E05/012</a></td><td>Sysop Chat</td><td class=\"number\">5</td><td "
                      "class=\"number problems\">none</td><td>E1886 (1 Mar 1992)</td>"),
            std::string::npos);
  EXPECT_EQ(Count(html, "{\"id\":\"E05-012\""), 1u);
  EXPECT_EQ(Count(html, "{\"id\":\"E11-100\""), 1u);
  EXPECT_EQ(Count(html, "<svg"), 0u);
  EXPECT_EQ(Count(html, "<?xml"), 0u);
}

// The table of contents lists the conferences with problems first, the most
// first, then by tag; and each conference's texts, quoted from reports,
// cannot end the page's script early.
TEST(Pictures, ThePagesTableOfContentsListsProblemsFirst) {
  ScratchDir dir;
  const std::string head = "Echomail routing report generated by KARN  2.1\r\n\r\n";
  // The title carries markup that would end a script element if the page quoted it as it stands.
  const auto karn = [&](const std::string& tag, const std::string& relays) {
    return head + tag + " </script><b>\r\n\r\n012/001 AB C Riverton (Sponsor) E1500  9:5\r\n" + relays;
  };
  // The problems rise with the tag, none, one and two, so a table sorted by tag alone would come
  // out in the opposite order to the one expected. The relays are dated E1509 against the
  // sponsor's E1500, and the last one also names 012/009 as its sponsor.
  WriteBytes(dir / "in/1/K1500001.E01", karn("E01/001", ""));
  WriteBytes(dir / "in/2/K1500002.E01", karn("E01/002", "   \xBA\r\n012/003 CD C Lakeside E1509\r\n"));
  WriteBytes(dir / "in/3/K1500003.E01", karn("E01/003", "   \xBA\r\n012/003 CD C Lakeside E1509  \x18 012/009 X\r\n"));
  const RunResult run = RunKarnmap({"--html", "-o", dir / "out", dir / "in"});
  EXPECT_EQ(run.code, karnmap::kProblems);
  const std::string html = ReadBytes(dir / "out/karnmap.html");
  const std::size_t first = html.find("<tr data-id=\"E01-003\""), second = html.find("<tr data-id=\"E01-002\""),
                    third = html.find("<tr data-id=\"E01-001\"");
  // Checking the third is enough: npos is the largest value, so a missing first or second row
  // fails the comparisons below, but a missing third would satisfy them.
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);                 // two problems, late and another sponsor
  EXPECT_LT(second, third);                 // one, late; then none
  EXPECT_EQ(Count(html, "</script>"), 2u);  // the data's and the script's own
  EXPECT_EQ(Count(html, "<b>"), 0u);
  EXPECT_NE(html.find("E01/003 \\u003c/script\\u003e\\u003cb\\u003e"), std::string::npos);
  EXPECT_NE(html.find("<td>&lt;/script&gt;&lt;b&gt;</td>"), std::string::npos);
}

TEST(Pictures, AProblemIsDrawnDashedAndLabelled) {
  ScratchDir dir;
  const std::string node = "   \xC7\xC4\xC4\xC4 ";
  // The title tests escaping and conversion at once: "<", ">" and "&" must become entities, and
  // byte 0x82, an e with acute accent in code page 437, must become C3 A9.
  const std::string head =
      "Echomail routing report generated by KARN  2.1\r\n\r\nE05/012 <Chat> & \x82\r\n\r\n"
      "012/001 AB C Riverton (Sponsor) E1500  9:5\r\n   \xBA\r\n";
  // The first Karn has 012/001 feeding both 012/003 and 012/007. In the second, 012/003 relays at
  // E1505, five days after the sponsor's E1500, and lists 012/007 again, which gives that system
  // its second feeder.
  WriteBytes(dir / "in/a/K1500012.E05", head + node + "012/003 CD C K Lakeside      \r\n" + node + "012/007     \r\n");
  WriteBytes(dir / "in/b/K1500012.E05",
             head + "   \xBA\r\n012/003 CD C Lakeside E1505  \x18 012/001 Riverton\r\n   \xBA\r\n" + node +
                 "012/007     \r\n");
  const RunResult run = RunKarnmap({"-o", dir / "out", dir / "in"});
  EXPECT_EQ(run.code, karnmap::kProblems);
  const std::string svg = ReadBytes(dir / "out/E05-012.svg");
  EXPECT_EQ(XmlFault(svg), "");
  CheckWithXmllint(dir / "out/E05-012.svg");
  EXPECT_NE(svg.find("E05/012 &lt;Chat&gt; &amp; \xC3\xA9"), std::string::npos);
  // Counts feeds of any class: 012/001 to 012/003, 012/001 to 012/007 and 012/003 to 012/007. The
  // next two counts single out the two that are problems.
  EXPECT_EQ(Count(svg, "<path class=\"feed"), 3u);                   // 012/007 drawn under both feeders
  EXPECT_EQ(Count(svg, "<path class=\"feed problem\""), 1u);         // from its first feeder, in the tree
  EXPECT_EQ(Count(svg, "<path class=\"feed routed problem\""), 1u);  // and from its second, routed
  EXPECT_EQ(Count(svg, "<path class=\"arrow problem\""), 1u);
  EXPECT_EQ(Count(svg, "<rect class=\"box listed problem\""), 1u);  // 012/007
  EXPECT_EQ(Count(svg, "<rect class=\"box karns problem\""), 1u);   // the late relay 012/003
  EXPECT_EQ(Count(svg, ">! two feeders</text>"), 1u);               // once, under the box
  EXPECT_EQ(Count(svg, ">! late</text>"), 1u);
  EXPECT_NE(svg.find("class=\"day karns late\">E1505 \xC2\xB7 14 Feb 1991 \xC2\xB7 5 days</text>"), std::string::npos);
  EXPECT_NE(svg.find(">! two feeders: 012/007 is listed under two feeders, 012/001 and 012/003</text>"),
            std::string::npos);
}

}  // namespace
}  // namespace karnmap_test
