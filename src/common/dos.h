// Every DOS service of the program, in one include.
//
// The rest of the program sees drive letters, backslash paths, case-blind
// names, DOS patterns and packed file dates, and every failure as a DOS error
// number; each idea has its own header under common/dos/, and this one
// brings them all in.
#pragma once

#include "common/dos/clock.h"
#include "common/dos/effects.h"
#include "common/dos/environment.h"
#include "common/dos/errors.h"
#include "common/dos/faults.h"
#include "common/dos/files.h"
#include "common/dos/lock.h"
#include "common/dos/paths.h"
#include "common/dos/pattern.h"
#include "common/dos/programs.h"
#include "common/dos/search.h"
#include "common/dos/sync.h"
#include "common/dos/temporaries.h"
