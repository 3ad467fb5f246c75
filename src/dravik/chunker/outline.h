// The outline of one parsed file: its definitions as the syntax layer's
// declaration rules find them, nested by what they enclose, with the lines
// each one holds.
//
// A definition's lines run from its first byte (an export statement,
// decorators or a template head around it included) to its last, extended
// upwards over the comment and attribute lines right above it. Definitions
// of one level never share their extension lines, but two that start or end
// on one line share that line. Pure; runs on the worker that parsed the tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/chunker/source_lines.h"
#include "dravik/syntax/tree.h"

namespace dravik::chunker::detail {

struct Definition {
  std::string name;
  int first_line = 0;  // 1-based, inclusive
  int last_line = 0;
  std::vector<std::size_t> members;  // indices into Outline::definitions, in file order
};

struct Outline {
  std::vector<Definition> definitions;
  std::vector<std::size_t> top;  // the definitions no other one encloses, in file order
};

// The outline of `raw` (the bytes `tree` was parsed from) under the
// declaration rules of `language`; empty for a language without rules.
// Throws what the declaration walk throws.
Outline outline(std::string_view language, const syntax::Tree& tree, std::string_view raw,
                const SourceLines& lines);

}  // namespace dravik::chunker::detail
