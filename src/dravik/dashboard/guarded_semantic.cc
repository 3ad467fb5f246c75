/*
 * Runs a semantic call through the gate; only the gate's time-out becomes a DashboardError 504,
 * and other exceptions pass unchanged.
 */
#include "dravik/dashboard/guarded_semantic.h"

#include <utility>

#include "dravik/dashboard/dashboard_error.h"

namespace dravik::dashboard {

Json guarded_semantic(server::SemanticGate& gate, server::SemanticCall call) {
  try {
    return gate.run(std::move(call));
  } catch (const server::SemanticTimeoutError& e) {
    throw DashboardError(504, e.what());
  }
}

}  // namespace dravik::dashboard
