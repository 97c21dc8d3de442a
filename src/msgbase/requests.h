// The scan for "KARN GEN" requests in the netmail area and in the areas of
// the sponsored conferences.
#pragma once

#include <cstdint>
#include <string>

namespace msgbase {

extern bool RequestFound;

void ScanNetmailRequests();
void ScanEchomailRequests();
// True when the text of message `number` in `areaPath` holds a line that
// begins with ".ORIGIN"; writes the refusal lines for each such line.
bool CheckRequestText(const std::string& areaPath, int16_t number, const std::string& refusalLine);

// Marks every request that the scans of this run met as handled, in its
// area's MESSAGE.CTL; called once the Karns that they asked for exist.
void MarkRequestsHandled();

void ClearRequests();

}  // namespace msgbase
