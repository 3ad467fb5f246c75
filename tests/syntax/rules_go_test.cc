#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

constexpr std::string_view GO_FIXTURE = R"(package store

import "fmt"

type (
	A struct{ x int }
	B = A
)

type Server struct{}

func (s *Server) Start() {}

func (Server) Stop() {}

func (s *Stack[T]) Push(v T) {}

type I interface {
	M()
}

const limit = 10

var handler = func() {}
var two, three = func() {}, func() {}
var n = 1

func main() {
	run := func() { fmt.Println() }
	a, b := func() {}, func() {}
}
)";

TEST(GoRule, FixtureDeclarations) {
  const std::vector<Row> expected = {
      {"store", "store", "NAMESPACE", "", 0, 8},
      {"A", "store.A", "TYPE", "store", 5, 1},
      {"B", "store.B", "TYPE", "store", 6, 1},
      {"Server", "store.Server", "TYPE", "store", 9, 5},
      // The receiver type qualifies the method but is not its parent.
      {"Start", "store.Server.Start", "METHOD", "store", 11, 17},
      {"Stop", "store.Server.Stop", "METHOD", "store", 13, 14},
      // A generic receiver gives no prefix.
      {"Push", "store.Push", "METHOD", "store", 15, 19},
      {"I", "store.I", "TYPE", "store", 17, 5},
      {"M", "store.I.M", "METHOD", "store.I", 18, 1},
      // Only one name bound to one function literal.
      {"handler", "store.handler", "METHOD", "store", 23, 4},
      {"main", "store.main", "METHOD", "store", 27, 5},
      {"run", "store.main.run", "METHOD", "store.main", 28, 1},
  };
  EXPECT_EQ(extract_rows("go", GO_FIXTURE), expected);
}

TEST(GoRule, WithoutPackageClauseNamesStayUnqualified) {
  EXPECT_EQ(extract_rows("go", "func main() {}\n"),
            (std::vector<Row>{{"main", "main", "METHOD", "", 0, 5}}));
}

}  // namespace
}  // namespace dravik::syntax
