#include "dravik/symbols/class_constructor.h"

#include <array>

namespace dravik::symbols {
namespace {

// What a class's symbol ("…/X#") is followed by in its constructor's: the
// TypeScript indexer's one constructor, and the Java indexer's, whose
// overloads are "`<init>`(+1).", "`<init>`(+2)." and so on.
constexpr std::string_view kConstructor = "`<constructor>`().";
constexpr std::string_view kJavaConstructor = "`<init>`(";

}  // namespace

std::optional<std::string> constructed_class(std::string_view symbol) {
  std::size_t at = std::string_view::npos;
  if (symbol.ends_with(kConstructor)) {
    at = symbol.size() - kConstructor.size();
  } else if (symbol.ends_with(").")) {
    at = symbol.rfind(kJavaConstructor);
  }
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view type = symbol.substr(0, at);
  if (!type.ends_with('#')) return std::nullopt;
  return std::string(type);
}

std::vector<std::string> class_constructors(sqlite::Database& conn,
                                            const std::vector<std::string>& symbols) {
  auto exact = conn.prepare("SELECT 1 FROM global_symbols WHERE symbol = ?");
  // The symbols that start with the Java constructor's prefix: those above
  // it and below it with "(" raised to ")".
  auto java = conn.prepare(
      "SELECT symbol FROM global_symbols WHERE symbol > ? AND symbol < ? ORDER BY symbol");
  std::vector<std::string> out;
  for (const std::string& symbol : symbols) {
    if (!symbol.ends_with('#')) continue;
    std::string constructor = symbol + std::string(kConstructor);
    exact.reset();
    exact.bind_all(constructor);
    if (exact.step()) out.push_back(std::move(constructor));
    const std::string prefix = symbol + std::string(kJavaConstructor);
    java.reset();
    java.bind_all(prefix, prefix.substr(0, prefix.size() - 1) + ")");
    while (java.step()) {
      std::string found = java.column_text(0);
      if (constructed_class(found) == symbol) out.push_back(std::move(found));
    }
  }
  return out;
}

}  // namespace dravik::symbols
