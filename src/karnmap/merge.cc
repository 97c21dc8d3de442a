// All Karns of a conference merged into one tree, and what is wrong with it:
// a system under two feeders, a loop, a relay naming another sponsor, relay
// days out of order, a Karn that came down too slowly.
#include "karnmap/merge.h"

#include <algorithm>
#include <deque>
#include <tuple>

#include "karnmap/text.h"

namespace karnmap {

const char* ProblemName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kTwoFeeders: return "two feeders";
    case ProblemKind::kLoop: return "loop";
    case ProblemKind::kOtherSponsor: return "other sponsor";
    case ProblemKind::kDaysOutOfOrder: return "days out of order";
    case ProblemKind::kLate: return "late";
  }
  return "";
}

namespace {

// What a problem is and whom it concerns; the Karns that show it are gathered
// under it.
using ProblemKey = std::tuple<ProblemKind, std::vector<std::string>, std::string>;

std::string Day(int day) { return "E" + std::to_string(day); }

// "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// A system's fields from the line that knows it best: its own sponsor or
// relay line over a feeder's node line, a newer Karn over an older one.
void Describe(MapSystem& system, const SystemEntry& entry, const std::string& note, bool own, int day) {
  const int rank = (own ? 1000000 : 0) + day;
  if (rank < system.entryRank) return;
  system.entryRank = rank;
  system.entry = entry;
  if (!own || system.note.empty()) system.note = note;
}

void FindTwoFeeders(Conference& conference, std::map<ProblemKey, std::set<std::string>>& found) {
  std::map<std::string, std::vector<const Feed*>> feedsOf;
  for (const auto& [key, feed] : conference.feeds) feedsOf[feed.system].push_back(&feed);
  for (const auto& [system, feeds] : feedsOf) {
    if (feeds.size() < 2) continue;
    std::vector<std::string> addresses{system}, feeders;
    std::set<std::string> sources;
    for (const Feed* feed : feeds) {
      feeders.push_back(feed->feeder);
      addresses.push_back(feed->feeder);
      sources.insert(feed->sources.begin(), feed->sources.end());
    }
    const std::string count = feeders.size() == 2 ? "two" : std::to_string(feeders.size());
    found[{ProblemKind::kTwoFeeders, addresses,
           system + " is listed under " + count + " feeders, " + Listed(feeders)}] = sources;
  }
}

// A loop is a set of systems each of which reaches the others going down
// the feeds; it is named by the path from its lowest address back to itself.
void FindLoops(Conference& conference, std::map<ProblemKey, std::set<std::string>>& found) {
  std::map<std::string, std::vector<std::string>> children;
  for (const auto& [key, feed] : conference.feeds) children[feed.feeder].push_back(feed.system);
  auto reached = [&](const std::string& from) {
    std::set<std::string> seen;
    std::vector<std::string> stack = children[from];
    while (!stack.empty()) {
      const std::string next = stack.back();
      stack.pop_back();
      if (!seen.insert(next).second) continue;
      for (const std::string& child : children[next]) stack.push_back(child);
    }
    return seen;
  };
  std::map<std::string, std::set<std::string>> reach;
  for (const auto& [address, system] : conference.systems) reach[address] = reached(address);
  std::set<std::string> named;
  for (const auto& [start, below] : reach) {
    if (!below.contains(start) || named.contains(start)) continue;
    std::set<std::string> loop;
    for (const std::string& other : below)
      if (reach[other].contains(start)) loop.insert(other);
    named.insert(loop.begin(), loop.end());
    // The shortest way from start back to start inside the loop.
    std::map<std::string, std::string> cameFrom;
    std::deque<std::string> queue{start};
    std::string last;
    while (!queue.empty() && last.empty()) {
      const std::string at = queue.front();
      queue.pop_front();
      for (const std::string& child : children[at]) {
        if (child == start) {
          last = at;
          break;
        }
        if (loop.contains(child) && !cameFrom.contains(child)) {
          cameFrom[child] = at;
          queue.push_back(child);
        }
      }
    }
    std::vector<std::string> path{start};
    for (std::string at = last; at != start; at = cameFrom[at]) path.insert(path.begin() + 1, at);
    std::set<std::string> sources;
    std::string text = start;
    for (std::size_t i = 0; i < path.size(); ++i) {
      const std::string& to = i + 1 < path.size() ? path[i + 1] : start;
      text += " -> " + to;
      const Feed& feed = conference.feeds.at({path[i], to});
      sources.insert(feed.sources.begin(), feed.sources.end());
    }
    found[{ProblemKind::kLoop, path, text + " is a loop, each system its own ancestor"}] = sources;
  }
}

}  // namespace

