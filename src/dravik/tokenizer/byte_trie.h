// A read-only trie over byte strings, for walking every vocabulary entry that
// starts at a given position of a text (a common-prefix search).
//
// Nodes are stored breadth-first, the children of a node side by side in
// byte order; the root's children are indexed directly by byte, deeper ones
// are searched.
// Immutable once built; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::tokenizer {

class ByteTrie {
 public:
  // Holds `keys`; key k carries the value `values[k]`. When a key occurs more
  // than once the value of its last occurrence counts. Empty keys are ignored.
  ByteTrie(const std::vector<std::string>& keys, const std::vector<int32_t>& values);

  // Calls visit(length, value) for every key that is a prefix of `text`,
  // shortest first.
  template <class Visit>
  void for_each_prefix(std::string_view text, Visit visit) const {
    uint32_t node = 0;
    for (size_t depth = 0; depth < text.size();) {
      node = child(node, static_cast<unsigned char>(text[depth]));
      if (node == kNone) return;
      ++depth;
      if (nodes_[node].value >= 0) visit(depth, nodes_[node].value);
    }
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Node {
    uint32_t first_child = 0;
    uint32_t child_count = 0;
    int32_t value = -1;  // -1: no key ends here
  };
  uint32_t child(uint32_t node, unsigned char label) const;

  std::vector<Node> nodes_;                  // [0] is the root
  std::vector<uint8_t> labels_;              // labels_[i]: the byte on the edge into node i
  std::array<uint32_t, 256> root_children_;  // kNone where the root has no such child
};

}  // namespace dravik::tokenizer
