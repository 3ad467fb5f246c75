#include "dravik/foreman/scip/interface_supertypes.h"

#include <optional>
#include <string_view>

#include "dravik/syntax/node_reads.h"

namespace dravik::foreman {
namespace {

using syntax::field;
using syntax::is_type;

// The UTF-16 code units of `source` from the start of the line of `byte`
// (whose column in bytes is `column`) up to `byte`.
std::int32_t utf16_column(std::string_view source, std::uint32_t byte, std::uint32_t column) {
  std::int32_t units = 0;
  for (std::uint32_t i = byte - column; i < byte; ++i) {
    const auto c = static_cast<unsigned char>(source[i]);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

unpacker::TextRange range_of(std::string_view source, TSNode node) {
  const TSPoint start = ts_node_start_point(node);
  const TSPoint end = ts_node_end_point(node);
  return {static_cast<std::int32_t>(start.row),
          utf16_column(source, ts_node_start_byte(node), start.column),
          static_cast<std::int32_t>(end.row),
          utf16_column(source, ts_node_end_byte(node), end.column)};
}

// The name node of a type an extends clause names: B of `B`, `B<T>`,
// `ns.B` and `ns.B<T>`.
TSNode type_name(TSNode type) {
  if (is_type(type, "generic_type")) type = field(type, "name");
  if (is_type(type, "nested_type_identifier")) type = field(type, "name");
  return type;
}

std::optional<unpacker::DeclaredSupertypes> declared(std::string_view source, TSNode interface) {
  const TSNode name = field(interface, "name");
  if (ts_node_is_null(name)) return std::nullopt;
  unpacker::DeclaredSupertypes out{range_of(source, name), {}};
  for (std::uint32_t i = 0; i < ts_node_named_child_count(interface); ++i) {
    const TSNode clause = ts_node_named_child(interface, i);
    if (!is_type(clause, "extends_type_clause")) continue;
    for (std::uint32_t j = 0; j < ts_node_named_child_count(clause); ++j) {
      const TSNode supertype = type_name(ts_node_named_child(clause, j));
      if (is_type(supertype, "type_identifier"))
        out.supertypes.push_back(range_of(source, supertype));
    }
  }
  if (out.supertypes.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::vector<unpacker::DeclaredSupertypes> interface_supertypes(syntax::ParserPool& pool,
                                                               const std::string& language,
                                                               const std::string& source) {
  std::vector<unpacker::DeclaredSupertypes> found;
  if (language != "typescript" && language != "tsx") return found;
  const syntax::Tree tree = pool.parse(language, source);
  // Depth first, in document order, with an explicit stack: interfaces
  // stand in modules, namespaces and export statements too.
  std::vector<TSNode> pending{tree.root_node()};
  while (!pending.empty()) {
    const TSNode node = pending.back();
    pending.pop_back();
    if (is_type(node, "interface_declaration")) {
      if (auto interface = declared(source, node)) found.push_back(std::move(*interface));
      continue;
    }
    for (std::uint32_t i = ts_node_named_child_count(node); i > 0; --i) {
      pending.push_back(ts_node_named_child(node, i - 1));
    }
  }
  return found;
}

}  // namespace dravik::foreman
