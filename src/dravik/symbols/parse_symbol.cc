#include "dravik/symbols/parse_symbol.h"

#include <string>
#include <utility>
#include <vector>

namespace dravik::symbols {
namespace {

// Characters of an unescaped name: ASCII letters, digits and "_+-$".
bool is_identifier_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '+' || c == '-' || c == '$';
}

// The kind a suffix character gives the name before it.
std::optional<DescriptorKind> suffix_kind(char c) {
  switch (c) {
    case '/':
      return DescriptorKind::NAMESPACE;
    case '#':
      return DescriptorKind::TYPE;
    case '.':
      return DescriptorKind::TERM;
    case ':':
      return DescriptorKind::META;
    default:
      return std::nullopt;
  }
}

struct NameRead {
  std::string name;
  std::size_t next_pos;  // first position after the name (and its closing backtick)
};

// Reads the one name that starts exactly at `pos`: a backtick-escaped name
// (a doubled backtick is one literal backtick) or a run of identifier chars.
std::optional<NameRead> read_name(std::string_view text, std::size_t pos) {
  if (pos < text.size() && text[pos] == '`') {
    std::string name;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
      if (text[i] != '`') {
        name += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == '`') {
        name += '`';
        ++i;
      } else {
        return NameRead{std::move(name), i + 1};
      }
    }
    return std::nullopt;  // unterminated escape
  }
  std::size_t end = pos;
  while (end < text.size() && is_identifier_char(text[end])) ++end;
  if (end == pos) return std::nullopt;
  return NameRead{std::string(text.substr(pos, end - pos)), end};
}

using Descriptors = std::vector<std::pair<std::string, DescriptorKind>>;

std::optional<Descriptors> parse_descriptors(std::string_view tail) {
  Descriptors out;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    char opener = tail[pos];
    if (opener == '(' || opener == '[') {
      char closer = opener == '(' ? ')' : ']';
      std::optional<NameRead> read = read_name(tail, pos + 1);
      if (!read || read->next_pos >= tail.size() || tail[read->next_pos] != closer) {
        return std::nullopt;
      }
      out.emplace_back(std::move(read->name),
                       opener == '(' ? DescriptorKind::PARAMETER : DescriptorKind::TYPE_PARAMETER);
      pos = read->next_pos + 1;
      continue;
    }
    std::optional<NameRead> read = read_name(tail, pos);
    if (!read || read->next_pos >= tail.size()) return std::nullopt;
    char after = tail[read->next_pos];
    if (after == '(') {
      // Method: the disambiguator runs to the first ")" and is not inspected.
      std::size_t close = tail.find(')', read->next_pos);
      if (close == std::string_view::npos || close + 1 >= tail.size() || tail[close + 1] != '.') {
        return std::nullopt;
      }
      out.emplace_back(std::move(read->name), DescriptorKind::METHOD);
      pos = close + 2;
      continue;
    }
    std::optional<DescriptorKind> kind = suffix_kind(after);
    if (!kind) return std::nullopt;
    out.emplace_back(std::move(read->name), *kind);
    pos = read->next_pos + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The descriptors of a symbol string: its fifth field, parsed.
std::optional<Descriptors> symbol_descriptors(std::string_view symbol) {
  // Four single blanks split the fields; the fifth field keeps its blanks.
  std::string_view rest = symbol;
  for (int field = 0; field < 4; ++field) {
    std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    rest = rest.substr(blank + 1);
  }
  return parse_descriptors(rest);
}

}  // namespace

std::optional<ParsedSymbol> parse_symbol(std::string_view symbol) {
  std::optional<Descriptors> descriptors = symbol_descriptors(symbol);
  if (!descriptors) return std::nullopt;
  // The third field, between the second and third blanks.
  const std::size_t first = symbol.find(' ');
  const std::size_t second = symbol.find(' ', first + 1);
  const std::size_t third = symbol.find(' ', second + 1);
  ParsedSymbol parsed{.package = std::string(symbol.substr(second + 1, third - second - 1)),
                      .name = std::move(descriptors->back().first),
                      .kind = descriptors->back().second,
                      .parents = {}};
  descriptors->pop_back();
  parsed.parents.reserve(descriptors->size());
  for (auto& [name, kind] : *descriptors) parsed.parents.push_back(std::move(name));
  return parsed;
}

std::optional<std::vector<DescriptorKind>> enclosing_kinds(std::string_view symbol) {
  std::optional<Descriptors> descriptors = symbol_descriptors(symbol);
  if (!descriptors) return std::nullopt;
  std::vector<DescriptorKind> kinds;
  for (std::size_t i = 0; i + 1 < descriptors->size(); ++i)
    kinds.push_back((*descriptors)[i].second);
  return kinds;
}

}  // namespace dravik::symbols
