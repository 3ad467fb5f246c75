// Small readings of parse-tree nodes shared by the definition chunking and
// the class split.
//
// Nodes are tree-sitter nodes of a tree parsed from `raw`, the file's UTF-8
// bytes; they belong to the worker that parsed the tree. None of these
// functions recurses, so any tree depth is safe. Pure otherwise.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::chunker::detail {

// The node's type name.
inline std::string_view node_type(TSNode node) { return ts_node_type(node); }

// 1-based first line of the node.
int start_line(TSNode node);

// 1-based inclusive last line: a node whose range ends just after a line
// feed (end column 0) ends on the row before its end row.
int end_line(TSNode node);

// The node's name: its "name" field decoded with replacement; otherwise the
// name of its first child that is a function, method or class definition or
// declaration (a decorated definition names what it wraps); otherwise none.
std::optional<std::string> node_name(TSNode node, std::string_view raw);

// What a decorated definition wraps (its last child); any other node itself.
TSNode decorated_target(TSNode node);

// Every descendant of `node` (named and anonymous, not `node` itself) in
// document pre-order.
std::vector<TSNode> walk(TSNode node);

}  // namespace dravik::chunker::detail
