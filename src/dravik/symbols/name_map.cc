/*
 * Keeps entries in a vector for first-appearance order, with an index from name to vector position
 * for lookup.
 */
#include "dravik/symbols/name_map.h"

namespace dravik::symbols {

void NameMap::append(const std::string& name, Candidate candidate) {
  // try_emplace records the next position only for a new name; a repeated name reuses its existing
  // entry.
  auto [it, inserted] = index_.try_emplace(name, entries_.size());
  if (inserted) entries_.emplace_back(name, std::vector<Candidate>{});
  entries_[it->second].second.push_back(std::move(candidate));
}

const std::vector<Candidate>* NameMap::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

}  // namespace dravik::symbols
