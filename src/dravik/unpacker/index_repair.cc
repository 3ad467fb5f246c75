#include "dravik/unpacker/index_repair.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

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

}  // namespace dravik::unpacker::detail
