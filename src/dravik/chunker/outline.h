// The outline of one parsed file: its definitions as the syntax layer's
// declaration rules find them, nested by what they enclose, with the lines
// each one holds.
//
// A definition's lines run from its first byte (an export statement,
// decorators or a template head around it included) to its last, extended
// upwards over the comment and attribute lines right above it. Definitions
// of one level never share their extension lines, but two that start or end
// on one line share that line.
//
// Each definition knows its real enclosing type: the type it is declared in
// (through the functions between, so a closure in a method belongs to the
// method's class), or the type its name is qualified by where nothing
// encloses it (a Go method's receiver, a Rust impl's type, a C++ member
// defined out of line). A function is never an enclosing type. Pure; runs
// on the worker that parsed the tree.
#pragma once

#include <cstddef>
#include <optional>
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
  std::optional<std::string> enclosing_type;
  // False for what only labels the code after it (a package clause, a
  // file-wide namespace, a using directive): such a line may join the
  // definition next to it, which no real definition ever does.
  bool stands_alone = true;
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
