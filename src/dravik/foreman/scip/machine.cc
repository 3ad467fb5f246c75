/*
 * Works out what the machine can give the indexers: the core count from the affinity mask, and the
 * memory from sysconf capped by the cgroup v2 memory.max. It then turns that memory into a
 * --max-old-space-size for node-based indexers. node_options_for_indexers joins the environment's
 * NODE_OPTIONS with usable_memory_bytes. indexer_node_options does the arithmetic: three quarters
 * of the memory, split evenly over the processes, less a fifth, in MiB. No state is kept between
 * calls.
 */
#include "dravik/foreman/scip/machine.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "dravik/base/text.h"

namespace dravik::foreman {
namespace {

// The cgroup (v2) memory limit of this process; nullopt when there is none.
std::optional<std::uint64_t> cgroup_memory_limit() {
  // A missing file (no cgroup v2) fails the read and gives nullopt, as does the literal "max" of
  // an unlimited group.
  std::ifstream in("/sys/fs/cgroup/memory.max");
  std::string value;
  if (!(in >> value) || value == "max") return std::nullopt;
  const auto limit = text::parse_int(value);
  if (!limit || *limit <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(*limit);
}

}  // namespace

int usable_cores() {
  cpu_set_t set;
  // When the mask cannot be read, the hardware thread count is used instead; it may be 0, hence
  // the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::uint64_t usable_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  std::uint64_t memory = pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) *
                                                          static_cast<std::uint64_t>(page_size)
                                                    : 0;
  // A memory of 0 means sysconf failed, so a cgroup limit then stands alone; otherwise the lower
  // of the two wins.
  if (auto limit = cgroup_memory_limit(); limit && (memory == 0 || *limit < memory))
    memory = *limit;
  return memory;
}

// Dividing before multiplying keeps the product from overflowing: 16 GiB gives 4 GiB times 3,
// which is 12 GiB.
std::uint64_t indexer_memory_budget(std::uint64_t usable_memory) { return usable_memory / 4 * 3; }

std::string indexer_node_options(const std::optional<std::string>& user_options,
                                 std::uint64_t usable_memory, int processes) {
  const std::string own = user_options.value_or("");
  // node takes dashes and underscores alike in its option names.
  if (own.find("--max-old-space-size") != std::string::npos ||
      own.find("--max_old_space_size") != std::string::npos) {
    return own;
  }
  const std::uint64_t share = indexer_memory_budget(usable_memory) / std::max(1, processes);
  // Example: 16 GiB over 4 processes gives a budget of 12 GiB and a share of 3 GiB; 3221225472 / 5
  // * 4 = 2576980376 bytes, shifted right by 20 is 2457 MiB.
  const std::uint64_t heap_mib = (share / 5 * 4) >> 20;
  // A share under about 1.25 MiB, including an unknown memory of 0, rounds to 0 MiB, and then no
  // limit is added.
  if (heap_mib == 0) return own;
  return (own.empty() ? "" : own + " ") + "--max-old-space-size=" + std::to_string(heap_mib);
}

std::string node_options_for_indexers(int processes) {
  const char* own = std::getenv("NODE_OPTIONS");
  return indexer_node_options(own ? std::optional<std::string>(own) : std::nullopt,
                              usable_memory_bytes(), processes);
}

}  // namespace dravik::foreman
