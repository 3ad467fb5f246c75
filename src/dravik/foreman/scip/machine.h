// What the machine can give the SCIP indexers: cores, memory, and the heap
// limit of the node-based ones (scip-python, scip-typescript).
//
// node's own heap limit (about 4 GB on a 64-bit machine, whatever memory it
// has) is what makes scip-python die on a large repository; the limit here
// is sized from the machine's memory instead. All calls are thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dravik::foreman {

// The cores this process may run on (its affinity mask), at least 1.
int usable_cores();

// The memory this process may use: physical memory, or its cgroup's
// memory.max when that is lower.
std::uint64_t usable_memory_bytes();

// The share of usable memory the indexer processes of one attempt may take
// together; the rest is left to dravik and everything else on the machine.
std::uint64_t indexer_memory_budget(std::uint64_t usable_memory);

// NODE_OPTIONS for one of `processes` node-based indexer processes running
// at once: `user_options` (the caller's NODE_OPTIONS) followed by
// --max-old-space-size=<MiB>, an equal share of the budget less a fifth for
// what node keeps outside that heap. `user_options` unchanged when it
// already sets --max-old-space-size (a user's own limit wins), or when the
// memory is unknown (0).
std::string indexer_node_options(const std::optional<std::string>& user_options,
                                 std::uint64_t usable_memory, int processes);

// indexer_node_options of this process's NODE_OPTIONS and memory.
std::string node_options_for_indexers(int processes);

}  // namespace dravik::foreman
