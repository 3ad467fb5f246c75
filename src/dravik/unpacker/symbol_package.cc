/*
 * Reads the parts of a SCIP symbol string: its four leading package components, the descriptor
 * text after them, and the namespace names that text starts with. Any component may be written
 * between backticks. The package parse strips those backticks, while the descriptor split only
 * skips past them.
 */
#include "dravik/unpacker/symbol_package.h"

#include <algorithm>

namespace dravik::unpacker {
namespace {

// The package name SCIP writes for an unspecified package.
constexpr std::string_view UNSPECIFIED_PACKAGE_TOKEN = ".";

// The names of the namespace descriptors that `descriptors` starts with
// ("src/`a.ts`/global/Window#" gives "src", "a.ts", "global"), escapes
// undone.
std::vector<std::string> leading_namespaces(std::string_view descriptors) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < descriptors.size()) {
    std::string name;
    // A backticked name ends at a lone backtick; a doubled backtick stands for one backtick in the
    // name.
    if (descriptors[pos] == '`') {
      ++pos;
      while (pos < descriptors.size()) {
        if (descriptors[pos] == '`') {
          if (pos + 1 < descriptors.size() && descriptors[pos + 1] == '`') {
            name += '`';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        name += descriptors[pos++];
      }
    } else {
      // A plain name runs up to the first descriptor suffix character.
      while (pos < descriptors.size() &&
             std::string_view("/#.:()[]!").find(descriptors[pos]) == std::string_view::npos) {
        name += descriptors[pos++];
      }
    }
    // Only a name followed by `/` is a namespace. The first other suffix, or the end, stops the
    // scan, so `Window` in the example above is not returned.
    if (pos == descriptors.size() || descriptors[pos] != '/') break;
    ++pos;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

std::optional<std::string> symbol_descriptors(std::string_view symbol) {
  if (symbol.starts_with("local ")) return std::nullopt;
  std::size_t pos = 0;
  // Skips scheme, manager, name and version. A backticked component runs to the next backtick with
  // no escaping. An unclosed backtick, or text that ends before the fourth component, gives
  // nullopt.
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
  // Exactly four components with nothing after them give an empty string. E.g. `scheme npm pkg
  // 1.0.0 src/A#` gives `src/A#`.
  if (pos < symbol.size() && symbol[pos] == ' ') ++pos;
  return std::string(symbol.substr(pos));
}

bool merges_into_another_scope(std::string_view symbol) {
  const std::optional<std::string> descriptors = symbol_descriptors(symbol);
  if (!descriptors) return false;
  const std::vector<std::string> names = leading_namespaces(*descriptors);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A quoted namespace name comes from `declare module "name"`. `global` right after a name
    // holding a dot (a file name such as `a.ts`) comes from `declare global`. E.g.
    // src/`a.ts`/global/Window# gives src, a.ts, global, and is true at the third name.
    if (names[i].starts_with('"') || names[i].starts_with('\'')) return true;
    if (i > 0 && names[i] == "global" && names[i - 1].find('.') != std::string::npos) return true;
  }
  return false;
}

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
  // parts[0], the scheme, is not kept. E.g. `scheme npm pkg 1.0.0 x/A#` gives manager npm, name
  // pkg, version 1.0.0.
  if (parts[2] == UNSPECIFIED_PACKAGE_TOKEN) return std::nullopt;
  return SymbolPackage{.manager = parts[1], .name = parts[2], .version = parts[3]};
}

}  // namespace dravik::unpacker
