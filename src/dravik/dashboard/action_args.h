// The request bodies of the operator actions and the spawner's answer, read
// as the actions read them. Pure functions; thread-safe.
#pragma once

#include <optional>

#include "dravik/base/json.h"
#include "dravik/dashboard/dashboard_api.h"

namespace dravik::dashboard {

// The truth value of a JSON value: false, null, 0, 0.0, "", [] and {} are
// false; every other value is true (any non-empty text included).
bool truth_value(const Json& value);

// A run's choice `key` ("scip", "semantic"): absent or null in the body →
// nullopt (the repository's persisted choice), else its truth value.
std::optional<bool> choice(const Json& body, const char* key);

// The reply to a spawner payload: a payload with "error" (whatever else it
// holds) → DashboardError 400 with that value as the message (a text as it
// stands, any other value as its JSON text); a true "alreadyRunning" → 409
// with the payload less that key; anything else → 202 with the payload.
HandlerResult spawn_reply(Json payload);

}  // namespace dravik::dashboard
