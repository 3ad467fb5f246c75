/*
 * Builds one entry per module from the definitions in each eligible document. The first module
 * symbol a document defines names its module, and its top-level types, terms and methods become
 * that module's definitions. Its from-imports and star imports, made absolute against the module,
 * become lookup edges. Every definition is also kept in one map keyed by package, enclosing names
 * and name, which serves near. find resolves a name recursively through definitions, then
 * from-imports, then star imports, and carries a set of visited (module, name) pairs so that an
 * import cycle ends in nullopt.
 */
#include "dravik/unpacker/module_table.h"

#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/stub_paths.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

using symbols::DescriptorKind;
using symbols::ParsedSymbol;

bool is_package_file(const std::string& path) {
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is taken as the
  // file name.
  const std::string name = path.substr(path.rfind('/') + 1);
  return name == "__init__.py" || name == "__init__.pyi";
}

// The absolute name of the module `written` in an import of the module
// `current` (a package's __init__ when `current_is_package`); nullopt when
// its leading dots climb above the top.
std::optional<std::string> absolute_module(const std::string& written, std::string current,
                                           bool current_is_package) {
  const std::size_t dots = written.find_first_not_of('.');
  // The number of leading dots is the relative level. A name made only of dots, such as "..", has
  // a level equal to its length.
  const std::size_t level = dots == std::string::npos ? written.size() : dots;
  if (level == 0) return written;
  auto drop_last = [](std::string& module) {
    if (module.empty()) return false;
    const std::size_t dot = module.rfind('.');
    module = dot == std::string::npos ? std::string() : module.substr(0, dot);
    return true;
  };
  // A plain module's relative import starts from its package, so its own last name is dropped
  // first; a package's __init__ already is the package. Example: `..x` in module `a.b.c` drops
  // `c`, then `b`, giving `a.x`.
  if (!current_is_package && !drop_last(current)) return std::nullopt;
  for (std::size_t up = 1; up < level; ++up) {
    if (!drop_last(current)) return std::nullopt;
  }
  const std::string rest = written.substr(level);
  // `from . import x` has an empty rest and names the package itself. Once the climb reaches the
  // top, current is empty and the rest alone is the name.
  if (rest.empty()) return current;
  return current.empty() ? rest : current + "." + rest;
}

// The key of the definition named `name` whose enclosing names are
// `parents` in `package`.
std::string definition_key(const std::string& package, const std::vector<std::string>& parents,
                           const std::string& name) {
  std::string key = package;
  // Example: package P, parents {m, C} and name f give the key "P\nm\nC\nf".
  for (const std::string& parent : parents) key += '\n' + parent;
  return key + '\n' + name;
}

}  // namespace

std::optional<std::string> module_named(const ParsedSymbol& parsed) {
  if (parsed.kind == DescriptorKind::META && parsed.name == "__init__" &&
      parsed.parents.size() == 1) {
    return parsed.parents.front();
  }
  // A namespace symbol's parents and name are joined by dots, so parents {pkg} and name api give
  // "pkg.api".
  if (parsed.kind != DescriptorKind::NAMESPACE) return std::nullopt;
  std::string module;
  for (const std::string& parent : parsed.parents) module += parent + ".";
  return module + parsed.name;
}

ModuleTable::ModuleTable(const scip::Index& index, const FactsByPath& facts) {
  // Modules first: a module's stub stands for it only where it has none.
  for (const bool stubs : {false, true}) {
    for (const scip::Document& document : index.documents()) {
      const auto found = facts.find(document.relative_path());
      if (symbols::is_stub_path(document.relative_path()) != stubs || found == facts.end() ||
          !found->second.names_spelled) {
        continue;
      }
      // Aliases are gathered from every eligible document, including documents that define no
      // module.
      aliases_.insert(found->second.import_aliases.begin(), found->second.import_aliases.end());
      add_document(document, found->second);
    }
  }
}

