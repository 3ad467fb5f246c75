#include "dravik/unpacker/index_repair.h"

#include <string>
#include <unordered_set>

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
  for (int i = 0; i < before; ++i) {
    if (!keep.contains(documents->Get(i).relative_path())) continue;
    if (kept != i) documents->SwapElements(kept, i);
    ++kept;
  }
  documents->DeleteSubrange(kept, before - kept);
  return static_cast<std::size_t>(before - kept);
}

}  // namespace dravik::unpacker::detail