std::map<std::string, Conference> MergeKarns(std::vector<Karn> karns, int maxDelay) {
  // Oldest first, so that what a newer Karn says is taken over what an older
  // one said; the source breaks ties, so the order given does not matter.
  std::sort(karns.begin(), karns.end(), [](const Karn& a, const Karn& b) {
    return std::tie(a.sections[0].day, a.source) < std::tie(b.sections[0].day, b.source);
  });
  std::map<std::string, Conference> conferences;
  std::map<std::string, std::map<ProblemKey, std::set<std::string>>> found;
  for (const Karn& karn : karns) {
    Conference& conference = conferences[karn.tag];
    auto& problems = found[karn.tag];
    conference.tag = karn.tag;
    const Section& head = karn.sections[0];
    const int sponsorDay = head.day;
    if (conference.sponsor.empty() || sponsorDay >= conference.sponsorDay) {
      conference.sponsor = head.system.address;
      conference.sponsorDay = sponsorDay;
      conference.sponsorTime = head.time;
      if (!karn.title.empty() || conference.title.empty()) conference.title = karn.title;
    }
    conference.sources.insert(karn.source);
    for (std::size_t i = 0; i < karn.sections.size(); ++i) {
      const Section& section = karn.sections[i];
      const std::string& address = section.system.address;
      MapSystem& system = conference.systems[address];
      Describe(system, section.system, "", true, sponsorDay);
      if (i > 0) {
        const Section& above = karn.sections[i - 1];
        const int delay = section.day - sponsorDay;
        if (!system.relayed || section.day > system.day || (section.day == system.day && delay < system.delay)) {
          system.day = section.day;
          system.delay = delay;
        }
        system.relayed = system.takesKarns = true;
        Feed& feed = conference.feeds[{above.system.address, address}];
        feed.feeder = above.system.address;
        feed.system = address;
        feed.sources.insert(karn.source);
        for (const std::string& named : section.sponsors) {
          const std::string namedAddress = named.substr(0, named.find(' '));
          if (namedAddress != head.system.address)
            problems[{ProblemKind::kOtherSponsor,
                      {address, namedAddress, head.system.address},
                      "relay " + address + " names the sponsor " + namedAddress + ", the sponsor line " +
                          head.system.address}]
                .insert(karn.source);
        }
        if (section.day < above.day)
          problems[{ProblemKind::kDaysOutOfOrder,
                    {address, above.system.address},
                    "relay " + address + " passed the Karn on " + Day(section.day) + ", before " +
                        (i == 1 ? "the sponsor " : "") + above.system.address + " above it on " + Day(above.day)}]
              .insert(karn.source);
        if (delay > maxDelay)
          problems[{ProblemKind::kLate,
                    {address, head.system.address},
                    "relay " + address + " passed the Karn of " + Day(sponsorDay) + " on " + Day(section.day) + ", " +
                        std::to_string(delay) + (delay == 1 ? " day" : " days") + " after the sponsor (more than " +
                        std::to_string(maxDelay) + ")"}]
              .insert(karn.source);
      }
      for (const NodeEntry& node : section.nodes) {
        MapSystem& listed = conference.systems[node.address];
        Describe(listed, SystemEntry{node.address, node.code, node.flag, node.city}, node.note, false, sponsorDay);
        listed.takesKarns = listed.takesKarns || node.takesKarns;
        Feed& feed = conference.feeds[{address, node.address}];
        feed.feeder = address;
        feed.system = node.address;
        feed.sources.insert(karn.source);
      }
    }
  }
  for (auto& [tag, conference] : conferences) {
    conference.systems[conference.sponsor].sponsor = true;
    auto& problems = found[tag];
    FindTwoFeeders(conference, problems);
    FindLoops(conference, problems);
    for (const auto& [key, sources] : problems)
      conference.problems.push_back(Problem{std::get<0>(key), std::get<1>(key), std::get<2>(key), sources});
  }
  return conferences;
}

std::string ProblemLine(const Conference& conference, const Problem& problem) {
  // The text may quote a report's bytes (a sponsor named by a relay line):
  // UTF-8 like the pictures, so that no control character reaches the line.
  std::string line =
      conference.tag + ": " + ProblemName(problem.kind) + ": " + Utf8FromCp437(problem.text) + "; Karns:";
  const char* separator = " ";
  for (const std::string& source : problem.sources) {
    line += separator + source;
    separator = ", ";
  }
  return line;
}

}  // namespace karnmap
