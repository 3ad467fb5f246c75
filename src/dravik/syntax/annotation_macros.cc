/*
 * Finds annotation macros after a function's parameter list by visiting every ")" in the text and
 * reading the qualifiers and macro words that follow it. A candidate run is kept only when the
 * tree confirms that the ")" closes a parameter or argument list and reads one of the run's macros
 * as a function name. Each kept run becomes a TSRange whose rows and columns are advanced from the
 * ")" node's end point. After a match, the scan resumes past the run.
 */
#include "dravik/syntax/annotation_macros.h"

#include <cstdint>

#include "dravik/syntax/macro_words.h"
#include "dravik/syntax/rule_protocol.h"

namespace dravik::syntax::detail {
namespace {

// Words skipped before the macros, so "Held() const LOCKS_EXCLUDED(mu_);" reaches LOCKS_EXCLUDED.
constexpr std::string_view QUALIFIERS[] = {"const", "volatile", "override", "final", "noexcept"};
constexpr std::string_view DECLARATIONS[] = {"function_definition", "declaration",
                                             "field_declaration"};

// A half-open byte range [start, end) into the source, narrowed to the uint32_t that TSRange bytes
// use.
struct Span {
  uint32_t start;
  uint32_t end;
};

std::size_t skip_blanks(std::string_view source, std::size_t at) {
  while (at < source.size() && is_blank(source[at])) ++at;
  return at;
}

std::size_t word_end(std::string_view source, std::size_t at) {
  while (at < source.size() && is_word_char(source[at])) ++at;
  return at;
}

// The end of the balanced parentheses opening at `at`; npos when they do
// not close.
std::size_t arguments_end(std::string_view source, std::size_t at) {
  // Counts every parenthesis, including any inside strings or comments; "(a(b))" ends just past
  // the outer ")".
  int depth = 0;
  for (; at < source.size(); ++at) {
    if (source[at] == '(') ++depth;
    if (source[at] == ')' && --depth == 0) return at + 1;
  }
  return std::string_view::npos;
}

// The macros (names only) and their runs with arguments after the ")" at
// `close`, when they end where a function's declarator ends.
bool read_annotations(std::string_view source, std::size_t close, std::vector<Span>& names,
                      std::vector<Span>& runs) {
  std::size_t at = skip_blanks(source, close + 1);
  while (true) {
    const std::size_t end = word_end(source, at);
    if (end == at || !type_in(source.substr(at, end - at), QUALIFIERS)) break;
    at = skip_blanks(source, end);
  }
  while (true) {
    const std::size_t end = word_end(source, at);
    if (end == at || !is_macro_name(source.substr(at, end - at))) break;
    // names covers the macro word alone, while runs extends the same word through its arguments:
    // for "LOCKS_EXCLUDED(mu_)" the name span is 14 bytes and the run span is 19.
    names.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(end)});
    std::size_t run_end = end;
    const std::size_t open = skip_blanks(source, end);
    if (open < source.size() && source[open] == '(') {
      run_end = arguments_end(source, open);
      // Unclosed arguments drop the whole candidate after this ")".
      if (run_end == std::string_view::npos) return false;
    }
    runs.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(run_end)});
    at = skip_blanks(source, run_end);
  }
  // Requires at least one macro and a following character; text that ends right after the run has
  // no terminator.
  if (names.empty() || at >= source.size()) return false;
  const char next = source[at];
  // A lone ":" counts, even as the last character, but "::" does not.
  if (next == ':') return at + 1 == source.size() || source[at + 1] != ':';
  return next == '{' || next == ';' || next == '=';
}

// True when the ")" at `close` ends a parameter or argument list.
bool closes_a_list(TSNode root, std::size_t close) {
  // The node covering exactly the ")" byte must be a ")" token whose parent is a list.
  TSNode node = ts_node_descendant_for_byte_range(root, close, close + 1);
  if (ts_node_is_null(node) || node_type(node) != ")") return false;
  TSNode list = ts_node_parent(node);
  return !ts_node_is_null(list) &&
         (node_type(list) == "parameter_list" || node_type(list) == "argument_list");
}

// True when the tree reads `name` as a function's name: the declarator of a
// function declarator in a declaration, or the declarator of a definition.
bool is_read_as_function_name(TSNode root, Span name) {
  TSNode node = ts_node_descendant_for_byte_range(root, name.start, name.end);
  // The node must span the name exactly, so an identifier that merely contains it does not count.
  if (ts_node_is_null(node) || ts_node_start_byte(node) != name.start ||
      ts_node_end_byte(node) != name.end) {
    return false;
  }
  TSNode parent = ts_node_parent(node);
  if (ts_node_is_null(parent) || !ts_node_eq(field(parent, "declarator"), node)) return false;
  if (node_type(parent) == "function_definition") return true;
  TSNode declaration = ts_node_parent(parent);
  // For a function_declarator, the node above it must be one of DECLARATIONS.
  return node_type(parent) == "function_declarator" && !ts_node_is_null(declaration) &&
         type_in(node_type(declaration), DECLARATIONS);
}

}  // namespace

std::vector<TSRange> annotation_macros(TSNode root, std::string_view source) {
  std::vector<TSRange> macros;
  for (std::size_t close = source.find(')'); close != std::string_view::npos;
       close = source.find(')', close + 1)) {
    std::vector<Span> names;
    std::vector<Span> runs;
    // The text check runs first, so the tree is queried only for text that already looks like a
    // run.
    if (!read_annotations(source, close, names, runs) || !closes_a_list(root, close)) continue;
    bool misread = false;
    // One misread name is enough to return every run after this ")".
    for (Span name : names) misread = misread || is_read_as_function_name(root, name);
    if (!misread) continue;
    // The end point of the ")" node corresponds to byte close + 1, the base from which advance
    // counts forward to each span.
    const TSPoint origin =
        ts_node_end_point(ts_node_descendant_for_byte_range(root, close, close + 1));
    const auto from = static_cast<uint32_t>(close + 1);
    for (Span run : runs) {
      macros.push_back({advance(source, from, origin, run.start),
                        advance(source, from, origin, run.end), run.start, run.end});
    }
    // runs is never empty here, because each name pushes a run; moving close to the run's last
    // byte keeps any ")" inside its arguments from being visited again.
    close = runs.back().end - 1;
  }
  return macros;
}

}  // namespace dravik::syntax::detail
