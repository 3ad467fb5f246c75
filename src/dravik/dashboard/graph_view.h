// The cross-repository package graph as the dashboard reads it from the
// graph tables in "registry.db".
//
// Each call opens its own read-only connection (never creating the file),
// reads both tables in one read transaction so the edges match the nodes,
// and closes it. Thread-safe.
#pragma once

#include <utility>

#include "dravik/base/json.h"

namespace dravik::dashboard {

// Nodes {"id", "repo", "name"} and edges {"from", "to"} (dependent package
// to dependency), values as stored, in the order the database yields them.
// Two empty arrays when the registry file or a graph table does not exist.
// Other database failures throw.
std::pair<Json, Json> graph_edges();

}  // namespace dravik::dashboard
