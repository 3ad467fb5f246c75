// SymbolRoles: the role bits of a SCIP occurrence. Each constant is bound to
// the schema's SymbolRole enumerator of the same meaning; an occurrence's
// symbol_roles is their bitwise OR. SyntaxKinds: the syntax kinds of an
// occurrence that readers ask about, bound the same way.
#pragma once

#include <cstdint>

namespace dravik::unpacker {

struct SymbolRoles {
  static const std::int32_t UNSPECIFIED;
  static const std::int32_t DEFINITION;
  static const std::int32_t IMPORT;
  static const std::int32_t WRITE_ACCESS;
  static const std::int32_t READ_ACCESS;
  static const std::int32_t GENERATED;
  static const std::int32_t TEST;
  static const std::int32_t FORWARD_DEFINITION;
};

struct SyntaxKinds {
  // A function's name where it is referred to; the index rewrite gives it
  // to the name a call calls (index_repair.h).
  static const std::int32_t IDENTIFIER_FUNCTION;
};

}  // namespace dravik::unpacker
