#include "dravik/query/package_references.h"

#include <set>

#include "dravik/unpacker/symbol_package.h"
#include "dravik/unpacker/symbol_roles.h"

namespace dravik::query {

std::optional<std::string> symbol_descriptors(std::string_view symbol) {
  if (symbol.starts_with("local ")) return std::nullopt;
  std::size_t pos = 0;
  for (int component = 0; component < 4; ++component) {
    while (pos < symbol.size() && symbol[pos] == ' ') ++pos;
    if (pos == symbol.size()) return std::nullopt;
    if (symbol[pos] == '`') {
      const std::size_t close = symbol.find('`', pos + 1);
      if (close == std::string_view::npos) return std::nullopt;
      pos = close + 1;
    } else {
      pos = std::min(symbol.find(' ', pos), symbol.size());
    }
  }
  if (pos < symbol.size() && symbol[pos] == ' ') ++pos;
  return std::string(symbol.substr(pos));
}

PackageFiles files_referencing_package(sqlite::Database& conn, std::string_view manager,
                                       std::string_view name,
                                       const std::optional<std::string>& descriptors,
                                       std::size_t limit) {
  // The name is looked for as text first; the package identity decides.
  std::vector<std::int64_t> symbol_ids;
  {
    auto rows = conn.prepare("SELECT id, symbol FROM global_symbols WHERE instr(symbol, ?) > 0");
    rows.bind_all(name);
    while (rows.step()) {
      const std::string symbol = rows.column_text(1);
      const auto package = unpacker::parse_symbol_package(symbol);
      if (!package || package->manager != manager || package->name != name) continue;
      if (descriptors && symbol_descriptors(symbol) != *descriptors) continue;
      symbol_ids.push_back(rows.column_int64(0));
    }
  }
  std::set<std::string> files;
  auto documents = conn.prepare(
      "SELECT DISTINCT d.relative_path FROM mentions m JOIN chunks c ON c.id = m.chunk_id "
      "JOIN documents d ON d.id = c.document_id WHERE m.symbol_id = ? AND (m.role & ?) = 0");
  PackageFiles result;
  for (std::int64_t id : symbol_ids) {
    documents.bind_all(id, unpacker::SymbolRoles::DEFINITION);
    while (documents.step()) files.insert(documents.column_text(0));
    documents.reset();
  }
  for (const std::string& file : files) {
    if (result.files.size() == limit) {
      result.truncated = true;
      break;
    }
    result.files.push_back(file);
  }
  return result;
}

}  // namespace dravik::query
