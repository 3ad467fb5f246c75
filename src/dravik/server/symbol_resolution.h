// Which symbols a tool's symbol argument means: the one resolution that
// every agent tool taking a symbol uses (goToDefinition, findReferences,
// callHierarchy, typeHierarchy, blastRadius).
//
// A query is a name as agents spell it (symbols/spelling.h: "A.B", "A::B",
// "A#B", "pkg/A.B", generic arguments left out, accessors by plain name), a
// full SCIP symbol string, a syntax symbol id, or a file position. It is
// looked up among the snapshot's SCIP symbols and its syntax declarations
// alike: a declaration the syntax baseline has and SCIP lacks (code SCIP
// skipped, a function nested in a function) is a match of its own, while one
// that SCIP defines at the same place is left to SCIP. An outside symbol
// that names a definition of the repository (symbols::same_definition_
// symbols) is folded into that definition. Where nothing matches with the
// query's case, a package's namespace (package_bindings.h) and a member a
// Go struct promotes from an embedded one (promoted_members.h) are tried.
// The matches are ranked by symbols::ranks_before, best first.
//
// Reads through the caller's connection only; the name indexes it builds
// are cached per snapshot file (process-wide, thread-safe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/base/sqlite.h"
#include "dravik/query/source_range.h"
#include "dravik/server/code_context.h"
#include "dravik/server/symbol_match.h"
#include "dravik/server/tool_arguments.h"
#include "dravik/server/tool_repo.h"
#include "dravik/syntax/syntax_symbol.h"

namespace dravik::server {

// What a tool was asked about: a name, a position in a file, or a name in
// a file (on one of its lines).
struct SymbolQuery {
  std::string name = {};  // as typed; empty for a position
  // Repository-relative: the file of a position, or the file a name is
  // looked for in.
  std::string path = {};
  std::optional<std::int32_t> line = std::nullopt;       // 0-based
  std::optional<std::int32_t> character = std::nullopt;  // 0-based, for a position

  bool is_position() const { return name.empty(); }
};

// ToolInputError "<path> has no line <line> — lines count from 1", for a
// 1-based `line` past the end of the file.
ToolInputError no_such_line(const std::string& path, std::int64_t line);

// The symbol argument of a tool: "symbol", or "path" with "line" (1-based)
// and an optional "character" (0-based) for the tools that take a position
// (`takes_position`); for those, "symbol" with "path" (and maybe "line")
// looks for the name in that file (on that line). REQUIRES: `args` bound
// to a descriptor that says so (symbol, or path and line; line from 1,
// character from 0). Throws ToolInputError for an empty symbol, a path
// outside the repository or a line beyond any file.
SymbolQuery symbol_query(const RepoSnapshot& snapshot, const ToolArguments& args,
                         bool takes_position);

// What an answer says it was asked: {"query": name}, or the position or the
// name with its file (and line) as {"query": {"symbol", "path", "line",
// "character"}}, lines 1-based.
Json query_json(const SymbolQuery& query);

// The matches of a query, best first; never empty.
struct Resolution {
  std::vector<SymbolMatch> matches;
  // How the query was read when not as typed (a stale SCIP symbol read by
  // its name, a position read as the name there), for the answer.
  std::optional<std::string> note;
  // The matches are those of the name written at a position where nothing
  // is recorded: offered by name alone, not as what the code there means.
  bool by_name = false;
  // How the matches were found when not as the index records the place:
  // an import the indexer left unresolved, followed through the tree
  // (import_binding.h).
  std::optional<std::string> matched_by;
  // The name that import binds from its module.
  std::optional<std::string> imported_as;
  // For such an import whose module is a path or a package of the
  // repository but whose name was not found there: what the answer says
  // instead of "defined outside this repository".
  std::optional<std::string> unresolved_import;
};

// Resolves `query`. Throws ToolInputError when nothing matches, with a
// message that names what to try next.
Resolution resolve_symbol(sqlite::Database& db, const RepoSnapshot& snapshot,
                          const SymbolQuery& query);

// Builds what resolving a name reads of the snapshot and keeps for the
// calls after (the name indexes, the package modules, the type relations),
// so that the first call on a new snapshot finds them built. Errors are the
// caller's to ignore: the calls build what is missing anyway.
void prepare_name_resolution(sqlite::Database& db, const RepoSnapshot& snapshot);

// The SCIP symbol that stands for the best match: the match itself when it
// is a SCIP symbol; for a declaration only the syntax baseline has, the
// symbol SCIP defines at its name (a local one included), else the best
// SCIP match that the repository does not define and that has its kind,
// nesting and qualified name (an installed copy of the code). nullopt when
// none does: the tools never answer for another symbol than the best.
std::optional<SymbolMatch> scip_symbol_for_best(sqlite::Database& db, const Resolution& resolution);

// {"symbol", "name", "kind", "qualifiedName"} of a match (kind_label of
// tool_json.h; null for a local symbol, whose indexer tells none).
Json match_symbol_json(const SymbolMatch& match);

// Throws the ToolInputError of a tool that needs SCIP data for a match only
// the syntax baseline of `snapshot` knows, naming the tools that can help:
// while the precise data of the match's file follows the snapshot's
// publication, that it does and how to know when it is there; else why SCIP
// may not have indexed it (a Java file the last build did not compile).
[[noreturn]] void throw_syntax_only(const RepoSnapshot& snapshot, const SymbolMatch& match,
                                    std::string_view tool);

// The most entries of other matches an answer names.
inline constexpr std::size_t OTHER_MATCH_LIMIT = 20;

// Adds "otherMatches" (the matches but the best and `chosen`, at most
// OTHER_MATCH_LIMIT entries of {"symbol", "qualifiedName", "kind", "path",
// "line", "character", "code", "source"}, one per place the repository
// defines a match: path, line and character null and no code for a symbol
// defined outside it, no code where `code` knows no line) and "totalMatches"
// (the number of matches) to `answer` when the query matched more than one
// symbol, "resolvedAs" when it was not read as typed, and "matchedBy":
// "name" when the matches are by name alone (Resolution::by_name), or how
// an unresolved import was followed (Resolution::matched_by); and
// "overloadNote" when `chosen` is a method of the repository with overloads
// among the other matches, whose uses and calls the answer leaves out.
void add_other_matches(Json& answer, const Resolution& resolution, const SymbolMatch& chosen,
                       CodeContext& code);

}  // namespace dravik::server
