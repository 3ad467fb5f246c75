// A lookup for grammars that leave a declaration's value without a field
// (Kotlin property initialisers, C# variable initialisers). Pure; safe from
// any thread that owns the node's tree.
#pragma once

#include "dravik/syntax/rule_protocol.h"

namespace dravik::syntax::detail {

// The first direct child of `node`, in source order, that carries no field
// name and whose type is in `types`; a null node when there is none.
TSNode unfielded_child_of_type(TSNode node, NodeTypes types);

}  // namespace dravik::syntax::detail
