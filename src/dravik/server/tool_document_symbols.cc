// documentSymbols: a file's outline, nested by extent: the declarations of
// the syntax baseline (functions nested in functions included) and, where
// the SCIP indexer covered the file, its definitions that the baseline does
// not have (such as attributes). Parameters, synthetic names (destructuring
// temporaries, module pseudo-symbols) and locals are no part of it.
#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/tables.h"
#include "dravik/query/definitions.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/answer_page.h"
#include "dravik/server/snapshot_files.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/symbols/database_path.h"
#include "dravik/symbols/parse_symbol.h"

namespace dravik::server {
namespace {

using Position = std::tuple<std::int64_t, std::int64_t>;

struct OutlineEntry {
  std::string name;
  symbols::DescriptorKind kind;
  std::string qualified_name;
  Position name_at;
  Position start;  // of the whole declaration (its name when no extent is known)
  Position end;
  std::optional<std::string> scip_symbol;
  std::optional<std::size_t> parent;  // index into the outline
  // Qualified by a type of its own where nothing encloses it (a Go
  // receiver, a C++ member defined out of line).
  bool qualified_member = false;
};

// The kind the outline names (kind_label): a METHOD is a member when a type
// or an object holds it, or a type qualifies it.
std::string_view entry_kind(const std::vector<OutlineEntry>& entries, const OutlineEntry& entry) {
  bool member = entry.qualified_member;
  if (entry.parent) {
    const symbols::DescriptorKind parent = entries[*entry.parent].kind;
    member = member || parent == symbols::DescriptorKind::TYPE ||
             parent == symbols::DescriptorKind::TERM;
  }
  return kind_label(entry.kind, member);
}

bool contains(const OutlineEntry& outer, const OutlineEntry& inner) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

void add_syntax_entries(sqlite::Database& db, const std::string& path,
                        std::vector<OutlineEntry>& out) {
  const std::vector<syntax::SyntaxSymbol> symbols = declbase::file_symbols(db, path);
  std::unordered_map<std::string_view, std::string_view> qualified_by_id;
  for (const syntax::SyntaxSymbol& symbol : symbols) {
    qualified_by_id.emplace(symbol.symbol, symbol.qualified_name);
  }
  for (const syntax::SyntaxSymbol& symbol : symbols) {
    std::string scope;
    if (symbol.parent_symbol) {
      if (auto parent = qualified_by_id.find(*symbol.parent_symbol);
          parent != qualified_by_id.end()) {
        scope = std::string(parent->second) + ".";
      }
    }
    out.push_back({symbol.name,
                   symbol.kind,
                   symbol.qualified_name,
                   {symbol.selection.start_line, symbol.selection.start_character},
                   {symbol.declaration.start_line, symbol.declaration.start_character},
                   {symbol.declaration.end_line, symbol.declaration.end_character},
                   std::nullopt,
                   std::nullopt,
                   symbol.qualified_name != scope + symbol.name});
  }
}

// The name a declaration has in the source: SCIP writes TypeScript's
// constructors and accessors as "<constructor>", "<get>size", "<set>size".
std::string source_name(const std::string& scip_name) {
  if (!scip_name.starts_with('<')) return scip_name;
  const std::size_t close = scip_name.find('>');
  if (close == std::string::npos) return scip_name;
  if (close + 1 < scip_name.size()) return scip_name.substr(close + 1);
  return scip_name.substr(1, close - 1);
}

// SCIP definitions join the entry of the same name on the same line, or
// stand as entries of their own.
void add_scip_entries(sqlite::Database& db, const query::DocumentRef& document,
                      std::vector<OutlineEntry>& out) {
  const std::size_t syntax_entries = out.size();
  for (const auto& definition : query::document_definitions(db, document.id)) {
    const auto parsed = symbols::parse_symbol(definition.symbol);
    if (!parsed || parsed->kind == symbols::DescriptorKind::PARAMETER ||
        parsed->kind == symbols::DescriptorKind::TYPE_PARAMETER ||
        parsed->kind == symbols::DescriptorKind::META) {
      continue;
    }
    const query::SourceRange& name = definition.range;
    // The file's own module symbol has an empty range.
    if (name.start_line == name.end_line && name.start_character == name.end_character) continue;
    const std::string name_text = source_name(parsed->name);
    auto same = std::find_if(out.begin(), out.begin() + syntax_entries, [&](const auto& entry) {
      return std::get<0>(entry.name_at) == name.start_line && entry.name == name_text;
    });
    if (same != out.begin() + syntax_entries) {
      same->scip_symbol = definition.symbol;
      continue;
    }
    const query::SourceRange extent = definition.enclosing.value_or(name);
    std::string qualified;
    for (const std::string& parent : parsed->parents) qualified += parent + ".";
    out.push_back({name_text,
                   parsed->kind,
                   qualified + name_text,
                   {name.start_line, name.start_character},
                   {extent.start_line, extent.start_character},
                   {extent.end_line, extent.end_character},
                   definition.symbol,
                   std::nullopt,
                   false});
  }
}

// Sorts the entries into pre-order (outer before inner, then by position)
// and sets each entry's parent: the innermost entry whose extent holds it.
void nest(std::vector<OutlineEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::tie(a.start, b.end, a.name_at) < std::tie(b.start, a.end, b.name_at);
  });
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    while (!open.empty() && !contains(entries[open.back()], entries[i])) open.pop_back();
    if (!open.empty()) entries[i].parent = open.back();
    open.push_back(i);
  }
}