void ModuleTable::add_document(const scip::Document& document, const SourceFacts& facts) {
  std::optional<std::pair<std::string, std::string>> module;    // name, symbol
  std::vector<std::pair<ParsedSymbol, std::string>> top_level;  // with their symbols
  for (const scip::Occurrence& occurrence : document.occurrences()) {
    const std::string& symbol = occurrence.symbol();
    // Only definitions of global symbols count; other references and local symbols are skipped.
    if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) == 0 || symbol.empty() ||
        symbol.starts_with("local ")) {
      continue;
    }
    std::optional<ParsedSymbol> parsed = symbols::parse_symbol(symbol);
    if (!parsed) continue;
    if (auto named = module_named(*parsed)) {
      // The first module symbol in the document names its module; any later module symbols are
      // ignored.
      if (!module) module.emplace(*named, symbol);
      continue;
    }
    // Every definition enters the global key map, even from a document without a module symbol.
    // For a repeated key, the first symbol stays.
    definitions_.try_emplace(definition_key(parsed->package, parsed->parents, parsed->name),
                             symbol);
    // A definition with exactly one parent sits directly in a module, so only these are candidates
    // for the module's top-level names.
    if (parsed->parents.size() == 1) top_level.emplace_back(std::move(*parsed), symbol);
  }
  if (!module) return;
  const std::string& name = module->first;
  // The path is mapped to its module even when another file already holds that module; imported()
  // later turns such a path away.
  module_of_path_.emplace(document.relative_path(), name);
  auto [entry, inserted] = modules_.try_emplace(name);
  if (!inserted) return;  // two files of one module: the first one counts
  Module& own = entry->second;
  own.path = document.relative_path();
  own.symbol = module->second;
  for (const auto& [parsed, symbol] : top_level) {
    // The one parent must be this document's module, so top-level definitions belonging to other
    // modules are not added to this one.
    if (parsed.parents.front() == name &&
        (parsed.kind == DescriptorKind::TYPE || parsed.kind == DescriptorKind::TERM ||
         parsed.kind == DescriptorKind::METHOD)) {
      own.definitions.try_emplace(parsed.name, symbol);
    }
  }
  const bool package = is_package_file(document.relative_path());
  for (const std::string& written : facts.star_imports) {
    if (auto absolute = absolute_module(written, name, package)) {
      own.star_imports.push_back(*absolute);
    }
  }
  for (const ImportedName& imported : facts.imported_names) {
    if (auto absolute = absolute_module(imported.module, name, package)) {
      // The first binding of a name wins. A binding whose module climbs above the top is left out.
      own.imported.try_emplace(imported.bound, *absolute, imported.name);
    }
  }
}

std::optional<std::string> ModuleTable::module_of(const std::string& path) const {
  const auto found = module_of_path_.find(path);
  if (found == module_of_path_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> ModuleTable::module_symbol(const std::string& module) const {
  const auto found = modules_.find(module);
  if (found == modules_.end()) return std::nullopt;
  return found->second.symbol;
}

std::optional<std::string> ModuleTable::module_file(const std::string& module) const {
  const auto found = modules_.find(module);
  if (found == modules_.end()) return std::nullopt;
  return found->second.path;
}

std::optional<std::string> ModuleTable::find(const std::string& module,
                                             const std::string& name) const {
  std::set<std::pair<std::string, std::string>> seen;
  return find(module, name, seen);
}

std::optional<std::string> ModuleTable::find(
    const std::string& module, const std::string& name,
    std::set<std::pair<std::string, std::string>>& seen) const {
  // A (module, name) pair already tried in this lookup ends the branch, so modules that import
  // each other return nullopt instead of recursing without end.
  if (!seen.emplace(module, name).second) return std::nullopt;
  const auto found = modules_.find(module);
  if (found == modules_.end()) return std::nullopt;
  const Module& own = found->second;
  if (auto defined = own.definitions.find(name); defined != own.definitions.end()) {
    return defined->second;
  }
  // A from-import that does not resolve falls through to the star imports instead of ending the
  // lookup.
  if (auto imported = own.imported.find(name); imported != own.imported.end()) {
    if (auto symbol = find(imported->second.first, imported->second.second, seen)) return symbol;
  }
  // Star imports are searched last first, so a later `from m import *` shadows an earlier one.
  for (auto star = own.star_imports.rbegin(); star != own.star_imports.rend(); ++star) {
    if (auto symbol = find(*star, name, seen)) return symbol;
  }
  return std::nullopt;
}

std::optional<std::string> ModuleTable::near(const ParsedSymbol& wrong,
                                             const std::string& name) const {
  // The first key looks for `name` as a member of the wrongly named symbol; the second looks for
  // it as a sibling of that symbol.
  std::vector<std::string> inside = wrong.parents;
  inside.push_back(wrong.name);
  for (const std::string& key : {definition_key(wrong.package, inside, name),
                                 definition_key(wrong.package, wrong.parents, name)}) {
    if (auto found = definitions_.find(key); found != definitions_.end()) return found->second;
  }
  // For a top-level symbol, the sibling search also follows its module's imports through find,
  // which starts with a fresh visited set.
  if (wrong.parents.size() == 1) return find(wrong.parents.front(), name);
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> ModuleTable::imported(
    const std::string& path, const std::string& bound) const {
  const auto module = module_of(path);
  if (!module) return std::nullopt;
  // module_of_path_ entries are added only together with a modules_ entry of the same name, so at
  // always finds one.
  const Module& own = modules_.at(*module);
  // The imports recorded for a module belong to its first file, so they are not used for a second
  // file of the same module.
  if (own.path != path) return std::nullopt;  // another file of the module
  const auto found = own.imported.find(bound);
  if (found == own.imported.end()) return std::nullopt;
  return found->second;
}

}  // namespace dravik::unpacker::detail
