/*
 * Defines the run-wide values with their starting values; ClearRunState repeats those values, so
 * both places must change together.
 */
#include "config/runstate.h"

namespace config {

int16_t Mode = kNoMode;
dos::Date RunDate{};
dos::Time StartTime{};
int16_t EchoDay = 0;
int16_t MaxBagAge = 2;
common::Text255 ComSpec;
common::Text255 ConfigPath;

void ClearRunState() {
  Mode = kNoMode;
  RunDate = {};
  StartTime = {};
  EchoDay = 0;
  MaxBagAge = 2;
  ComSpec.clear();
  ConfigPath.clear();
}

}  // namespace config
