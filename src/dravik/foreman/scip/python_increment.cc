#include "dravik/foreman/scip/python_increment.h"

namespace dravik::foreman {
namespace {

// Adds to `reached` every file reachable from those it holds along `next`.
void close_over(std::set<std::string>& reached, const ImportsOf& next) {
  std::vector<std::string> pending(reached.begin(), reached.end());
  while (!pending.empty()) {
    const std::string file = std::move(pending.back());
    pending.pop_back();
    for (const std::string& other : next(file)) {
      if (reached.insert(other).second) pending.push_back(other);
    }
  }
}

}  // namespace

std::optional<std::set<std::string>> python_files_to_index(const PythonIndexRecord& previous,
                                                           const PythonIndexRecord& current,
                                                           const ImportsOf& imports_of) {
  if (previous.setup != current.setup || previous.files.size() != current.files.size()) {
    return std::nullopt;
  }
  std::set<std::string> changed;
  std::set<std::string> surface_changed;
  for (const auto& [file, state] : current.files) {
    const auto before = previous.files.find(file);
    if (before == previous.files.end()) return std::nullopt;
    if (before->second.content == state.content) continue;
    changed.insert(file);
    if (before->second.surface != state.surface) surface_changed.insert(file);
  }
  if (!surface_changed.empty()) {
    std::map<std::string, std::vector<std::string>> importers;
    for (const auto& [file, state] : current.files) {
      for (const std::string& target : imports_of(file)) importers[target].push_back(file);
    }
    close_over(surface_changed, [&](const std::string& file) {
      const auto found = importers.find(file);
      return found == importers.end() ? std::vector<std::string>{} : found->second;
    });
    changed.insert(surface_changed.begin(), surface_changed.end());
  }
  return changed;
}

}  // namespace dravik::foreman
