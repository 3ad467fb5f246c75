#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

constexpr std::string_view RUBY_FIXTURE = R"(module M
  class C
    attr_accessor :name
    LIMIT = 10

    def m
      @count = 1
      f = ->(x) { x }
    end

    def self.build; end

    class << self
      def s; end
    end

    alias b m
  end

  class A::B::C
    def m; end
  end

  class ::Top; end

  Handler = ->(x) { x }
end
)";

TEST(RubyRule, FixtureDeclarations) {
  const std::vector<Row> expected = {
      // Modules are types like classes.
      {"M", "M", "TYPE", "", 0, 7},
      {"C", "M.C", "TYPE", "M", 1, 8},
      // Accessors, constants and instance variables give nothing.
      {"m", "M.C.m", "METHOD", "M.C", 5, 8},
      {"f", "M.C.m.f", "METHOD", "M.C.m", 7, 6},
      // The receiver of a singleton method never enters the name, and the
      // singleton class block is transparent.
      {"build", "M.C.build", "METHOD", "M.C", 10, 13},
      {"s", "M.C.s", "METHOD", "M.C", 13, 10},
      {"b", "M.C.b", "METHOD", "M.C", 16, 10},
      // A scoped name keeps its scope as written; the selection is C alone.
      {"C", "M.A::B.C", "TYPE", "M", 19, 14},
      {"m", "M.A::B.C.m", "METHOD", "M.A::B.C", 20, 8},
      {"Top", "M.Top", "TYPE", "M", 23, 10},
  };
  EXPECT_EQ(extract_rows("ruby", RUBY_FIXTURE), expected);
}

}  // namespace
}  // namespace dravik::syntax
