#include "dravik/symbols/class_constructor.h"

namespace dravik::symbols {
namespace {

// What a class's symbol ("…/X#") is followed by in its constructor's.
constexpr std::string_view kConstructor = "`<constructor>`().";

}  // namespace

std::optional<std::string> constructed_class(std::string_view symbol) {
  if (!symbol.ends_with(kConstructor)) return std::nullopt;
  const std::string_view type = symbol.substr(0, symbol.size() - kConstructor.size());
  if (!type.ends_with('#')) return std::nullopt;
  return std::string(type);
}

std::vector<std::string> class_constructors(sqlite::Database& conn,
                                            const std::vector<std::string>& symbols) {
  auto row = conn.prepare("SELECT 1 FROM global_symbols WHERE symbol = ?");
  std::vector<std::string> out;
  for (const std::string& symbol : symbols) {
    if (!symbol.ends_with('#')) continue;
    std::string constructor = symbol + std::string(kConstructor);
    row.reset();
    row.bind_all(constructor);
    if (row.step()) out.push_back(std::move(constructor));
  }
  return out;
}

}  // namespace dravik::symbols
