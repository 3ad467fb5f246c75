/*
 * Checks written_bases, which reads one declaration line for a named class and returns the base
 * names it lists, across Python, TypeScript and Java headers.
 */
#include "dravik/server/syntax_inheritance.h"

#include <gtest/gtest.h>

namespace dravik::server {
namespace {

TEST(SyntaxInheritance, TheBasesALineGivesAClass) {
  using Bases = std::vector<std::string>;
  // Qualifiers and type arguments are dropped, keyword arguments and implements clauses give
  // nothing, and a line not declaring the name gives no bases.
  const std::vector<std::tuple<std::string, std::string, Bases>> cases = {
      {"class Flask(App):", "Flask", {"App"}},
      {"class Group(core.Group, Mixin[int], metaclass=ABCMeta):", "Group", {"Group", "Mixin"}},
      {"class Plain:", "Plain", {}},
      {"class Open(", "Open", {}},  // the bases wrap onto the next lines
      {"export class ZodString extends ZodType<string, Def> implements Checks {",
       "ZodString",
       {"ZodType"}},
      {"export abstract class Store extends ns.Base {", "Store", {"Base"}},
      {"interface Props extends Base, Other<T> {", "Props", {"Base", "Other"}},
      {"public class Engine extends RouterGroup implements Handler {", "Engine", {"RouterGroup"}},
      {"def f(x):", "Flask", {}},
  };
  for (const auto& [line, name, bases] : cases) {
    EXPECT_EQ(written_bases(line, name), bases) << line;
  }
}

}  // namespace
}  // namespace dravik::server
