/*
 * Finds the ranges of import statements in a Python, TypeScript, TSX or JavaScript source by
 * walking its tree-sitter parse. import_node_types picks the statement node types for a language
 * and returns an empty set for any other language. Both entry points use that empty set to return
 * nothing without parsing. import_statements_of_file takes the language from the path, reads the
 * file's bytes and hands them to import_statements.
 */
#include "dravik/foreman/scip/import_statements.h"

#include <fstream>
#include <iterator>
#include <set>

#include "dravik/syntax/languages.h"

namespace dravik::foreman {
namespace {

// The node types of an import statement, by language.
const std::set<std::string_view>& import_node_types(const std::string& language) {
  static const std::set<std::string_view> python = {"import_statement", "import_from_statement",
                                                    "future_import_statement"};
  static const std::set<std::string_view> ecmascript = {"import_statement"};
  static const std::set<std::string_view> none;
  if (language == "python") return python;
  if (language == "typescript" || language == "tsx" || language == "javascript") {
    return ecmascript;
  }
  return none;
}

// Tree-sitter rows and columns are zero-based, and its columns count bytes; both are narrowed to
// int32.
unpacker::TextRange range_of(TSNode node) {
  const TSPoint start = ts_node_start_point(node);
  const TSPoint end = ts_node_end_point(node);
  return {static_cast<std::int32_t>(start.row), static_cast<std::int32_t>(start.column),
          static_cast<std::int32_t>(end.row), static_cast<std::int32_t>(end.column)};
}

}  // namespace

std::vector<unpacker::TextRange> import_statements(syntax::ParserPool& pool,
                                                   const std::string& language,
                                                   const std::string& source) {
  const std::set<std::string_view>& types = import_node_types(language);
  std::vector<unpacker::TextRange> found;
  if (types.empty()) return found;
  const syntax::Tree tree = pool.parse(language, source);
  // Depth first, in document order, with an explicit stack; an import
  // statement is not searched further.
  std::vector<TSNode> pending{tree.root_node()};
  while (!pending.empty()) {
    const TSNode node = pending.back();
    pending.pop_back();
    if (types.contains(ts_node_type(node))) {
      found.push_back(range_of(node));
      // Nothing inside an import statement is visited, so only the whole statement's range is
      // reported.
      continue;
    }
    // Children are pushed last first so that the first child is popped next; children A, B, C go
    // on as C, B, A, which keeps the results in document order.
    for (std::uint32_t i = ts_node_named_child_count(node); i > 0; --i) {
      pending.push_back(ts_node_named_child(node, i - 1));
    }
  }
  return found;
}

std::vector<unpacker::TextRange> import_statements_of_file(syntax::ParserPool& pool,
                                                           const std::filesystem::path& repo_path,
                                                           const std::string& relative_path) {
  const std::optional<std::string> language = syntax::language_for_path(relative_path);
  if (!language || import_node_types(*language).empty()) return {};
  std::ifstream in(repo_path / relative_path, std::ios::binary);
  if (!in) return {};
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() catches a read error partway through. An open that failed has already returned above, so
  // an unreadable file gives an empty list rather than an exception.
  if (in.bad()) return {};
  return import_statements(pool, *language, source);
}

}  // namespace dravik::foreman
