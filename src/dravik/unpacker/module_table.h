// What the Python documents of a SCIP index define and import, module by
// module, for looking a name up as Python would. Private to the unpacker
// unit. Built once from an index and its documents' facts; immutable
// afterwards, so safe to read from several threads.
//
// A document's module is the one its own module symbol names (scip-python
// defines `pkg.api`/__init__: in pkg/api.py); of a module and its stub
// (pkg/api.pyi, which names the module too) the module counts, the stub only
// for a module without an implementation. A module knows its top-level
// definitions, the names its `from m import name` binds and the modules it
// star-imports, relative modules resolved against it. Looking a name up in
// a module follows its own definitions, then its `from m import name`, then
// its star imports, last first (a later star import rebinds the names of an
// earlier one). Only documents whose facts say that references stand on
// their symbol's name take part.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dravik/symbols/parsed_symbol.h"
#include "dravik/unpacker/index_repair.h"

namespace dravik::unpacker::detail {

// The module a module's own symbol names: "pkg.api" of `pkg.api`/__init__:
// and of `pkg.api`/; nullopt for every other symbol.
std::optional<std::string> module_named(const symbols::ParsedSymbol& parsed);

class ModuleTable {
 public:
  ModuleTable(const scip::Index& index, const FactsByPath& facts);

  // The module of the document at `path`.
  std::optional<std::string> module_of(const std::string& path) const;
  // The symbol the module `module` names itself by; nullopt for a module
  // no document holds.
  std::optional<std::string> module_symbol(const std::string& module) const;
  // The path of the document that holds `module`; nullopt when none does.
  std::optional<std::string> module_file(const std::string& module) const;
  // The symbol `name` takes in `module`, followed through its imports.
  std::optional<std::string> find(const std::string& module, const std::string& name) const;
  // The definition named `name` inside the one `wrong` names, else beside
  // it (in a module: followed through the module's imports).
  std::optional<std::string> near(const symbols::ParsedSymbol& wrong,
                                  const std::string& name) const;
  // Where the `from m import name` of the document at `path` takes the name
  // it binds as `bound` from: the module and the name there.
  std::optional<std::pair<std::string, std::string>> imported(const std::string& path,
                                                              const std::string& bound) const;
  // True when some import binds `name` with "as".
  bool is_alias(const std::string& name) const { return aliases_.contains(name); }

 private:
  struct Module {
    std::string path;                                // the document that holds it
    std::string symbol;                              // the module's own symbol
    std::map<std::string, std::string> definitions;  // top-level name -> symbol
    std::map<std::string, std::pair<std::string, std::string>> imported;  // bound -> module, name
    std::vector<std::string> star_imports;
  };

  void add_document(const scip::Document& document, const SourceFacts& facts);
  std::optional<std::string> find(const std::string& module, const std::string& name,
                                  std::set<std::pair<std::string, std::string>>& seen) const;

  std::map<std::string, Module> modules_;
  std::map<std::string, std::string> module_of_path_;
  std::map<std::string, std::string> definitions_;  // definition_key -> symbol
  std::set<std::string> aliases_;
};

}  // namespace dravik::unpacker::detail
