/*
 * Builds the combined index group by group. A group whose signature `kept` holds has its packed
 * index unpacked to the group's path. The remaining groups are indexed now: by one indexer run
 * over the tree when the plan has a single group, else through run_python_scip_parts with no more
 * processes than groups left. With several groups, the per-group files under scratch are merged
 * into `output` in group order. Each group's packed index, kept or freshly packed, then goes into
 * the outcome by signature.
 */
#include "dravik/foreman/scip/python_group_index.h"

#include <algorithm>

#include "dravik/foreman/scip/machine.h"
#include "dravik/foreman/steps.h"
#include "dravik/unpacker/index_archive.h"
#include "dravik/unpacker/index_merge.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

std::optional<PythonGroupsOutcome> index_python_groups(
    const fs::path& tree, const declbase::SourceManifest& manifest, const PythonGroupsPlan& plan,
    const std::vector<std::string>& indexer, const std::map<std::string, std::string>& env,
    const StandInOf& stand_in_of, const std::map<std::string, std::string>* kept,
    const fs::path& scratch, const fs::path& output, const IndexerStarting& starting) {
  const fs::path dir = scratch / "scip-python-groups";
  // The scratch folder is only needed when there are several per-group files to merge.
  if (plan.groups.size() > 1) fs::create_directories(dir);
  std::vector<unpacker::IndexPart> indexes;
  // What `kept` holds of each group, nullptr for a group indexed now.
  std::vector<const std::string*> taken;
  std::vector<std::vector<std::string>> to_index;
  std::vector<fs::path> to_write;
  for (std::size_t i = 0; i < plan.groups.size(); ++i) {
    // A single group's index is the combination.
    const fs::path path = plan.groups.size() == 1 ? output : dir / (std::to_string(i) + ".scip");
    indexes.emplace_back(path);
    const std::string* packed = nullptr;
    if (kept) {
      const auto found = kept->find(plan.signatures[i]);
      if (found != kept->end()) packed = &found->second;
    }
    taken.push_back(packed);
    if (packed) {
      // Kept groups are unpacked so the merge below sees every group's file.
      unpacker::unpack_scip_index(*packed, path);
    } else {
      to_index.push_back(plan.groups[i]);
      to_write.push_back(path);
    }
  }
  // Told once, and only when at least one group is indexed now.
  if (!to_index.empty()) tell_indexer_starting(starting);
  if (plan.groups.size() == 1 && !to_index.empty()) {
    std::map<std::string, std::string> one = env;
    // The single process gets the whole node heap budget.
    one["NODE_OPTIONS"] = node_options_for_indexers(1);
    std::vector<std::string> cmd = indexer;
    cmd.insert(cmd.end(), {"--output", to_write.front().string()});
    run_step(cmd, tree, indexer[0] + " index", one);
    // An indexer that exits 0 without writing the file is left to the
    // converter, which reports it.
    if (!fs::exists(to_write.front())) return PythonGroupsOutcome{{}, 1};
    // The lone index is passed through merge_scip_indexes onto itself, as several are combined
    // below.
    unpacker::merge_scip_indexes({to_write.front()}, to_write.front());
  } else if (!to_index.empty()) {
    // Example: a plan allowing 8 processes with 3 groups left runs 3, each given a third of the
    // heap budget.
    const int processes = std::min(plan.processes, static_cast<int>(to_index.size()));
    std::map<std::string, std::string> parts = env;
    parts["NODE_OPTIONS"] = node_options_for_indexers(processes);
    if (!run_python_scip_parts(tree, manifest, to_index, processes, indexer, parts, to_write,
                               stand_in_of)) {
      return std::nullopt;
    }
  }
  if (plan.groups.size() > 1) unpacker::merge_scip_indexes(indexes, output);
  PythonGroupsOutcome outcome{{}, to_index.size()};
  for (std::size_t i = 0; i < plan.groups.size(); ++i) {
    outcome.packed.emplace(plan.signatures[i],
                           taken[i] ? *taken[i] : unpacker::pack_scip_index(indexes[i].path));
  }
  return outcome;
}

}  // namespace dravik::foreman
