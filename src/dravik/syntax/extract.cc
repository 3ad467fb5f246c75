#include "dravik/syntax/extract.h"

#include "dravik/base/error.h"
#include "dravik/base/hash.h"
#include "dravik/base/json.h"
#include "dravik/syntax/grammars.h"
#include "dravik/syntax/slice_text.h"
#include "dravik/syntax/walk.h"

namespace dravik::syntax {
namespace {

// The ERROR and MISSING nodes of a tree (nothing below an ERROR node counts);
// only subtrees that hold an error are visited.
std::size_t count_error_nodes(const Tree& tree) {
  std::size_t count = 0;
  TSTreeCursor cursor = ts_tree_cursor_new(tree.root_node());
  while (true) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    bool descend = ts_node_has_error(node);
    if (ts_node_is_error(node)) {
      ++count;
      descend = false;
    } else if (ts_node_is_missing(node)) {
      ++count;
    }
    if (descend && ts_tree_cursor_goto_first_child(&cursor)) continue;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        ts_tree_cursor_delete(&cursor);
        return count;
      }
    }
  }
}

// True when `source` holds "::" or a keyword that only C++ gives meaning
// to, as a whole word. A C parse with errors is retried as C++ only then:
// on other broken input (macro tables, generated data) the C++ parse costs
// several times the C one and reads no better.
bool mentions_cpp(std::string_view source) {
  static constexpr std::string_view KEYWORDS[] = {"class",    "namespace", "template",
                                                  "typename", "virtual",   "operator",
                                                  "public",   "private",   "protected"};
  if (source.find("::") != std::string_view::npos) return true;
  const auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::string_view keyword : KEYWORDS) {
    for (std::size_t at = source.find(keyword); at != std::string_view::npos;
         at = source.find(keyword, at + 1)) {
      const std::size_t end = at + keyword.size();
      if ((at == 0 || !is_word(source[at - 1])) &&
          (end == source.size() || !is_word(source[end]))) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

ParsedSyntax extract_file(std::string_view file_path, std::string_view source,
                          std::string_view language, ParserPool& pool, std::optional<Tree> tree) {
  ParsedSyntax outcome;
  outcome.parser_identity = grammar_identity(language);
  outcome.file_path = std::string(file_path);
  outcome.file_hash = sha256_hex(source);
  outcome.language = std::string(language);
  try {
    check_utf8(source);
  } catch (const ValueError& e) {
    outcome.state = ParseState::failed;
    outcome.reason = e.what();
    return outcome;
  }
  if (!tree) tree = pool.parse(language, source);
  outcome.symbols =
      walk_declarations(language, tree->root_node(), source, file_path, outcome.file_hash);
  if (tree->has_error()) {
    outcome.state = ParseState::partial;
    outcome.reason = std::string(PARTIAL_REASON);
  } else {
    outcome.state = ParseState::parsed;
  }
  outcome.tree = std::move(tree);
  return outcome;
}

std::string c_header_identity() {
  Json identities = Json::array({grammar_identity("c"), grammar_identity("cpp")});
  return sha256_hex(json::dump(identities));
}

ParsedSyntax extract_c_header(std::string_view file_path, std::string_view source,
                              ParserPool& pool) {
  const std::string identity = c_header_identity();
  ParsedSyntax outcome = extract_file(file_path, source, "c", pool);
  if (outcome.state == ParseState::partial && mentions_cpp(source)) {
    Tree cpp_tree = pool.parse("cpp", source);
    if (count_error_nodes(cpp_tree) < count_error_nodes(*outcome.tree)) {
      outcome = extract_file(file_path, source, "cpp", pool, std::move(cpp_tree));
    }
  }
  outcome.parser_identity = identity;
  return outcome;
}

}  // namespace dravik::syntax
