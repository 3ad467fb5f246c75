/*
 * Implements the helpers that rules share: type membership, name validity, the chain from a field
 * through a candidate to a one-candidate outcome, cursor scans over a node's direct children, and
 * strict text reads. Along that chain, simple turns a missing or invalid name into nullopt rather
 * than an error.
 */
#include "dravik/syntax/rule_protocol.h"

#include <algorithm>

#include "dravik/syntax/slice_text.h"

namespace dravik::syntax::detail {

bool type_in(std::string_view type, NodeTypes types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool is_valid_identifier(TSNode node) {
  return !ts_node_is_null(node) && node_type(node) != "ERROR" && !ts_node_is_missing(node) &&
         ts_node_start_byte(node) != ts_node_end_byte(node);
}

std::optional<Candidate> candidate(TSNode identifier, DescriptorKind kind,
                                   std::string qualifier_prefix) {
  if (!is_valid_identifier(identifier)) return std::nullopt;
  return Candidate{identifier, kind, std::move(qualifier_prefix)};
}

std::optional<RuleOutcome> declaration(std::optional<Candidate> c) {
  if (!c) return std::nullopt;
  RuleOutcome outcome;
  outcome.candidates.push_back(std::move(*c));
  return outcome;
}

std::optional<RuleOutcome> simple(TSNode node, std::string_view field_name, DescriptorKind kind) {
  return declaration(candidate(field(node, field_name), kind));
}

namespace {

// The first direct child, in source order, whose type is in `types` (and
// that carries no field name when `unfielded_only`); a null node otherwise.
TSNode first_child_of_type(TSNode node, NodeTypes types, bool unfielded_only) {
  // Only direct children are visited: the cursor goes down one level once and then moves across
  // siblings, never deeper.
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  TSNode found{};
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      // A continue in a do-while jumps to the loop condition, so skipping a fielded child still
      // advances the cursor to the next sibling.
      if (unfielded_only && ts_tree_cursor_current_field_name(&cursor) != nullptr) continue;
      TSNode child = ts_tree_cursor_current_node(&cursor);
      if (type_in(node_type(child), types)) {
        found = child;
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  // Reached after the break as well, so the cursor is freed whether or not a match was found.
  ts_tree_cursor_delete(&cursor);
  return found;
}

}  // namespace

TSNode child_of_type(TSNode node, NodeTypes types) {
  return first_child_of_type(node, types, /*unfielded_only=*/false);
}

TSNode unfielded_child_of_type(TSNode node, NodeTypes types) {
  return first_child_of_type(node, types, /*unfielded_only=*/true);
}

std::vector<TSNode> field_children(TSNode node, std::string_view field_name) {
  std::vector<TSNode> children;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const char* name = ts_tree_cursor_current_field_name(&cursor);
      // A child without a field has a null name and is skipped before the content comparison.
      if (name != nullptr && field_name == name) {
        children.push_back(ts_tree_cursor_current_node(&cursor));
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return children;
}

std::string text(std::string_view source, TSNode node) {
  return slice_text(source, ts_node_start_byte(node), ts_node_end_byte(node));
}

}  // namespace dravik::syntax::detail
