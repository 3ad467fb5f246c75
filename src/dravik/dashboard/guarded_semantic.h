// How a dashboard request runs a semantic call: through the process's
// semantic gate, with the gate's refusals turned into the replies the
// dashboard gives for them.
#pragma once

#include "dravik/base/json.h"
#include "dravik/server/semantic_gate.h"

namespace dravik::dashboard {

// gate.run(call). Throws DashboardError 503 with the busy message when
// another semantic call is in flight (`call` is not run), DashboardError 504
// with the timed-out message when it has not ended within the wait cap (it
// goes on running), and the call's own failure unchanged.
Json guarded_semantic(server::SemanticGate& gate, server::SemanticCall call);

}  // namespace dravik::dashboard
