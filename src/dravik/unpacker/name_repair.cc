#include "dravik/unpacker/name_repair.h"

#include <map>
#include <set>
#include <utility>

#include "dravik/base/text.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

using symbols::DescriptorKind;
using symbols::ParsedSymbol;
using Position = std::pair<std::int32_t, std::int32_t>;  // line, byte column

// The module a module's own symbol names: "pkg.api" of `pkg.api`/__init__:
// and of `pkg.api`/; nullopt for every other symbol.
std::optional<std::string> module_named(const ParsedSymbol& parsed) {
  if (parsed.kind == DescriptorKind::META && parsed.name == "__init__" &&
      parsed.parents.size() == 1) {
    return parsed.parents.front();
  }
  if (parsed.kind != DescriptorKind::NAMESPACE) return std::nullopt;
  std::string module;
  for (const std::string& parent : parsed.parents) module += parent + ".";
  return module + parsed.name;
}

bool is_package_file(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return name == "__init__.py" || name == "__init__.pyi";
}

// The absolute name of the module `written` in an import of the module
// `current` (a package's __init__ when `current_is_package`); nullopt when
// its leading dots climb above the top.
std::optional<std::string> absolute_module(const std::string& written, std::string current,
                                           bool current_is_package) {
  const std::size_t dots = written.find_first_not_of('.');
  const std::size_t level = dots == std::string::npos ? written.size() : dots;
  if (level == 0) return written;
  auto drop_last = [](std::string& module) {
    if (module.empty()) return false;
    const std::size_t dot = module.rfind('.');
    module = dot == std::string::npos ? std::string() : module.substr(0, dot);
    return true;
  };
  if (!current_is_package && !drop_last(current)) return std::nullopt;
  for (std::size_t up = 1; up < level; ++up) {
    if (!drop_last(current)) return std::nullopt;
  }
  const std::string rest = written.substr(level);
  if (rest.empty()) return current;
  return current.empty() ? rest : current + "." + rest;
}

// The key of the definition named `name` whose enclosing names are
// `parents` in `package`.
std::string definition_key(const std::string& package, const std::vector<std::string>& parents,
                           const std::string& name) {
  std::string key = package;
  for (const std::string& parent : parents) key += '\n' + parent;
  return key + '\n' + name;
}

bool is_global(const std::string& symbol) {
  return !symbol.empty() && !symbol.starts_with("local ");
}

// What the documents define and import, module by module.
class Modules {
 public:
  Modules(const scip::Index& index, const FactsByPath& facts) {
    for (const scip::Document& document : index.documents()) {
      const auto found = facts.find(document.relative_path());
      if (found == facts.end() || !found->second.names_spelled) continue;
      aliases_.insert(found->second.import_aliases.begin(), found->second.import_aliases.end());
      add_document(document, found->second);
    }
  }

  std::optional<std::string> module_of(const std::string& path) const {
    const auto found = module_of_path_.find(path);
    if (found == module_of_path_.end()) return std::nullopt;
    return found->second;
  }

  // The symbol `name` takes in `module`, followed through its imports.
  std::optional<std::string> find(const std::string& module, const std::string& name) const {
    std::set<std::pair<std::string, std::string>> seen;
    return find(module, name, seen);
  }

  // The definition named `name` inside the one `wrong` names, else beside
  // it (in a module, followed through its imports).
  std::optional<std::string> near(const ParsedSymbol& wrong, const std::string& name) const {
    std::vector<std::string> inside = wrong.parents;
    inside.push_back(wrong.name);
    for (const std::string& key : {definition_key(wrong.package, inside, name),
                                   definition_key(wrong.package, wrong.parents, name)}) {
      if (auto found = definitions_.find(key); found != definitions_.end()) return found->second;
    }
    if (wrong.parents.size() == 1) return find(wrong.parents.front(), name);
    return std::nullopt;
  }

  bool is_alias(const std::string& name) const { return aliases_.contains(name); }

  // Where the document's `from m import name` takes `bound` from.
  std::optional<std::pair<std::string, std::string>> imported(const std::string& path,
                                                              const std::string& bound) const {
    const auto module = module_of(path);
    if (!module) return std::nullopt;
    const auto& names = modules_.at(*module).imported;
    const auto found = names.find(bound);
    if (found == names.end()) return std::nullopt;
    return found->second;
  }

 private:
  struct Module {
    std::map<std::string, std::string> definitions;  // top-level name -> symbol
    std::map<std::string, std::pair<std::string, std::string>> imported;  // bound -> module, name
    std::vector<std::string> star_imports;
  };

