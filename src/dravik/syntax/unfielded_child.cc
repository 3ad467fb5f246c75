/*
 * Walks the direct children with a tree cursor and returns the first child that has no field name
 * and whose type is in the given set.
 */
#include "dravik/syntax/unfielded_child.h"

namespace dravik::syntax::detail {

TSNode unfielded_child_of_type(TSNode node, NodeTypes types) {
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  // A default TSNode is null and is returned when nothing matches.
  TSNode found{};
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      if (ts_tree_cursor_current_field_name(&cursor) == nullptr) {
        TSNode child = ts_tree_cursor_current_node(&cursor);
        if (type_in(node_type(child), types)) {
          found = child;
          break;
        }
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  // The cursor is freed on both paths, after a match or after the scan ends.
  ts_tree_cursor_delete(&cursor);
  return found;
}

}  // namespace dravik::syntax::detail
