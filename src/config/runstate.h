// Run-wide values that the main program sets at start-up and every subsystem
// reads: the mode, the clock of the run and the environment.
#pragma once

#include <cstdint>

#include "common/dos/clock.h"
#include "common/shorttext.h"

namespace config {

enum ModeValue : int16_t { kNoMode = 0, kGen = 1, kBag = 2, kDist = 3, kGenAll = 10 };

extern int16_t Mode;
extern dos::Date RunDate;
extern dos::Time StartTime;
extern int16_t EchoDay;
extern int16_t MaxBagAge;
extern common::Text255 ComSpec;
extern common::Text255 ConfigPath;

// Back to the values of program start.
void ClearRunState();

}  // namespace config
