// The same helper as support/capture.h, under the name the Karn tests first
// used for it.
#pragma once

#include "support/capture.h"
