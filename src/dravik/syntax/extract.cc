#include "dravik/syntax/extract.h"

#include "dravik/base/error.h"
#include "dravik/base/hash.h"
#include "dravik/syntax/grammars.h"
#include "dravik/syntax/slice_text.h"
#include "dravik/syntax/walk.h"

namespace dravik::syntax {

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

}  // namespace dravik::syntax
