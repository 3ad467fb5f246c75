/*
 * Binds each role and syntax-kind constant to the generated SCIP schema's enumerator here rather
 * than in the header, so users of the header need not include scip.pb.h.
 */
#include "dravik/unpacker/symbol_roles.h"

#include "scip.pb.h"

namespace dravik::unpacker {

const std::int32_t SymbolRoles::UNSPECIFIED = scip::UnspecifiedSymbolRole;
const std::int32_t SymbolRoles::DEFINITION = scip::Definition;
const std::int32_t SymbolRoles::IMPORT = scip::Import;
const std::int32_t SymbolRoles::WRITE_ACCESS = scip::WriteAccess;
const std::int32_t SymbolRoles::READ_ACCESS = scip::ReadAccess;
const std::int32_t SymbolRoles::GENERATED = scip::Generated;
const std::int32_t SymbolRoles::TEST = scip::Test;
const std::int32_t SymbolRoles::FORWARD_DEFINITION = scip::ForwardDefinition;

const std::int32_t SyntaxKinds::IDENTIFIER_FUNCTION = scip::IdentifierFunction;

}  // namespace dravik::unpacker
