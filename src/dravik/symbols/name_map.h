// NameMap: short (leaf) name to the non-empty list of candidates of that
// name, keys in the order of their first appearance, each list in insertion
// order. Built once, then only read: readers on several threads need no lock.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravik/symbols/candidate.h"

namespace dravik::symbols {

class NameMap {
 public:
  using Entry = std::pair<std::string, std::vector<Candidate>>;

  // Appends `candidate` to the list under `name`, creating the list (at the
  // end of the key order) at the name's first appearance.
  void append(const std::string& name, Candidate candidate);

  // The list under `name`, or nullptr when the key is absent.
  const std::vector<Candidate>* find(std::string_view name) const;

  // All entries in key order.
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  // key -> position in entries_
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index_;
};

}  // namespace dravik::symbols
