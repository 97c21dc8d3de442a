// The host's configuration: command-line switches, the routing and
// distribution files, the netmail area (VEVIVO.BBS), this system's address
// and city (schedule.bbs) and its own node-list entry (NODELIST.BBS).
#pragma once

#include <string>

#include "common/shorttext.h"

namespace config {

extern common::Text255 RoutingFile;
extern common::Text255 DistributionFile;
extern bool BoxChars;
extern common::Text255 NetmailAreaPath;
extern common::Text255 OwnNet;
extern common::Text255 OwnNode;
extern common::Text255 OwnCity;
extern common::ShortText<2> OwnCode;
extern common::ShortText<1> OwnFlag;

// OwnNet, "/", OwnNode.
std::string OwnAddress();
// How this system stands in a routing report: OwnAddress, OwnCode, OwnFlag
// and OwnCity, a blank between each.
std::string OwnEntryLine();

// The switches alone (parameters 2 on): RoutingFile, DistributionFile and
// BoxChars; prints nothing.
void ReadSwitches();
// Switches, the existence of the two files, VEVIVO.BBS, schedule.bbs and the
// own node-list entry, in that order.  May end the run with code 2.
void ReadHostConfiguration();

void ClearHostConfiguration();

}  // namespace config
