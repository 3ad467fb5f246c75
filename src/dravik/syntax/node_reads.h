// Small reads of tree-sitter nodes, shared by the declaration rules and the
// readers of sources beside the SCIP indexers. Pure; thread-safe.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string_view>

namespace dravik::syntax {

// The child of `node` in field `field_name`; a null node when there is none.
inline TSNode field(TSNode node, std::string_view field_name) {
  return ts_node_child_by_field_name(node, field_name.data(),
                                     static_cast<std::uint32_t>(field_name.size()));
}

// True when `node` is not null and of grammar type `type`.
inline bool is_type(TSNode node, std::string_view type) {
  return !ts_node_is_null(node) && ts_node_type(node) == type;
}

// The bytes of `source` (the buffer the node's tree was parsed from) that
// `node` spans.
inline std::string_view text_of(std::string_view source, TSNode node) {
  return source.substr(ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node));
}

}  // namespace dravik::syntax
