#include "app/run.h"
#include "config/conferences.h"
#include "config/hostconfig.h"
#include "config/runstate.h"
#include "karn/consolidate.h"
#include "karn/distribute.h"
#include "karn/downstream.h"
#include "msgbase/header.h"
#include "msgbase/requests.h"

namespace app {

// Kept apart from the run, so that tests which only need clean tables do not
// pull in every mode's work.
void ClearTables() {
  config::ClearRunState();
  config::MaxBagAge = 2;
  config::ClearHostConfiguration();
  config::ClearConferenceTable();
  msgbase::ClearMessageBase();
  msgbase::ClearRequests();
  karn::ClearDownstreamNodes();
  karn::ClearConsolidation();
  karn::ClearDistribution();
}

}  // namespace app
