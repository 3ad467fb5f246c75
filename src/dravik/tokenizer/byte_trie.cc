/*
 * Builds the trie breadth-first from the keys in sorted order, so each node's children are
 * appended side by side in ascending byte order and child() can search them; the root's children
 * are also copied into a 256-entry table for direct lookup.
 */
#include "dravik/tokenizer/byte_trie.h"

#include <algorithm>
#include <deque>
#include <numeric>

namespace dravik::tokenizer {

ByteTrie::ByteTrie(const std::vector<std::string>& keys, const std::vector<int32_t>& values) {
  // Sorted by key, and among equal keys by position, so the last occurrence
  // of a key comes last in its run.
  std::vector<uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });

  // A node covers the run of sorted keys that share its path (of `depth` bytes).
  struct Pending {
    uint32_t node;
    size_t begin, end, depth;
  };
  nodes_.emplace_back();
  labels_.push_back(0);
  std::deque<Pending> queue{{0, 0, order.size(), 0}};
  while (!queue.empty()) {
    const Pending at = queue.front();
    queue.pop_front();
    size_t i = at.begin;
    for (; i < at.end && keys[order[i]].size() == at.depth; ++i) {
      // Every key equal to this node's path assigns the value in turn, so the last duplicate wins;
      // depth 0 is the root, where empty keys end and are ignored.
      if (at.depth > 0) nodes_[at.node].value = values[order[i]];
    }
    nodes_[at.node].first_child = static_cast<uint32_t>(nodes_.size());
    while (i < at.end) {
      // std::string orders by bytes compared as unsigned char, so equal labels form one run and
      // runs come in ascending order.
      const unsigned char label = keys[order[i]][at.depth];
      size_t j = i;
      while (j < at.end && static_cast<unsigned char>(keys[order[j]][at.depth]) == label) ++j;
      queue.push_back({static_cast<uint32_t>(nodes_.size()), i, j, at.depth + 1});
      nodes_.emplace_back();
      labels_.push_back(label);
      ++nodes_[at.node].child_count;
      i = j;
    }
  }
  root_children_.fill(kNone);
  for (uint32_t c = nodes_[0].first_child; c < nodes_[0].first_child + nodes_[0].child_count; ++c) {
    root_children_[labels_[c]] = c;
  }
}

uint32_t ByteTrie::child(uint32_t node, unsigned char label) const {
  if (node == 0) return root_children_[label];
  const Node& parent = nodes_[node];
  const uint8_t* begin = labels_.data() + parent.first_child;
  const uint8_t* end = begin + parent.child_count;
  // Up to 8 children are scanned linearly; more are binary-searched, which relies on the ascending
  // labels.
  const uint8_t* it =
      parent.child_count <= 8 ? std::find(begin, end, label) : std::lower_bound(begin, end, label);
  if (it == end || *it != label) return kNone;
  // labels_ runs parallel to nodes_, so the label's offset is also the child's node index.
  return static_cast<uint32_t>(it - labels_.data());
}

}  // namespace dravik::tokenizer
