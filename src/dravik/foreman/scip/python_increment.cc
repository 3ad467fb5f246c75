#include "dravik/foreman/scip/python_increment.h"

#include <algorithm>
#include <deque>

#include "dravik/base/hash.h"

namespace dravik::foreman {
namespace {

bool meets(const std::set<std::string>& a, const std::set<std::string>& b) {
  const std::set<std::string>& small = a.size() < b.size() ? a : b;
  const std::set<std::string>& large = a.size() < b.size() ? b : a;
  return std::any_of(small.begin(), small.end(),
                     [&](const std::string& word) { return large.contains(word); });
}

// Adds to `changing` (names of the module `facts` describes) every name
// a statement binds whose surface mentions one of them, until none is left.
void spread_within(const PythonModuleFacts& facts, std::set<std::string>& changing) {
  for (bool grew = true; grew;) {
    grew = false;
    for (const PythonDeclaration& declaration : facts.declarations) {
      if (!meets(declaration.words, changing)) continue;
      for (const std::string& name : declaration.names) grew |= changing.insert(name).second;
    }
  }
}

// The names of `before` and `after` (surfaces_by_name) whose surfaces
// differ, all of `after` when those of statements binding none differ.
std::set<std::string> changed_names(const std::map<std::string, std::string>& before,
                                    const std::map<std::string, std::string>& after) {
  const auto unnamed = [](const std::map<std::string, std::string>& names) {
    const auto found = names.find("");
    return found == names.end() ? std::string() : found->second;
  };
  std::set<std::string> changed;
  for (const auto& [name, surface] : after) {
    const auto found = before.find(name);
    if (found == before.end() || found->second != surface) changed.insert(name);
  }
  for (const auto& [name, surface] : before) {
    if (!after.contains(name)) changed.insert(name);
  }
  if (unnamed(before) != unnamed(after)) {
    for (const auto& [name, surface] : after) changed.insert(name);
  }
  changed.erase("");
  return changed;
}

}  // namespace

std::map<std::string, std::string> surfaces_by_name(
    const std::vector<PythonDeclaration>& declarations) {
  std::map<std::string, std::string> names;
  auto add = [&](const std::string& name, const std::string& surface) {
    std::string& combined = names[name];
    combined = sha256_hex(combined + surface);
  };
  for (const PythonDeclaration& declaration : declarations) {
    if (declaration.names.empty()) add("", declaration.surface);
    for (const std::string& name : declaration.names) add(name, declaration.surface);
  }
  return names;
}

std::optional<std::set<std::string>> python_files_to_index(const PythonIndexRecord& previous,
                                                           const PythonIndexRecord& current,
                                                           const ImportsOf& imports_of,
                                                           const FactsOf& facts_of) {
  if (previous.setup != current.setup || previous.files.size() != current.files.size()) {
    return std::nullopt;
  }
  std::set<std::string> chosen;
  std::vector<std::string> surface_changed;
  for (const auto& [file, state] : current.files) {
    const auto before = previous.files.find(file);
    if (before == previous.files.end()) return std::nullopt;
    if (before->second.content == state.content) continue;
    chosen.insert(file);
    if (before->second.surface != state.surface) surface_changed.push_back(file);
  }
  if (surface_changed.empty()) return chosen;

  // Who imports from whom, and with which statement.
  std::map<std::string, std::vector<std::pair<std::string, PythonImport>>> importers;
  for (const auto& [file, state] : current.files) {
    for (PythonImport& import : imports_of(file)) {
      for (const std::string& target : import.targets) {
        if (target != file) importers[target].emplace_back(file, import);
      }
    }
  }
  std::map<std::string, PythonModuleFacts> facts;
  auto facts_for = [&](const std::string& file) -> const PythonModuleFacts& {
    auto found = facts.find(file);
    if (found == facts.end()) found = facts.emplace(file, facts_of(file)).first;
    return found->second;
  };
  // The names of each file that may mean something else now.
  std::map<std::string, std::set<std::string>> changing;
  std::deque<std::string> pending;
  for (const std::string& file : surface_changed) {
    std::set<std::string>& names = changing[file];
    names = changed_names(previous.files.at(file).names, current.files.at(file).names);
    spread_within(facts_for(file), names);
    pending.push_back(file);
  }
  while (!pending.empty()) {
    const std::string from = pending.front();
    pending.pop_front();
    const std::set<std::string> names = changing[from];
    const auto found = importers.find(from);
    if (found == importers.end()) continue;
    for (const auto& [file, import] : found->second) {
      const PythonModuleFacts& importer = facts_for(file);
      if (!meets(importer.words, names)) continue;
      chosen.insert(file);
      std::set<std::string>& mine = changing[file];
      const std::size_t before = mine.size();
      mine.insert(import.bound.begin(), import.bound.end());
      if (import.star) mine.insert(names.begin(), names.end());
      spread_within(importer, mine);
      if (mine.size() != before) pending.push_back(file);
    }
  }
  return chosen;
}

}  // namespace dravik::foreman
