#include "dravik/chunker/outline.h"

#include <algorithm>

#include "dravik/syntax/walk.h"

namespace dravik::chunker::detail {
namespace {

// Whether the line starts with a comment or an attribute (Rust's #[...]),
// the kinds of lines that belong to the definition below them.
bool starts_with_comment(TSNode root, const SourceLines& lines, int number) {
  const std::string_view line = lines.line(number);
  const std::size_t column = line.find_first_not_of(" \t\f\v\r");
  if (column == std::string_view::npos) return false;
  const TSPoint at{static_cast<uint32_t>(number - 1), static_cast<uint32_t>(column)};
  TSNode node = ts_node_descendant_for_point_range(root, at, at);
  while (!ts_node_is_null(node)) {
    const std::string_view type = ts_node_type(node);
    if (type.find("comment") != std::string_view::npos || type == "attribute_item") return true;
    const TSNode parent = ts_node_parent(node);
    if (ts_node_is_null(parent) || ts_node_start_byte(parent) != ts_node_start_byte(node)) break;
    node = parent;
  }
  return false;
}

// Extends each of `siblings` over the comment lines right above it, down to
// the line after `floor` and never into the sibling before it.
void take_leading_comments(Outline& outline, const std::vector<std::size_t>& siblings, int floor,
                           TSNode root, const SourceLines& lines) {
  int previous_last = floor;
  for (std::size_t index : siblings) {
    Definition& definition = outline.definitions[index];
    while (definition.first_line - 1 > previous_last &&
           starts_with_comment(root, lines, definition.first_line - 1)) {
      --definition.first_line;
    }
    previous_last = std::max(previous_last, definition.last_line);
  }
}

}  // namespace

Outline outline(std::string_view language, const syntax::Tree& tree, std::string_view raw,
                const SourceLines& lines) {
  Outline result;
  const TSNode root = tree.root_node();
  std::vector<syntax::SyntaxSymbol> symbols =
      syntax::walk_declarations(language, root, raw, "", "");
  std::erase_if(symbols, [&](const syntax::SyntaxSymbol& s) {
    return s.declaration.end_byte <= s.declaration.start_byte ||
           static_cast<std::size_t>(s.declaration.end_byte) > raw.size();
  });
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const syntax::SyntaxSymbol& a, const syntax::SyntaxSymbol& b) {
                     if (a.declaration.start_byte != b.declaration.start_byte) {
                       return a.declaration.start_byte < b.declaration.start_byte;
                     }
                     return a.declaration.end_byte > b.declaration.end_byte;
                   });

  // Enclosing definitions still open at the current start byte.
  std::vector<std::pair<std::size_t, std::int64_t>> open;  // index, end byte
  for (const syntax::SyntaxSymbol& symbol : symbols) {
    const std::int64_t start = symbol.declaration.start_byte;
    const std::int64_t end = symbol.declaration.end_byte;
    while (!open.empty() && (open.back().second <= start || open.back().second < end)) {
      open.pop_back();
    }
    const std::size_t index = result.definitions.size();
    result.definitions.push_back(Definition{symbol.name,
                                            lines.line_of(static_cast<std::size_t>(start)),
                                            lines.line_of(static_cast<std::size_t>(end - 1)),
                                            {}});
    if (open.empty()) {
      result.top.push_back(index);
    } else {
      result.definitions[open.back().first].members.push_back(index);
    }
    open.emplace_back(index, end);
  }

  take_leading_comments(result, result.top, 0, root, lines);
  for (Definition& definition : result.definitions) {
    take_leading_comments(result, definition.members, definition.first_line, root, lines);
  }
  return result;
}

}  // namespace dravik::chunker::detail
