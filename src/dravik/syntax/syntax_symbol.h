// SyntaxSymbol: one declaration extracted from a file.
//
// `declaration` covers the whole declaration; when the declaration was
// unwrapped from a wrapper (decorators, an export statement, a template head)
// its bytes cover the wrapper while its lines and characters stay those of the
// inner declaration node. `selection` is always the name node's own span.
// A plain value; safe to share between threads.
#pragma once

#include <optional>
#include <string>

#include "dravik/symbols/descriptor_kind.h"
#include "dravik/syntax/span.h"

namespace dravik::syntax {

struct SyntaxSymbol {
  std::string symbol;  // syntax_id() of the declaration
  std::string file_path;
  std::string name;            // source text of the name node
  std::string qualified_name;  // name with its enclosing qualification
  symbols::DescriptorKind kind;
  std::optional<std::string> parent_symbol;  // nearest enclosing declaration
  Span declaration;
  Span selection;

  bool operator==(const SyntaxSymbol&) const = default;
};

}  // namespace dravik::syntax