  void add_document(const scip::Document& document, const SourceFacts& facts) {
    std::optional<std::string> module;
    std::vector<std::pair<ParsedSymbol, std::string>> top_level;  // with their symbols
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) == 0 ||
          !is_global(occurrence.symbol())) {
        continue;
      }
      std::optional<ParsedSymbol> parsed = symbols::parse_symbol(occurrence.symbol());
      if (!parsed) continue;
      if (auto named = module_named(*parsed)) {
        if (!module) module = named;
        continue;
      }
      definitions_.try_emplace(definition_key(parsed->package, parsed->parents, parsed->name),
                               occurrence.symbol());
      if (parsed->parents.size() == 1)
        top_level.emplace_back(std::move(*parsed), occurrence.symbol());
    }
    if (!module) return;
    module_of_path_.emplace(document.relative_path(), *module);
    auto [entry, inserted] = modules_.try_emplace(*module);
    if (!inserted) return;  // two files of one module: the first one counts
    Module& own = entry->second;
    for (const auto& [parsed, symbol] : top_level) {
      if (parsed.parents.front() == *module &&
          (parsed.kind == DescriptorKind::TYPE || parsed.kind == DescriptorKind::TERM ||
           parsed.kind == DescriptorKind::METHOD)) {
        own.definitions.try_emplace(parsed.name, symbol);
      }
    }
    const bool package = is_package_file(document.relative_path());
    for (const std::string& written : facts.star_imports) {
      if (auto absolute = absolute_module(written, *module, package)) {
        own.star_imports.push_back(*absolute);
      }
    }
    for (const ImportedName& name : facts.imported_names) {
      if (auto absolute = absolute_module(name.module, *module, package)) {
        own.imported.try_emplace(name.bound, *absolute, name.name);
      }
    }
  }

  std::optional<std::string> find(const std::string& module, const std::string& name,
                                  std::set<std::pair<std::string, std::string>>& seen) const {
    if (!seen.emplace(module, name).second) return std::nullopt;
    const auto found = modules_.find(module);
    if (found == modules_.end()) return std::nullopt;
    const Module& own = found->second;
    if (auto defined = own.definitions.find(name); defined != own.definitions.end()) {
      return defined->second;
    }
    if (auto imported = own.imported.find(name); imported != own.imported.end()) {
      if (auto symbol = find(imported->second.first, imported->second.second, seen)) return symbol;
    }
    // A later star import rebinds the names of an earlier one.
    for (auto star = own.star_imports.rbegin(); star != own.star_imports.rend(); ++star) {
      if (auto symbol = find(*star, name, seen)) return symbol;
    }
    return std::nullopt;
  }

  std::map<std::string, Module> modules_;
  std::map<std::string, std::string> module_of_path_;
  std::map<std::string, std::string> definitions_;  // definition_key -> symbol
  std::set<std::string> aliases_;
};

// What becomes of one reference.
struct Verdict {
  enum { keep, reattach, drop } action = keep;
  std::string symbol;  // for reattach
};

// Judges the references of one document.
class DocumentNames {
 public:
  DocumentNames(const Modules& modules, const scip::Document& document, const SourceFacts& facts)
      : modules_(modules),
        path_(document.relative_path()),
        facts_(facts),
        lines_(facts.text, column_unit(document)),
        module_(modules.module_of(path_)) {
    // Where each reference to a module ends, for `module.name`.
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      const std::vector<std::int32_t> range = occurrence_range(occurrence);
      if (!is_global(occurrence.symbol()) || range.size() < 3) continue;
      const std::optional<ParsedSymbol> parsed = symbols::parse_symbol(occurrence.symbol());
      const std::optional<std::string> module = parsed ? module_named(*parsed) : std::nullopt;
      const std::int32_t end_line = range.size() == 4 ? range[2] : range[0];
      const auto end = lines_.byte_column(end_line, range.back());
      if (module && end) module_ends_.emplace(Position{end_line, *end}, *module);
    }
  }

  Verdict judge(const scip::Occurrence& occurrence) const {
    if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0 ||
        !is_global(occurrence.symbol())) {
      return {};
    }
    const std::vector<std::int32_t> range = occurrence_range(occurrence);
    if (range.size() != 3 && !(range.size() == 4 && range[0] == range[2])) return {};
    const std::int32_t line = range[0];
    const std::optional<ParsedSymbol> parsed = symbols::parse_symbol(occurrence.symbol());
    if (!parsed || module_named(*parsed)) return {};
    const auto text = lines_.slice(line, range[1], range.back());
    const auto start = lines_.byte_column(line, range[1]);
    // Only a name can be looked up: the indexer's range over `a as a` or a
    // quoted annotation is left as it is.
    if (!text || !start || *text == parsed->name || !text::is_identifier(*text)) return {};
    const std::string name(*text);
    if (within_any(facts_.export_lists, {line, *start})) return {};

    std::optional<std::string> found;
    if (range[1] > 0 && lines_.slice(line, range[1] - 1, range[1]) == ".") {
      const auto module = module_ends_.find({line, *start - 1});
      found = module != module_ends_.end() ? modules_.find(module->second, name)
                                           : modules_.near(*parsed, name);
    } else {
      if (auto imported = modules_.imported(path_, name)) {
        found = modules_.find(imported->first, imported->second);
      } else if (module_) {
        found = modules_.find(*module_, name);
      }
      if (!found) found = modules_.near(*parsed, name);
    }
    if (found) {
      if (*found == occurrence.symbol()) return {};
      return {Verdict::reattach, *found};
    }
    if (modules_.is_alias(name)) return {};
    return {Verdict::drop, {}};
  }

 private:
  const Modules& modules_;
  const std::string path_;
  const SourceFacts& facts_;
  const SourceLines lines_;
  const std::optional<std::string> module_;
  std::map<Position, std::string> module_ends_;
};

}  // namespace

NameRepairCount repair_occurrence_names(scip::Index& index, const FactsByPath& facts) {
  const Modules modules(index, facts);
  NameRepairCount count;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    if (found == facts.end() || !found->second.names_spelled) continue;
    const DocumentNames names(modules, document, found->second);
    auto* occurrences = document.mutable_occurrences();
    const int before = occurrences->size();
    int kept = 0;
    for (int i = 0; i < before; ++i) {
      const Verdict verdict = names.judge(occurrences->Get(i));
      if (verdict.action == Verdict::drop) {
        ++count.dropped;
        continue;
      }
      if (verdict.action == Verdict::reattach) {
        occurrences->Mutable(i)->set_symbol(verdict.symbol);
        ++count.reattached;
      }
      if (kept != i) occurrences->SwapElements(kept, i);
      ++kept;
    }
    occurrences->DeleteSubrange(kept, before - kept);
  }
  return count;
}

}  // namespace dravik::unpacker::detail