// The page of the outline as nested nodes; a node whose parent is not on the
// page stands at the top with its parent's qualified name. In a file SCIP
// covered, a declaration SCIP lacks says "source": "syntax".
Json outline_page(const std::vector<OutlineEntry>& entries, const PageRequest& page,
                  bool with_symbols, bool scip_covered, std::size_t& shown) {
  AnswerBudget budget;
  std::vector<Json> nodes;
  const std::size_t first = page.offset;
  for (std::size_t i = first; i < entries.size() && nodes.size() < page.limit; ++i) {
    const OutlineEntry& entry = entries[i];
    // "line" and "endLine" as every tool writes a place, beside "lines".
    const auto first_line = std::get<0>(entry.start) + 1;
    const auto last_line = std::get<0>(entry.end) + 1;
    Json node = {{"name", entry.name},
                 {"kind", entry_kind(entries, entry)},
                 {"lines", {first_line, last_line}},
                 {"line", first_line},
                 {"endLine", last_line}};
    if (with_symbols && entry.scip_symbol) node["symbol"] = *entry.scip_symbol;
    if (scip_covered && !entry.scip_symbol) node["source"] = "syntax";
    if (entry.parent && *entry.parent < first) {
      node["parent"] = entries[*entry.parent].qualified_name;
    }
    if (!budget.take(node) && !nodes.empty()) break;
    nodes.push_back(std::move(node));
  }
  shown = nodes.size();
  // Children are attached from the last node back, so each is complete
  // before it moves into its parent.
  Json roots = Json::array();
  for (std::size_t k = shown; k-- > 0;) {
    const auto& parent = entries[first + k].parent;
    Json& node = nodes[k];
    if (node.contains("children")) {
      std::reverse(node["children"].begin(), node["children"].end());
    }
    if (parent && *parent >= first) {
      nodes[*parent - first]["children"].push_back(std::move(node));
    } else {
      roots.push_back(std::move(node));
    }
  }
  std::reverse(roots.begin(), roots.end());
  return roots;
}

}  // namespace

Json document_symbols(ToolServer& tools, const ToolArguments& args) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const std::string path = repo_relative_path(snapshot.repo, args.text("path"));
  const PageRequest page = page_request(args);
  Json answer = {{"repo", snapshot.repo.slug}, {"path", path}};
  snapshot.conn->use([&](sqlite::Database& db) {
    std::optional<query::DocumentRef> document;
    if (snapshot.has_scip) document = query::find_document(db, path);
    std::optional<declbase::FileProviderCoverage> coverage;
    if (snapshot.has_syntax) coverage = declbase::file_provider_coverage(db, path);
    const bool scip_covered =
        document && (!snapshot.has_syntax || (coverage && coverage->scip_outline));
    const std::string snapshot_file = symbols::main_database_path(db);
    require_in_snapshot({db, snapshot, snapshot_file, path});
    // The lines below are the snapshot's: a file edited since says so.
    if (const auto source = snapshot_source({db, snapshot, snapshot_file, path});
        source && source->tree_differs) {
      answer["codeNote"] = path +
                           " changed since the snapshot was taken: these lines are the "
                           "snapshot's, not the working tree's — indexRepo indexes the file as "
                           "it is now";
    }
    std::vector<OutlineEntry> entries;
    if (coverage) add_syntax_entries(db, path, entries);
    if (scip_covered) add_scip_entries(db, *document, entries);
    nest(entries);
    answer["source"] = scip_covered ? (coverage ? "syntax+scip" : "scip") : "syntax";
    if (coverage && coverage->state != "parsed") {
      answer["state"] = coverage->state;
      answer["reason"] = or_null(coverage->reason);
    }
    std::size_t shown = 0;
    answer["symbols"] =
        outline_page(entries, page, args.boolean("scip_symbols"), scip_covered, shown);
    answer.update(page_fields(entries.size(), page.offset, shown));
  });
  if (snapshot.pending) add_pending_note(answer, *snapshot.pending);
  return answer;
}

}  // namespace dravik::server
