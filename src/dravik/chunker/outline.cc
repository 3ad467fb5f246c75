#include "dravik/chunker/outline.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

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

// The ids of the declarations that label the code after them rather than
// enclose it (a package clause): those some declaration outside them names
// as its parent.
std::unordered_set<std::string> label_ids(const std::vector<syntax::SyntaxSymbol>& symbols) {
  std::unordered_map<std::string, const syntax::Span*> spans;
  for (const syntax::SyntaxSymbol& s : symbols) spans.emplace(s.symbol, &s.declaration);
  std::unordered_set<std::string> labels;
  for (const syntax::SyntaxSymbol& s : symbols) {
    if (!s.parent_symbol) continue;
    const auto parent = spans.find(*s.parent_symbol);
    if (parent == spans.end()) continue;
    if (s.declaration.start_byte < parent->second->start_byte ||
        s.declaration.start_byte >= parent->second->end_byte) {
      labels.insert(parent->first);
    }
  }
  return labels;
}

// The last part of a qualification ("ns.Outer" gives "Outer"); dots inside
// brackets (generic arguments) do not count.
std::string last_component(std::string_view qualifier) {
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < qualifier.size(); ++i) {
    const char c = qualifier[i];
    if (c == '<' || c == '(' || c == '[') ++depth;
    if ((c == '>' || c == ')' || c == ']') && depth > 0) --depth;
    if (c == '.' && depth == 0) start = i + 1;
  }
  return std::string(qualifier.substr(start));
}

// What qualifies `symbol`'s name beyond its parent's qualified name: a Go
// receiver type, a Rust impl's type, a C++ out-of-line scope; "" when
// nothing does.
std::string own_qualifier(const syntax::SyntaxSymbol& symbol,
                          const std::unordered_map<std::string, std::string>& qualified_by_id) {
  const std::string& qualified = symbol.qualified_name;
  const std::string suffix = "." + symbol.name;
  if (qualified.size() <= suffix.size() || !qualified.ends_with(suffix)) return {};
  std::string_view qualifier(qualified.data(), qualified.size() - suffix.size());
  std::string_view parent;
  if (symbol.parent_symbol) {
    if (const auto found = qualified_by_id.find(*symbol.parent_symbol);
        found != qualified_by_id.end()) {
      parent = found->second;
    }
  }
  if (parent.empty()) return std::string(qualifier);
  if (qualifier.size() <= parent.size() + 1 || !qualifier.starts_with(parent) ||
      qualifier[parent.size()] != '.') {
    return {};
  }
  return std::string(qualifier.substr(parent.size() + 1));
}

}  // namespace

Outline outline(std::string_view language, const syntax::Tree& tree, std::string_view raw,
                const SourceLines& lines) {
  Outline result;
  const TSNode root = tree.root_node();
  std::vector<syntax::SyntaxSymbol> symbols =
      syntax::walk_declarations(language, root, raw, "", "");
  const std::unordered_set<std::string> labels = label_ids(symbols);
  std::unordered_map<std::string, std::string> qualified_by_id;
  for (const syntax::SyntaxSymbol& s : symbols) qualified_by_id.emplace(s.symbol, s.qualified_name);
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
  std::vector<symbols::DescriptorKind> kinds;              // of each definition
  for (const syntax::SyntaxSymbol& symbol : symbols) {
    const std::int64_t start = symbol.declaration.start_byte;
    const std::int64_t end = symbol.declaration.end_byte;
    while (!open.empty() && (open.back().second <= start || open.back().second < end)) {
      open.pop_back();
    }
    const std::size_t index = result.definitions.size();
    Definition definition;
    definition.name = symbol.name;
    definition.first_line = lines.line_of(static_cast<std::size_t>(start));
    definition.last_line = lines.line_of(static_cast<std::size_t>(end - 1));
    definition.stands_alone =
        symbol.kind != symbols::DescriptorKind::TERM && !labels.contains(symbol.symbol);
    if (const std::string qualifier = own_qualifier(symbol, qualified_by_id); !qualifier.empty()) {
      definition.enclosing_type = last_component(qualifier);
    } else if (!open.empty()) {
      const Definition& parent = result.definitions[open.back().first];
      const symbols::DescriptorKind parent_kind = kinds[open.back().first];
      if (parent_kind == symbols::DescriptorKind::TYPE) {
        definition.enclosing_type = parent.name;
      } else if (parent_kind == symbols::DescriptorKind::METHOD) {
        definition.enclosing_type = parent.enclosing_type;
      }
    }
    result.definitions.push_back(std::move(definition));
    kinds.push_back(symbol.kind);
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
