/*
 * Reads tree-sitter nodes. It turns 0-based rows into 1-based inclusive lines, finds a name
 * through a node's name field or its chain of definition children, unwraps decorated definitions,
 * and lists descendants with a cursor instead of recursion. node_name relies on names_its_parent
 * to choose the child and on node_bytes to slice raw within bounds.
 */
#include "dravik/chunker/nodes.h"

#include <algorithm>

#include "dravik/base/text.h"
#include "dravik/chunker/languages.h"

namespace dravik::chunker::detail {
namespace {

bool names_its_parent(std::string_view type) {
  // For example, "function_definition" passes, "variable_declaration" fails unless it is a class
  // type, and "function_item" fails the suffix test.
  const bool is_definition = type.ends_with("_definition") || type.ends_with("_declaration");
  return is_definition &&
         (CLASS_NODE_TYPES().count(type) > 0 || type.find("function") != std::string_view::npos ||
          type.find("method") != std::string_view::npos);
}

std::string_view node_bytes(TSNode node, std::string_view raw) {
  // Both offsets are clamped to raw, and the end to at least the start, so overrunning offsets
  // give a short or empty slice.
  const std::size_t start = std::min<std::size_t>(ts_node_start_byte(node), raw.size());
  const std::size_t end = std::clamp<std::size_t>(ts_node_end_byte(node), start, raw.size());
  return raw.substr(start, end - start);
}

}  // namespace

int start_line(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }

int end_line(TSNode node) {
  const TSPoint end = ts_node_end_point(node);
  return static_cast<int>(end.column == 0 ? end.row : end.row + 1);
}

std::optional<std::string> node_name(TSNode node, std::string_view raw) {
  static constexpr std::string_view kNameField = "name";
  // Each round steps to the first child that names_its_parent, and stops at a name field or when
  // no child qualifies.
  for (;;) {
    const TSNode name = ts_node_child_by_field_name(node, kNameField.data(), kNameField.size());
    if (!ts_node_is_null(name)) return text::decode_utf8_replace(node_bytes(name, raw));
    const uint32_t count = ts_node_child_count(node);
    uint32_t i = 0;
    while (i < count && !names_its_parent(node_type(ts_node_child(node, i)))) ++i;
    if (i == count) return std::nullopt;
    node = ts_node_child(node, i);
  }
}

TSNode decorated_target(TSNode node) {
  const uint32_t count = ts_node_child_count(node);
  // A decorated definition without children is returned itself, so count - 1 is never taken on
  // zero.
  if (node_type(node) != "decorated_definition" || count == 0) return node;
  return ts_node_child(node, count - 1);
}

std::vector<TSNode> walk(TSNode node) {
  std::vector<TSNode> nodes;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  // Depth below `node`; the walk ends when the cursor climbs back to it.
  int depth = 0;
  // A node without children leaves depth at 0 and yields an empty list.
  if (ts_tree_cursor_goto_first_child(&cursor)) depth = 1;
  while (depth > 0) {
    nodes.push_back(ts_tree_cursor_current_node(&cursor));
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
      continue;
    }
    // Reaching depth 0 means the cursor is back at node, so node's own siblings are never visited.
    while (depth > 0 && !ts_tree_cursor_goto_next_sibling(&cursor)) {
      ts_tree_cursor_goto_parent(&cursor);
      --depth;
    }
  }
  ts_tree_cursor_delete(&cursor);
  return nodes;
}

}  // namespace dravik::chunker::detail
