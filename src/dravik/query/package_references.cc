#include "dravik/query/package_references.h"

#include <vector>

#include "dravik/unpacker/symbol_package.h"
#include "dravik/unpacker/symbol_roles.h"

namespace dravik::query {
namespace {

// The ids of the package's symbols, and of those among them that
// `descriptors` names (all of them without it).
struct PackageSymbols {
  std::vector<std::int64_t> all;
  std::vector<std::int64_t> asked;
};

PackageSymbols package_symbols(sqlite::Database& conn, std::string_view manager,
                               std::string_view name,
                               const std::optional<std::string>& descriptors) {
  // The name is looked for as text first; the package identity decides.
  PackageSymbols out;
  auto rows = conn.prepare("SELECT id, symbol FROM global_symbols WHERE instr(symbol, ?) > 0");
  rows.bind_all(name);
  while (rows.step()) {
    const std::string symbol = rows.column_text(1);
    const auto package = unpacker::parse_symbol_package(symbol);
    if (!package || package->manager != manager || package->name != name ||
        unpacker::merges_into_another_scope(symbol)) {
      continue;
    }
    out.all.push_back(rows.column_int64(0));
    if (!descriptors || unpacker::symbol_descriptors(symbol) == *descriptors) {
      out.asked.push_back(rows.column_int64(0));
    }
  }
  return out;
}

// The files with a mention of one of `ids` that has (or lacks) the
// definition role.
std::set<std::string> files_mentioning(sqlite::Database& conn, const std::vector<std::int64_t>& ids,
                                       bool definitions) {
  auto documents = conn.prepare(
      "SELECT DISTINCT d.relative_path FROM mentions m JOIN chunks c ON c.id = m.chunk_id "
      "JOIN documents d ON d.id = c.document_id WHERE m.symbol_id = ? AND ((m.role & ?) <> 0) = ?");
  std::set<std::string> files;
  for (std::int64_t id : ids) {
    documents.bind_all(id, unpacker::SymbolRoles::DEFINITION, definitions ? 1 : 0);
    while (documents.step()) files.insert(documents.column_text(0));
    documents.reset();
  }
  return files;
}

}  // namespace

std::set<std::string> files_using_package(sqlite::Database& conn, std::string_view manager,
                                          std::string_view name,
                                          const std::optional<std::string>& descriptors) {
  const PackageSymbols symbols = package_symbols(conn, manager, name, descriptors);
  std::set<std::string> files = files_mentioning(conn, symbols.asked, /*definitions=*/false);
  for (const std::string& own : files_mentioning(conn, symbols.all, /*definitions=*/true)) {
    files.erase(own);
  }
  return files;
}

}  // namespace dravik::query
