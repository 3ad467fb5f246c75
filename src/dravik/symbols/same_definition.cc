#include "dravik/symbols/same_definition.h"

#include <algorithm>
#include <optional>

#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/symbols/scip_spellings.h"

namespace dravik::symbols {
namespace {

// SCIP's SymbolRole.Definition bit of a mention's role.
constexpr int DEFINITION_ROLE = 1;

// The scheme and manager fields of a symbol string: the indexer that made it.
std::string_view indexer_fields(std::string_view symbol) {
  const std::size_t scheme_end = symbol.find(' ');
  if (scheme_end == std::string_view::npos) return symbol;
  return symbol.substr(0, symbol.find(' ', scheme_end + 1));
}

struct Named {
  std::string symbol;
  ParsedSymbol parsed;
};

std::optional<Named> named(std::string_view symbol) {
  std::optional<ParsedSymbol> parsed = parse_symbol(symbol);
  if (!parsed || parsed->parents.empty()) return std::nullopt;
  return Named{std::string(symbol), std::move(*parsed)};
}

// True when the documents hold "<directory>/__init__.py": the directory of
// the dotted path `directory` is a package, not a root imports start from.
bool is_package(sqlite::Database& conn, const std::string& directory) {
  std::string path = directory;
  std::replace(path.begin(), path.end(), '.', '/');
  auto row = conn.prepare("SELECT 1 FROM documents WHERE relative_path = ?");
  row.bind_all(path + "/__init__.py");
  return row.step();
}

// The test of the header: `inside` (defined in the documents) and `outside`
// (not) name one definition.
bool same_definition(sqlite::Database& conn, const Named& inside, const Named& outside) {
  if (inside.symbol == outside.symbol) return false;
  if (indexer_fields(inside.symbol) != indexer_fields(outside.symbol)) return false;
  const ParsedSymbol& in = inside.parsed;
  const ParsedSymbol& out = outside.parsed;
  if (in.name != out.name || in.kind != out.kind || in.parents.size() != out.parents.size()) {
    return false;
  }
  if (!std::equal(in.parents.begin() + 1, in.parents.end(), out.parents.begin() + 1)) return false;
  const std::string& module = in.parents.front();
  const std::string& outer = out.parents.front();
  if (module == outer) return true;
  // "src.flask.helpers" and "flask.helpers": imports start in src/ only
  // when it is no package itself.
  return module.ends_with("." + outer) &&
         !is_package(conn, module.substr(0, module.size() - outer.size() - 1));
}

// The symbols of the name map under `name`, parsed: as the database keeps
// them, or from the map built of all its symbols.
std::vector<Named> named_alike(sqlite::Database& conn, const std::string& name) {
  std::vector<Named> out;
  if (has_scip_spellings(conn)) {
    for (const std::string& symbol : stored_scip_symbols_named(conn, name)) {
      if (auto alike = named(symbol)) out.push_back(std::move(*alike));
    }
    return out;
  }
  // The bucket lies in the map: it is held while the bucket is read.
  const std::shared_ptr<const NameMap> map = name_map(conn);
  if (const std::vector<Candidate>* bucket = map->find(name)) {
    for (const Candidate& candidate : *bucket) {
      if (auto symbol = named(candidate.symbol)) out.push_back(std::move(*symbol));
    }
  }
  return out;
}

}  // namespace

bool defined_in_documents(sqlite::Database& conn, std::string_view symbol) {
  auto row = conn.prepare(
      "SELECT 1 FROM mentions WHERE symbol_id = (SELECT id FROM global_symbols WHERE symbol = ?) "
      "AND (role & ?) <> 0 LIMIT 1");
  row.bind_all(symbol, DEFINITION_ROLE);
  return row.step();
}

std::vector<std::string> same_definition_symbols(sqlite::Database& conn, std::string_view symbol) {
  const std::optional<Named> start = named(symbol);
  if (!start) return {std::string(symbol)};
  const std::vector<Named> alike = named_alike(conn, start->parsed.name);

  if (!defined_in_documents(conn, symbol)) {
    // A symbol named outside: the group of the one definition it names.
    std::optional<std::string> inside;
    for (const Named& other : alike) {
      if (!same_definition(conn, other, *start) || !defined_in_documents(conn, other.symbol))
        continue;
      if (inside) return {std::string(symbol)};  // two candidates: no telling which
      inside = other.symbol;
    }
    return inside ? same_definition_symbols(conn, *inside)
                  : std::vector<std::string>{std::string(symbol)};
  }
  std::vector<std::string> group = {std::string(symbol)};
  for (const Named& other : alike) {
    if (same_definition(conn, *start, other) && !defined_in_documents(conn, other.symbol)) {
      group.push_back(other.symbol);
    }
  }
  return group;
}

}  // namespace dravik::symbols
