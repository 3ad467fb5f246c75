/*
 * Joins Python stubs to their modules, for stub documents whose facts say names are spelled. The
 * occurrences on the names each stub declares become definitions without an extent. Each top-level
 * stub definition that the module binds to another symbol is queued as a rename. All renames are
 * applied across the index once, after every stub has been visited, so `modules` still describes
 * the symbols as they stood before the call. `joined` is the number of renames gathered.
 */
#include "dravik/unpacker/stub_modules.h"

#include <set>
#include <utility>

#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/stub_paths.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/symbol_package.h"
#include "dravik/unpacker/symbol_renames.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

using symbols::DescriptorKind;

// Makes the occurrences on the names the stub declares definitions without
// an extent; returns how many it changed.
std::size_t mark_declarations(scip::Document& stub, const SourceFacts& facts) {
  // Declared names are matched to occurrences by their byte start alone.
  std::set<std::pair<std::int32_t, std::int32_t>> declared;
  for (const TextRange& name : facts.declared_names) {
    declared.emplace(name.start_line, name.start_character);
  }
  const LineColumns lines(facts.text, column_unit(stub));
  std::size_t changed = 0;
  for (scip::Occurrence& occurrence : *stub.mutable_occurrences()) {
    const auto start = byte_start(occurrence, lines);
    if (!is_global_symbol(occurrence.symbol()) || !start || !declared.contains(*start)) continue;
    // A definition that already lacks an extent is left as it is and not counted. A definition
    // with an extent loses it, and a reference, such as a later overload signature, becomes a
    // definition.
    const bool was_declaration = (occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0 &&
                                 occurrence_enclosing_range(occurrence).empty();
    if (was_declaration) continue;
    occurrence.set_symbol_roles(occurrence.symbol_roles() | SymbolRoles::DEFINITION);
    clear_enclosing_range(occurrence);
    ++changed;
  }
  return changed;
}

// True for a class, function or variable that `module` defines at its top
// level.
bool is_top_level(const symbols::ParsedSymbol& parsed, const std::string& module) {
  // There must be exactly one parent, the module: a method of a class also has the class among its
  // parents and is excluded.
  return parsed.parents.size() == 1 && parsed.parents.front() == module &&
         (parsed.kind == DescriptorKind::TYPE || parsed.kind == DescriptorKind::TERM ||
          parsed.kind == DescriptorKind::METHOD);
}

// Adds to `renames` each top-level definition of the stub that its module
// binds to another symbol.
void add_module_bindings(const scip::Document& stub, const ModuleTable& modules,
                         SymbolRenames& renames) {
  const std::optional<std::string> module = modules.module_of(stub.relative_path());
  const std::optional<std::string> implementation =
      module ? modules.module_file(*module) : std::nullopt;
  // Nothing is renamed when the stub has no module, the module has no file, or that file is itself
  // a stub.
  if (!implementation || symbols::is_stub_path(*implementation)) return;
  for (const scip::Occurrence& occurrence : stub.occurrences()) {
    const std::string& symbol = occurrence.symbol();
    if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) == 0 || !is_global_symbol(symbol)) {
      continue;
    }
    const auto parsed = symbols::parse_symbol(symbol);
    if (!parsed || !is_top_level(*parsed, *module)) continue;
    const std::optional<std::string> bound = modules.find(*module, parsed->name);
    // A name the module binds to the stub's own symbol needs no rename.
    if (bound && *bound != symbol) renames.add(symbol, *bound);
  }
}

}  // namespace

StubRepairCount join_stubs_to_modules(scip::Index& index, const FactsByPath& facts,
                                      const ModuleTable& modules) {
  StubRepairCount count;
  SymbolRenames renames;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    if (!symbols::is_stub_path(document.relative_path()) || found == facts.end() ||
        !found->second.names_spelled) {
      continue;
    }
    count.declared += mark_declarations(document, found->second);
    add_module_bindings(document, modules, renames);
  }
  // Renames take effect only here, after all stubs have added theirs.
  renames.apply(index);
  count.joined = renames.size();
  return count;
}

}  // namespace dravik::unpacker::detail
