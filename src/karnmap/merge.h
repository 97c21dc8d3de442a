// All Karns of a conference merged into one tree, and what is wrong with it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "karnmap/karn.h"

namespace karnmap {

// A system of a conference's tree.
struct MapSystem {
  SystemEntry entry;
  std::string note;
  bool takesKarns = false;  // marked K under a feeder, or relayed a Karn
  bool sponsor = false;     // the conference's sponsor
  bool relayed = false;     // wrote a relay line
  int day = 0;              // the newest day it passed the Karn on
  int delay = 0;            // that day less the sponsor's day of the same Karn
  int entryRank = -1;       // how trustworthy entry is: own line over node line, newer over older
};

// A feeder passing the conference to a system, and the Karns that show it.
struct Feed {
  std::string feeder, system;
  std::set<std::string> sources;
};

enum class ProblemKind { kTwoFeeders, kLoop, kOtherSponsor, kDaysOutOfOrder, kLate };

// The word a problem is known by, in its line and in the picture.
const char* ProblemName(ProblemKind kind);

struct Problem {
  ProblemKind kind;
  std::vector<std::string> addresses;  // the systems it concerns, the one it is drawn at first
  std::string text;                    // what is wrong, in words (code page 437: it may quote a report)
  std::set<std::string> sources;
};

struct Conference {
  std::string tag, title;
  std::string sponsor;  // the address of the newest Karn's sponsor
  int sponsorDay = 0;   // that Karn's day
  std::string sponsorTime;
  std::map<std::string, MapSystem> systems;                   // by address
  std::map<std::pair<std::string, std::string>, Feed> feeds;  // by feeder and system
  std::vector<Problem> problems;                              // in the order they are listed
  std::set<std::string> sources;
};

// All Karns merged, one tree per tag, with the problems found: a delay is a
// problem when it is above `maxDelay` days.  The result does not depend on
// the order of `karns`.
std::map<std::string, Conference> MergeKarns(std::vector<Karn> karns, int maxDelay);

// The plain line that lists a problem on standard output, in UTF-8.
std::string ProblemLine(const Conference& conference, const Problem& problem);

}  // namespace karnmap
