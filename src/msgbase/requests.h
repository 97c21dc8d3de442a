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

void ClearRequests();

}  // namespace msgbase
