#include "dravik/unpacker/index_repair.h"

#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

bool is_local_symbol(const std::string& symbol) { return symbol.starts_with("local "); }

}  // namespace

std::size_t add_missing_symbol_information(scip::Index& index) {
  std::unordered_set<std::string> known;
  for (const scip::Document& document : index.documents()) {
    for (const scip::SymbolInformation& info : document.symbols()) known.insert(info.symbol());
  }
  std::size_t added = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      const std::string& symbol = occurrence.symbol();
      if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) == 0 || symbol.empty() ||
          is_local_symbol(symbol) || known.contains(symbol)) {
        continue;
      }
      document.add_symbols()->set_symbol(symbol);
      known.insert(symbol);
      ++added;
    }
  }
  return added;
}

std::size_t keep_only_documents(scip::Index& index, const std::unordered_set<std::string>& keep) {
  auto* documents = index.mutable_documents();
  const int before = documents->size();
  int kept = 0;
  std::unordered_set<std::string> seen;
  for (int i = 0; i < before; ++i) {
    const std::string& path = documents->Get(i).relative_path();
    if (!keep.contains(path) || !seen.insert(path).second) continue;
    if (kept != i) documents->SwapElements(kept, i);
    ++kept;
  }
  documents->DeleteSubrange(kept, before - kept);
  return static_cast<std::size_t>(before - kept);
}

std::size_t mark_import_occurrences(scip::Index& index, const ImportStatements& imports) {
  std::size_t marked = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const std::vector<TextRange> statements = imports(document.relative_path());
    if (statements.empty()) continue;
    for (scip::Occurrence& occurrence : *document.mutable_occurrences()) {
      const std::int32_t roles = occurrence.symbol_roles();
      if ((roles & (SymbolRoles::DEFINITION | SymbolRoles::IMPORT)) != 0 ||
          occurrence.range_size() < 3) {
        continue;
      }
      const std::pair start{occurrence.range(0), occurrence.range(1)};
      for (const TextRange& statement : statements) {
        if (std::pair{statement.start_line, statement.start_character} <= start &&
            start < std::pair{statement.end_line, statement.end_character}) {
          occurrence.set_symbol_roles(roles | SymbolRoles::IMPORT);
          ++marked;
          break;
        }
      }
    }
  }
  return marked;
}

namespace {

using Start = std::pair<std::int32_t, std::int32_t>;

// The global symbols of the occurrences that start at each position, the
// definitions and the references apart.
struct SymbolsAt {
  std::map<Start, std::vector<std::string>> defined;
  std::map<Start, std::vector<std::string>> referenced;

  explicit SymbolsAt(const scip::Document& document) {
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      const std::vector<std::int32_t> range = occurrence_range(occurrence);
      const std::string& symbol = occurrence.symbol();
      if (range.size() < 3 || symbol.empty() || is_local_symbol(symbol)) continue;
      auto& at = (occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0 ? defined : referenced;
      at[{range[0], range[1]}].push_back(symbol);
    }
  }

  static const std::vector<std::string>& at(const std::map<Start, std::vector<std::string>>& map,
                                            const TextRange& name) {
    static const std::vector<std::string> none;
    const auto found = map.find({name.start_line, name.start_character});
    return found == map.end() ? none : found->second;
  }
};

scip::SymbolInformation& information_of(scip::Document& document, const std::string& symbol) {
  for (scip::SymbolInformation& info : *document.mutable_symbols()) {
    if (info.symbol() == symbol) return info;
  }
  scip::SymbolInformation* added = document.add_symbols();
  added->set_symbol(symbol);
  return *added;
}

// Gives `info` an implementation relationship to `supertype`; false when it
// had one.
bool relate(scip::SymbolInformation& info, const std::string& supertype) {
  for (scip::Relationship& relationship : *info.mutable_relationships()) {
    if (relationship.symbol() != supertype) continue;
    if (relationship.is_implementation()) return false;
    relationship.set_is_implementation(true);
    return true;
  }
  scip::Relationship* added = info.add_relationships();
  added->set_symbol(supertype);
  added->set_is_implementation(true);
  return true;
}

}  // namespace

std::size_t add_declared_supertypes(scip::Index& index, const DeclaredSupertypesOf& supertypes) {
  std::size_t added = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const std::vector<DeclaredSupertypes> declarations = supertypes(document.relative_path());
    if (declarations.empty()) continue;
    const SymbolsAt symbols(document);
    for (const DeclaredSupertypes& declaration : declarations) {
      for (const std::string& type : SymbolsAt::at(symbols.defined, declaration.name)) {
        for (const TextRange& name : declaration.supertypes) {
          for (const std::string& supertype : SymbolsAt::at(symbols.referenced, name)) {
            if (supertype != type && relate(information_of(document, type), supertype)) ++added;
          }
        }
      }
    }
  }
  return added;
}

}  // namespace dravik::unpacker::detail
