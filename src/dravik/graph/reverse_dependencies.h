// Reading the package graph backwards: which packages depend, directly or
// through other packages, on given ones. The input of blast-radius
// questions ("what breaks if this changes?").
//
// Functions read through the caller's connection (the registry file opened
// read-only, see open_graph_readonly) and keep nothing. Database errors
// propagate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"

namespace dravik::graph {

// One row of the packages table.
struct PackageRow {
  std::int64_t id = 0;
  std::string repo;  // "" for a package no registered repository defines
  std::string manager;
  std::string name;

  bool operator==(const PackageRow&) const = default;
};

// The graph of the registry file at `path`, opened read-only
// (sqlite::open_shared_readonly), or nullopt when the file or the graph's
// tables do not exist yet (nothing indexed).
// A statement waits up to ten seconds for a writer (an index run storing
// its packages) before failing with DatabaseError.
std::optional<sqlite::Database> open_graph_readonly(const std::filesystem::path& path);

// The packages named `name` (exactly, or with `any_case` in any ASCII
// letter case), of `manager` when given, registered repositories' rows
// first.
std::vector<PackageRow> find_packages(sqlite::Database& graph, std::string_view name,
                                      std::optional<std::string_view> manager = std::nullopt,
                                      bool any_case = false);

// A package that depends on the targets, `depth` edges away (1: directly).
struct Dependant {
  PackageRow package;
  int depth = 0;
  // The packages one step closer to the targets (or targets) it depends on.
  std::vector<PackageRow> depends_on;

  bool operator==(const Dependant&) const = default;
};

struct ReverseDependencies {
  std::vector<Dependant> dependants;  // by depth, then package id
  bool truncated = false;             // deeper layers or further packages were left out
};

// Breadth-first walk against the edges from `targets`: each package is
// reported once, at its smallest depth, and never when it is a target.
// Stops after `max_depth` layers or `max_packages` dependants, setting
// `truncated` when anything was left.
ReverseDependencies reverse_dependencies(sqlite::Database& graph,
                                         const std::vector<std::int64_t>& targets, int max_depth,
                                         std::size_t max_packages);

}  // namespace dravik::graph
