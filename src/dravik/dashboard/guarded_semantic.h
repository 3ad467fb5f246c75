// How a dashboard request runs a semantic call: through the process's
// semantic gate, with the gate's time-out turned into the reply the
// dashboard gives for it.
#pragma once

#include "dravik/base/json.h"
#include "dravik/server/semantic_gate.h"

namespace dravik::dashboard {

// gate.run(call): waits for the semantic calls ahead of it. Throws
// DashboardError 504 with the timed-out message when it has not ended within
// the wait cap (not run when its turn had not come, else it goes on
// running), and the call's own failure unchanged.
Json guarded_semantic(server::SemanticGate& gate, server::SemanticCall call);

}  // namespace dravik::dashboard
