#include "dravik/unpacker/symbol_package.h"

namespace dravik::unpacker {
namespace {

// The package name SCIP writes for an unspecified package.
constexpr std::string_view UNSPECIFIED_PACKAGE_TOKEN = ".";

}  // namespace

namespace detail {

std::vector<std::string> split_backtick_aware_tokens(std::string_view symbol,
                                                     std::size_t max_tokens) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  while (tokens.size() < max_tokens && pos < symbol.size()) {
    while (pos < symbol.size() && symbol[pos] == ' ') ++pos;
    if (pos == symbol.size()) break;
    if (symbol[pos] == '`') {
      std::size_t close = symbol.find('`', pos + 1);
      if (close == std::string_view::npos) {
        tokens.emplace_back(symbol.substr(pos));
        break;
      }
      tokens.emplace_back(symbol.substr(pos + 1, close - pos - 1));
      pos = close + 1;
    } else {
      std::size_t end = symbol.find(' ', pos);
      if (end == std::string_view::npos) end = symbol.size();
      tokens.emplace_back(symbol.substr(pos, end - pos));
      pos = end;
    }
  }
  return tokens;
}

}  // namespace detail

std::optional<SymbolPackage> parse_symbol_package(std::string_view symbol) {
  if (symbol.starts_with("local ")) return std::nullopt;
  std::vector<std::string> parts = detail::split_backtick_aware_tokens(symbol, 4);
  if (parts.size() < 4) return std::nullopt;
  if (parts[2] == UNSPECIFIED_PACKAGE_TOKEN) return std::nullopt;
  return SymbolPackage{.manager = parts[1], .name = parts[2], .version = parts[3]};
}

}  // namespace dravik::unpacker
