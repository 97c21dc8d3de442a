// pkzip -m, the archiver that BAG runs.
#pragma once

namespace karncmd {

// pkzip -m ARCHIVE FILES...: moves every ordinary file that FILES match into
// ARCHIVE under its bare name in capitals.
void RunPkzip();

}  // namespace karncmd
