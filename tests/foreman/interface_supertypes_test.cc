/*
 * Checks that interface_supertypes reports each interface that extends something as its name's
 * range paired with the range of each supertype's last identifier. Type arguments are not
 * supertypes, and classes, plain interfaces and JavaScript give nothing.
 */
#include "dravik/foreman/scip/interface_supertypes.h"

#include <gtest/gtest.h>

namespace dravik::foreman {
namespace {

using unpacker::DeclaredSupertypes;

TEST(InterfaceSupertypes, EachNamedSupertypeByItsLastName) {
  struct Case {
    std::string language;
    std::string source;
    std::vector<DeclaredSupertypes> expected;
  };
  // Ranges are zero-based start line, start column, end line, end column; in "ns.C<T>" only C, at
  // columns 33 to 34, is reported.
  const std::vector<Case> cases = {
      {"typescript",
       "export interface A extends B, ns.C<T>, D<E.F> {}\n"
       "interface G<T> extends\n"
       "  H<T> { x: T }\n"
       "interface Plain { y: number }\n"
       "class K extends L implements M {}\n",
       {{{0, 17, 0, 18}, {{0, 27, 0, 28}, {0, 33, 0, 34}, {0, 39, 0, 40}}},
        {{1, 10, 1, 11}, {{2, 2, 2, 3}}}}},
      // Inside a namespace; characters counted in UTF-16 code units, as
      // scip-typescript counts them (é is one, 😀 two).
      {"tsx",
       "namespace N {\n"
       "  /* é😀 */ export interface P extends Q {}\n"
       "}\n",
       {{{1, 29, 1, 30}, {{1, 39, 1, 40}}}}},
      {"javascript", "class A extends B {}\n", {}},
  };
  syntax::ParserPool pool;
  for (const Case& c : cases) {
    EXPECT_EQ(interface_supertypes(pool, c.language, c.source), c.expected) << c.source;
  }
}

}  // namespace
}  // namespace dravik::foreman
