/*
 * Builds, for each TypeScript module in the index, a table of the names it exports and of the
 * modules it re-exports wholesale, then rewrites references that stand right after `m.`, where m
 * refers to one of those modules and the reference's symbol is local and undefined in its
 * document. The first pass fills a map keyed by module symbol. ModuleExports resolves a name
 * through a module's named exports, then through its `export *` chain. The second pass, per
 * document, records definitions and where module references end, then matches each candidate by
 * position and by the dot between them.
 */
#include "dravik/unpacker/namespace_members.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

bool is_local(const std::string& symbol) { return symbol.starts_with("local "); }

// A module's own symbol ("... src/`checks.ts`/") ends with its path's "/".
bool is_module(const std::string& symbol) {
  return symbol.starts_with("scip-typescript ") && symbol.ends_with("`/");
}

// What one module exports: names bound by its export clauses, and the
// modules it re-exports entirely.
struct Exports {
  std::map<std::string, std::string> named;  // exported name -> symbol
  std::vector<std::string> everything_of;    // module symbols, in order
};

// A position in the units of the document: line, start, end.
struct Span {
  std::int32_t line, start, end;
};

std::optional<Span> span_of(const scip::Occurrence& occurrence) {
  const std::vector<std::int32_t> r = occurrence_range(occurrence);
  if (r.size() == 3) return Span{r[0], r[1], r[2]};
  if (r.size() == 4 && r[0] == r[2]) return Span{r[0], r[1], r[3]};
  return std::nullopt;
}

// Only references count here: definitions, empty symbols and local symbols are skipped. A
// reference starting inside an export clause maps its text to its symbol. Outside the clauses, a
// module reference preceded on its line by "export *" and no " as " marks a wholesale re-export.
// `export * as ns from` is therefore not followed.
Exports exports_of(const scip::Document& document, const SourceFacts& facts,
                   const LineColumns& lines) {
  Exports out;
  for (const scip::Occurrence& occurrence : document.occurrences()) {
    const std::string& symbol = occurrence.symbol();
    const auto span = span_of(occurrence);
    if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0 || symbol.empty() ||
        is_local(symbol) || !span) {
      continue;
    }
    const auto start = byte_start(occurrence, lines);
    if (start && within_any(facts.export_clauses, *start)) {
      if (auto name = lines.slice(span->line, span->start, span->end); name && !is_module(symbol)) {
        out.named[std::string(*name)] = symbol;  // of `a as b`, b comes last
      }
      continue;
    }
    // Outside export clauses, only module references matter, and only to detect `export * from`.
    if (!is_module(symbol)) continue;
    const auto before = lines.slice(span->line, 0, span->start);
    if (before && before->find("export *") != std::string_view::npos &&
        before->find(" as ") == std::string_view::npos) {
      out.everything_of.push_back(symbol);
    }
  }
  return out;
}

class ModuleExports {
 public:
  explicit ModuleExports(std::map<std::string, Exports> modules) : modules_(std::move(modules)) {}

  bool knows(const std::string& module) const { return modules_.contains(module); }

  // The symbol `module` exports as `name`, through its re-exports.
  std::optional<std::string> find(const std::string& module, const std::string& name) const {
    std::set<std::string> seen;
    return find(module, name, seen);
  }

 private:
  // Search is depth first. A module's own named exports win over its re-exports, which are tried
  // in order, so the nearest binding is found first. `seen` is shared across branches: if a
  // re-exports b and b re-exports a, the second visit to a returns nullopt, and a module reached
  // by two paths is searched once.
  std::optional<std::string> find(const std::string& module, const std::string& name,
                                  std::set<std::string>& seen) const {
    const auto at = modules_.find(module);
    if (at == modules_.end() || !seen.insert(module).second) return std::nullopt;
    if (auto named = at->second.named.find(name); named != at->second.named.end()) {
      return named->second;
    }
    for (const std::string& other : at->second.everything_of) {
      if (auto found = find(other, name, seen)) return found;
    }
    return std::nullopt;
  }

  std::map<std::string, Exports> modules_;
};

}  // namespace

std::size_t attach_namespace_members(scip::Index& index, const FactsByPath& facts) {
  std::map<std::string, Exports> modules;
  for (const scip::Document& document : index.documents()) {
    const auto found = facts.find(document.relative_path());
    if (found == facts.end()) continue;
    // Only the document's first module definition names its table, and documents without facts are
    // skipped, because export clauses come from the facts.
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0 &&
          is_module(occurrence.symbol())) {
        modules[occurrence.symbol()] = exports_of(
            document, found->second, LineColumns(found->second.text, column_unit(document)));
        break;
      }
    }
  }
  const ModuleExports exports(std::move(modules));
  std::size_t changed = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    if (found == facts.end()) continue;
    const LineColumns lines(found->second.text, column_unit(document));
    // A local symbol defined in the document is a real local binding, so its references are left
    // alone.
    std::set<std::string> defined;
    // Module references by line and end.
    std::map<std::pair<std::int32_t, std::int32_t>, std::string> module_ends;
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0) {
        defined.insert(occurrence.symbol());
      } else if (exports.knows(occurrence.symbol())) {
        if (const auto span = span_of(occurrence)) {
          module_ends[{span->line, span->end}] = occurrence.symbol();
        }
      }
    }
    for (scip::Occurrence& occurrence : *document.mutable_occurrences()) {
      const std::string& symbol = occurrence.symbol();
      const auto span = span_of(occurrence);
      // A reference at column 0 has no room for a dot before it.
      if (!is_local(symbol) || defined.contains(symbol) || !span || span->start == 0) continue;
      // In `checks.lowercase`, with checks on columns 10 to 16, lowercase starts at 17: the key
      // (line, 16) finds the module reference, and the slice from 16 to 17 must be ".".
      const auto module = module_ends.find({span->line, span->start - 1});
      if (module == module_ends.end() ||
          lines.slice(span->line, span->start - 1, span->start) != ".")
        continue;
      const auto name = lines.slice(span->line, span->start, span->end);
      if (!name) continue;
      // When no export matches the name, the reference keeps its local symbol.
      if (auto member = exports.find(module->second, std::string(*name))) {
        occurrence.set_symbol(*member);
        ++changed;
      }
    }
  }
  return changed;
}

}  // namespace dravik::unpacker::detail
